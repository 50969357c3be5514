/*
 * Tests the builder that assembles an archiver command line piece by piece in CmdText, and the
 * conversion of mixed argument lists into plain names. An added piece brings its own leading blank
 * and its quotes, so that pieces can simply follow one another. Names that quoting cannot carry
 * raise an exception, and the text must then be unchanged and no response file left behind.
 * Response files are covered both under a name given by the caller and as an object that removes
 * its file when it goes.
 */
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverOptions.h>
#include <arckit/core/CmdOpt.h>
#include <arckit/platform/CodePage.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "ScopedEnvironment.h"
#include "ScratchFiles.h"

using namespace arckit;

namespace {

std::string Upper(const std::string& s) {
    std::string r = s;
    // The cast is needed because toupper is undefined for negative values, which a plain char
    // above 0x7F can have.
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps CR LF as written; the response file checks compare these bytes.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TempPath(const std::string& name) {
    // The process id keeps overlapping test runs apart.
    return (std::filesystem::temp_directory_path() / ("cmdopt_" + std::to_string(getpid()) + "_" + name))
        .string();
}

}  // namespace

TEST(TCmdOpt, PiecesFollowTheQuotingRules) {
    TStringList patterns;
    patterns.Add("*.bak");
    patterns.Add("*.tmp");
    // The empty entry in the middle names no file and is skipped, so this list counts as two
    // names.
    TStringList withEmpty;
    withEmpty.Add("a.txt");
    withEmpty.Add("");
    withEmpty.Add("b.txt");
    // The first argument is the lower bound: the elements sit at 1 and 2, and code that assumed 0
    // would miss them.
    const TVariant array = TVariant::Array(1, {"x", "y"});
    const char* names[] = {"p.txt", "q.txt", nullptr};

    // -1 and UnsetString mean not set and add nothing, while 0 and an empty string are values:
    // AddNum("x", 0) gives -x0 and AddStr("jo", "") gives "-jo". AddPath differs, as an empty path
    // adds nothing either.
    struct Case {
        const char* what;
        std::function<void(TCmdOpt&)> add;
        // Begins with the blank that separates the piece from whatever stands before it.
        std::string expected;
    } cases[] = {
        {"num -1", [](TCmdOpt& c) { c.AddNum("x", -1); }, ""},
        {"num 0", [](TCmdOpt& c) { c.AddNum("x", 0); }, " -x0"},
        {"num 12", [](TCmdOpt& c) { c.AddNum("jm", 12); }, " -jm12"},
        {"num unnamed", [](TCmdOpt& c) { c.AddNum("", 9); }, " -9"},
        {"bool off", [](TCmdOpt& c) { c.AddBool("i", false); }, ""},
        {"bool on", [](TCmdOpt& c) { c.AddBool("i", true); }, " -i"},
        {"str unset", [](TCmdOpt& c) { c.AddStr("jo", UnsetString); }, ""},
        {"str empty", [](TCmdOpt& c) { c.AddStr("jo", ""); }, " \"-jo\""},
        {"str value", [](TCmdOpt& c) { c.AddStr("jo", "abc"); }, " \"-joabc\""},
        {"str empty separate",
         [](TCmdOpt& c) {
             // With SeparateValue the name stands outside the quotes and the value becomes an
             // argument of its own: -jo "abc" instead of "-joabc".
             c.SeparateValue = true;
             c.AddStr("jo", "");
         },
         " -jo \"\""},
        {"str value separate",
         [](TCmdOpt& c) {
             c.SeparateValue = true;
             c.AddStr("jo", "abc");
         },
         " -jo \"abc\""},
        {"str blank-led name", [](TCmdOpt& c) { c.AddStr(" x", "abc"); }, " \"xabc\""},
        {"str blank-led name separate",
         [](TCmdOpt& c) {
             // A blank at the start of the name is dropped and suppresses the automatic dash, so "
             // -f" has to bring its own.
             c.SeparateValue = true;
             c.AddStr(" -f", "a");
         },
         " -f \"a\""},
        {"str unnamed empty", [](TCmdOpt& c) { c.AddStr("", ""); }, " \"\""},
        {"str keeps quotes", [](TCmdOpt& c) { c.AddStr("jo", "a\"b"); }, " \"-joa\"b\""},
        {"path", [](TCmdOpt& c) { c.AddPath("w", "/tmp"); }, " \"-w/tmp/\""},
        {"path with delimiter", [](TCmdOpt& c) { c.AddPath("w", "/tmp/"); }, " \"-w/tmp/\""},
        {"path empty", [](TCmdOpt& c) { c.AddPath("w", ""); }, ""},
        {"path unset", [](TCmdOpt& c) { c.AddPath("w", UnsetString); }, ""},
        {"append empty", [](TCmdOpt& c) { c.Append(""); }, " "},
        {"append verbatim", [](TCmdOpt& c) { c.Append("x.txt y.txt"); }, " x.txt y.txt"},
        {"files mixed",
         [&](TCmdOpt& c) {
             // The list gives two names; the number and the null array give none.
             EXPECT_EQ(c.AddFiles("", {&withEmpty, 5, TVarRec::PPChar(nullptr)}), 2);
         },
         " \"a.txt\" \"b.txt\""},
        {"files variant array low bound 1", [&](TCmdOpt& c) { EXPECT_EQ(c.AddFiles("", {array}), 2); },
         " \"x\" \"y\""},
        {"files patterns", [&](TCmdOpt& c) { c.AddFiles("jx", {&patterns}); }, " \"-jx*.bak\" \"-jx*.tmp\""},
        {"files converted",
         [&](TCmdOpt& c) {
             // The converter is applied to the file name alone: jx stays in lower case.
             c.NameConverter = Upper;
             c.AddFiles("jx", {&patterns});
         },
         " \"-jx*.BAK\" \"-jx*.TMP\""},
        {"files char array", [&](TCmdOpt& c) { c.AddFiles("", {TVarRec::PPChar(names)}); },
         " \"p.txt\" \"q.txt\""},
        {"files null pchar skipped",
         [](TCmdOpt& c) {
             // A null pointer among the arguments is passed over and does not end the list, so z
             // still arrives.
             c.AddFiles("", {static_cast<const char*>(nullptr), "z"});
         },
         " \"z\""},
    };
    for (const auto& c : cases) {
        // A new builder for each case, so that SeparateValue or NameConverter set by one does not
        // reach the next.
        TCmdOpt cmd;
        c.add(cmd);
        EXPECT_EQ(cmd.CmdText, c.expected) << c.what;
    }
}

TEST(TCmdOpt, PathDelimiterIsJudgedByWholeCharacters) {
    SetSystemCodePage(TCodePage::cpCp932);
    TCmdOpt cmd;
    // In code page 932 the bytes 0x95 0x5C are one character whose second byte equals a backslash.
    // Judged byte by byte, the path would seem to end in a delimiter and would get no slash.
    cmd.AddPath("", "/d/\x95\x5C");
    EXPECT_EQ(cmd.CmdText, " \"/d/\x95\x5C/\"");
    // The code page is a global setting; other tests here expect UTF-8, such as the one that
    // converts a wide string.
    SetSystemCodePage(TCodePage::cpUtf8);
}

TEST(ArgsToStrings, EveryKindContributesItsNames) {
    TStringList list;
    list.Add("l1");
    const TVariant single("v1");
    const TVariant number(int64_t(42));
    // A negative lower bound and an empty element: a0 and a2 are what should remain.
    const TVariant array = TVariant::Array(-2, {"a0", "", "a2"});
    // The null pointer ends the array; "never" would show up if reading went past it.
    const char* pp[] = {"pp1", "pp2", nullptr, "never"};
    TStringList notAStringListButPersistentBase;  // a string list seen through its base class
    // A string list has to be recognised by its real type even when it is passed through a pointer
    // to its base class.
    const TPersistent* asBase = &notAStringListButPersistentBase;
    notAStringListButPersistentBase.Add("base");
    TArchiverOptions otherObject;

    // Arguments that carry no name are skipped without an error: the options object, the ignored
    // kind, 3.5, true and the plain integer 7. A number inside a variant does count, so 42 appears
    // in the result.
    const TArgList args = {
        TVarRec::ShortString("short"),
        std::string("string"),
        std::u16string(u"wide表"),
        "pchar",
        TVarRec::PPChar(pp),
        &list,
        asBase,
        &otherObject,
        single,
        number,
        array,
        TVarRec::Ignored(TVarRec::Kind::vtCurrency),
        3.5,
        true,
        int64_t(7),
    };
    // The names come out in the order of the arguments, whatever their kinds.
    const auto names = ArgsToStrings(args);
    EXPECT_EQ(names->ToVector(),
              (std::vector<std::string>{"short", "string", "wide\xE8\xA1\xA8", "pchar", "pp1", "pp2", "l1",
                                        "base", "v1", "42", "a0", "a2"}));
}

TEST(ArgsToStrings, UnconvertibleVariantFails) {
    // A null variant and an array inside an array have no string form. They raise, unlike the
    // kinds that are merely skipped.
    const TVariant null = TVariant::Null();
    EXPECT_THROW(ArgsToStrings({null}), EConvertError);
    const TVariant nested = TVariant::Array(0, {TVariant::Array(0, {"x"})});
    EXPECT_THROW(ArgsToStrings({nested}), EConvertError);
}

TEST(TCmdOpt, ResponseFileHoldsQuotedNamesWithCrLf) {
    const std::string path = TempPath("resp.txt");
    TCmdOpt cmd;
    // The result counts the names, although the command line gains a single @ argument.
    EXPECT_EQ(cmd.AddResponseFile({"a b.txt", "c.txt"}, path), 2);
    EXPECT_EQ(ReadFile(path), "\"a b.txt\"\r\n\"c.txt\"\r\n");
    EXPECT_EQ(cmd.CmdText, " \"@" + path + "\"");

    // An existing file is overwritten; the names are converted, the response file name is not.
    TCmdOpt upper;
    upper.NameConverter = Upper;
    EXPECT_EQ(upper.AddResponseFile({"x.txt"}, path), 1);
    EXPECT_EQ(ReadFile(path), "\"X.TXT\"\r\n");
    EXPECT_EQ(upper.CmdText, " \"@" + path + "\"");

    TCmdOpt empty;
    // Without names the file is still written, which empties what the step before left in it.
    EXPECT_EQ(empty.AddResponseFile({}, path), 0);
    EXPECT_EQ(ReadFile(path), "");
    std::filesystem::remove(path);
}

TEST(TCmdOpt, ResponseFileThatCannotBeCreatedRaisesAndAddsNothing) {
    TCmdOpt cmd;
    try {
        cmd.AddResponseFile({"a"}, "/nonexistent-dir/resp.txt");
        FAIL() << "created";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::CannotCreateFile,
                                    {"/nonexistent-dir/resp.txt", std::strerror(ENOENT)}));
    }
    // The argument may be added only once the file exists; otherwise the line would point to a
    // file that is not there.
    EXPECT_EQ(cmd.CmdText, "");
}

