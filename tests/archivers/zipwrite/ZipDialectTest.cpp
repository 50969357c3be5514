// The zip lines the library writes for ZIP32J.DLL and LMZIP32.DLL, read back to commands.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "ZipDialect.h"

using namespace arckit;

namespace arc {
namespace {

// One command line and the fields its parse must give. The archive is not a field, since each line
// names a.zip.
struct TCase {
    const char* line;
    TOperation operation;
    int recursion;
    bool storeFolders;
    bool folderEntries;
    bool anyAttributes;
    // -1 when the line has no level switch. 0 stands for "-0", which must also turn storeOnly on.
    int level;
    std::string directory;
    std::vector<std::string> names;
};

// The lines go through ParseZipCommand one at a time and differ by few switches, so a failure
// points at a switch: "-j" clears storeFolders, "-D" clears folderEntries, "-S" sets anyAttributes
// and "-r" makes recursion 1. The delete case also undoes the name spelling: "[-]a/b[[]1].txt"
// becomes "-a/b[1].txt", as "[-]" stands for "-" and "[[]" for "[", while a lone "]" stays.
TEST(ZipDialect, ReadsTheLinesTheLibraryWrites) {
    const TCase cases[] = {
        // Default options: no level, no folder entries, named folders without their content.
        {" -D \"a.zip\" \"/src/\" \"x.txt\" ",
         TOperation::Add,
         0,
         true,
         false,
         false,
         -1,
         "/src/",
         {"x.txt"}},
        {" -S -D -v -q -r -o -u -j -FF -k -9 -J \"a.zip\" \"/src/\" \"x\"",
         TOperation::Update,
         1,
         false,
         false,
         true,
         9,
         "/src/",
         {"x"}},
        {" -S -r -0 \"a.zip\" \"/src/\" \"x\"", TOperation::Add, 1, true, true, true, 0, "/src/", {"x"}},
        {"-f -D \"a.zip\" \"/src/\" \"x\"", TOperation::Freshen, 0, true, false, false, -1, "/src/", {"x"}},
        // Delete takes no folder: a name ending in "/" is a member.
        {"-d -D \"a.zip\" \"dir/\" \"[-]a/b[[]1].txt\"",
         TOperation::Delete,
         0,
         true,
         false,
         false,
         -1,
         "",
         {"dir/", "-a/b[1].txt"}},
    };
    for (const TCase& c : cases) {
        const TParsedCommand parsed = ParseZipCommand(c.line, false);
        // Stops the test at a line that does not parse, because the fields checked below would
        // mean nothing then.
        ASSERT_EQ(parsed.code, 0) << c.line << ": " << parsed.error;
        const TCommand& got = parsed.command;
        EXPECT_EQ(got.operation, c.operation) << c.line;
        EXPECT_EQ(got.archive, "a.zip") << c.line;
        EXPECT_EQ(got.recursion, c.recursion) << c.line;
        EXPECT_EQ(got.storeFolders, c.storeFolders) << c.line;
        EXPECT_EQ(got.folderEntries, c.folderEntries) << c.line;
        EXPECT_EQ(got.anyAttributes, c.anyAttributes) << c.line;
        EXPECT_EQ(got.compressionLevel, c.level) << c.line;
        // storeOnly has no column of its own: it must be true exactly when the expected level is
        // 0, so -1 (no level given) must leave it false.
        EXPECT_EQ(got.storeOnly, c.level == 0) << c.line;
        EXPECT_EQ(got.directory, c.directory) << c.line;
        EXPECT_EQ(got.names, c.names) << c.line;
    }
}

// The list file mixes a CRLF ending with LF ones and a quoted name with bare ones. "-c" and "@d"
// must come out as names, not as a switch and a further response file. Only after that is the
// spelling undone, so "[-]x/[[]y]" gives "-x/[y]".
TEST(ZipDialect, ReadsResponseFilesLiterallyAndThenUndoesTheNameSpelling) {
    testsupport::TTempDir dir("zipdialect");
    testsupport::WriteFile(dir / "list", "[-]x/[[]y]\r\n\"a b.txt\"\n-c\n@d\n");
    const TParsedCommand parsed = ParseZipCommand(" -D \"a.zip\" \"@" + dir / "list" + "\"", false);
    ASSERT_EQ(parsed.code, 0) << parsed.error;
    EXPECT_EQ(parsed.command.names, (std::vector<std::string>{"-x/[y]", "a b.txt", "-c", "@d"}));
    // A response file that cannot be read has its own code; it must not pass as an empty list of
    // names.
    EXPECT_EQ(ParseZipCommand(" -D \"a.zip\" \"@" + dir / "missing" + "\"", false).code, kErrResponseRead);
}

// The path after "-A" is not quoted, so the blank in "my archive.EXE" must not split it into two
// arguments.
TEST(ZipDialect, TakesTheRestOfAnAdjustLineAsThePath) {
    const TParsedCommand parsed = ParseZipCommand("-A /tmp/my archive.EXE", false);
    ASSERT_EQ(parsed.code, 0);
    EXPECT_EQ(parsed.command.operation, TOperation::AdjustOffsets);
    EXPECT_EQ(parsed.command.archive, "/tmp/my archive.EXE");
    // With nothing after "-A", and likewise with switches but no archive, the parse fails with the
    // same code instead of returning an empty archive name.
    EXPECT_EQ(ParseZipCommand("-A ", false).code, kErrNoArcFileFound);
    EXPECT_EQ(ParseZipCommand(" -D ", false).code, kErrNoArcFileFound);
}

// LMZIP32's packer writes names as they are; its other lines are unzip's.
TEST(ZipDialect, LmzipPacksWithRuAndLeavesTheOtherLinesToUnzip) {
    // "[-]x" is the spelling that ParseZipCommand turns into "-x". Here it must come back
    // unchanged, since undoing it would look for a different file.
    const TParsedCommand pack = ParseLmzipCommand("-ru -o -j \"a.zip\" \"[-]x\" ", false);
    ASSERT_EQ(pack.code, 0) << pack.error;
    EXPECT_EQ(pack.command.operation, TOperation::Update);
    EXPECT_EQ(pack.command.recursion, 1);
    EXPECT_TRUE(pack.command.ignoreTimes);
    EXPECT_FALSE(pack.command.storeFolders);
    EXPECT_EQ(pack.command.names, (std::vector<std::string>{"[-]x"}));
    EXPECT_EQ(ParseLmzipCommand("-A /tmp/x.EXE", false).command.operation, TOperation::AdjustOffsets);
    EXPECT_EQ(ParseLmzipCommand("-x \"a.zip\" \"/out/\"", false).command.operation, TOperation::Extract);
    // The second argument is what makes this an extraction to memory: the line itself holds no
    // command switch, just the archive and a name.
    EXPECT_EQ(ParseLmzipCommand("\"a.zip\" \"x\"", true).command.operation, TOperation::ExtractMem);
}

}  // namespace
}  // namespace arc