TEST(TCmdOpt, NamesTheSyntaxCannotCarryAreRefusedBeforeAnythingIsWritten) {
    const std::string path = TempPath("refused.txt");
    // A quote would end its argument, and CR or LF would split a name in a response file. Put in
    // quotes, the last one would read as "" -d "x", with -d outside the quotes.
    for (const std::string bad : {"a\"b.txt", "line\nbreak", "cr\rname", "\" -d \"x"}) {
        TCmdOpt cmd;
        try {
            cmd.AddFiles("", {"good.txt", bad});
            FAIL() << bad;
        } catch (const EArchiver& e) {
            // Looks for the first character alone, since the message shows line breaks escaped and
            // the name may not appear in it unchanged.
            EXPECT_NE(e.Message.find(bad.substr(0, 1)), std::string::npos);
        }
        TCmdOpt resp;
        // The good name comes first, so checking each name just before writing it would already
        // have created the file.
        EXPECT_THROW(resp.AddResponseFile({"good.txt", bad}, path), EArchiver);
        EXPECT_FALSE(std::filesystem::exists(path)) << "response file written for " << bad;
        EXPECT_EQ(resp.CmdText, "");
    }
    try {
        CheckCommandLineName("x\ny");
        FAIL() << "a line feed passed";
    } catch (const EArchiver& e) {
        // The line feed is shown as a backslash and an n.
        EXPECT_EQ(e.Message, Format(ArchiverMessages::NameNotOnCommandLine, {"x\\ny"}));
    }
}