namespace arc {
namespace {

// The password is taken whole (quoted with blanks, or joined to the switch) and is never read as
// the archive; -em= names the method.
TEST(ZipDialect, TakesThePasswordAndTheEncryptionMethod) {
    // The encryption column is the text after "-em=" exactly as typed, and "" when the switch is
    // absent; the parser does not fill in a default name.
    struct TPasswordCase {
        const char* line;
        const char* password;
        const char* encryption;
    };
    // The cases cover a password after a blank, one joined to "-P", one with a blank inside
    // quotes, and "-x", which would be read as the extract command if the parser did not take the
    // argument after "-P" whole.
    for (const TPasswordCase& c :
         {TPasswordCase{"-P secret \"a.zip\" \"/src/\" \"x\"", "secret", ""},
          TPasswordCase{"-Psecret -em=ZipCrypto \"a.zip\" \"/src/\" \"x\"", "secret", "ZipCrypto"},
          TPasswordCase{"-D -P \"two words\" -9 \"a.zip\" \"/src/\" \"x\"", "two words", ""},
          TPasswordCase{"-ru -P \"-x\" -em=AES128 \"a.zip\" \"/src/\" \"x\"", "-x", "AES128"}}) {
        SCOPED_TRACE(c.line);
        // "-ru" is LMZIP32's pack command, so those three characters pick the parser; the other
        // lines go to the ZIP32J one.
        const TParsedCommand parsed = std::string_view(c.line).substr(0, 3) == "-ru"
                                          ? ParseLmzipCommand(c.line, false)
                                          : ParseZipCommand(c.line, false);
        ASSERT_EQ(parsed.code, 0) << parsed.error;
        EXPECT_STREQ(parsed.command.password.CStr(), c.password);
        EXPECT_EQ(parsed.command.encryption, c.encryption);
        EXPECT_EQ(parsed.command.archive, "a.zip");
        // A password taken wrongly would shift the arguments after it, so the archive and the
        // names are checked as well as the password itself.
        EXPECT_EQ(parsed.command.names, std::vector<std::string>{"x"});
    }
}

}  // namespace
}  // namespace arc