// The DLL gets a C string: "a\0b" would arrive as "a" (a delete of "a\0b" deleting "a") and the
// names after it would be lost. Found by fuzz/FuzzCmdOpt.cpp.
TEST(TCmdOpt, NamesHoldingANulAreRefusedOnTheLineAndInResponseFiles) {
    // The length is given because the constructor would otherwise stop at the NUL: a, NUL, b and
    // the four characters of ".txt" make 7.
    const std::string nul("a\0b.txt", 7);
    TCmdOpt line;
    try {
        line.AddFiles("", {nul, "later.txt"});
        FAIL() << "a NUL passed";
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::NameNotOnCommandLine, {"a\\0b.txt"}));
    }
    EXPECT_EQ(line.CmdText, "");
    TCmdOpt resp;
    TPrivateResponseFile file;
    EXPECT_THROW(resp.AddResponseFile({"good.txt", nul}, file), EArchiver);
    EXPECT_EQ(resp.CmdText, "");
    // The not-set marker is itself a lone NUL: it still adds nothing rather than failing, on the
    // line and in the response file.
    TCmdOpt unset;
    unset.AddFile("", UnsetString);
    EXPECT_EQ(unset.CmdText, "");
    TPrivateResponseFile unsetFile;
    unset.AddResponseFile({UnsetString, "b.txt"}, unsetFile);
    EXPECT_EQ(ReadFile(unsetFile.Path()), "\"b.txt\"\r\n");
}

TEST(TCmdOpt, PathsAndResponseFileNamesTheSyntaxCannotCarryAreRefused) {
    TCmdOpt path;
    // Quoted as it stands, this path would close its argument and leave -d on the line as a
    // switch.
    EXPECT_THROW(path.AddPath("w", "/work\" -d \"x"), EArchiver);
    EXPECT_THROW(path.AddPath("", "/out\n"), EArchiver);
    EXPECT_EQ(path.CmdText, "");
    // Here the quote is in the response file's own name, which goes on the line after the @ and so
    // obeys the same rule as the names.
    const std::string bad = TempPath("resp\".txt");
    TCmdOpt resp;
    EXPECT_THROW(resp.AddResponseFile({"a.txt"}, bad), EArchiver);
    EXPECT_FALSE(std::filesystem::exists(bad));
    EXPECT_EQ(resp.CmdText, "");
}

TEST(TPrivateResponseFile, IsTheOwnersOwnAndGoesWithIt) {
    const testsupport::TScopedTmpDir tmpDir;
    const testsupport::TTempDir& tmp = tmpDir.dir;
    std::string path;
    {
        // Its scope ends before the folder is listed, so the empty listing proves that the
        // destructor removes the file.
        TPrivateResponseFile file;
        path = file.Path();
        TCmdOpt cmd;
        EXPECT_EQ(cmd.AddResponseFile({"-d", "@list", "a b.txt"}, file), 3);
        EXPECT_EQ(cmd.CmdText, " \"@" + path + "\"");
        EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(tmp.Path()));
        // Compared for equality, so a permission for group or others would fail the test.
        EXPECT_EQ(std::filesystem::status(path).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(ReadFile(path), "\"-d\"\r\n\"@list\"\r\n\"a b.txt\"\r\n");
    }
    EXPECT_TRUE(tmp.List().empty());
    // A name that cannot be carried leaves no file behind either.
    EXPECT_THROW(
        {
            TPrivateResponseFile file;
            TCmdOpt cmd;
            cmd.AddResponseFile({"-d", "x\"y"}, file);
        },
        EArchiver);
    // Leaving the block by the exception destroyed the owner object, and its file went with it.
    EXPECT_TRUE(tmp.List().empty());
}
