/*
 * Checks how a command line in LHA style becomes a command record. Each test hands a line to
 * ParseLhaCommand, looks at the returned code first, 0 meaning the line was accepted, and then
 * compares fields of the command. The lines read from left to right: a verb, switches, the
 * archive, for some verbs a folder, then member names. The second argument is true for lines that
 * start without a verb.
 */
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "LhaDialect.h"

using namespace arckit;

using arc::ParseLhaCommand;
using arc::TOperation;
using arc::TOverwrite;

TEST(LhaDialect, ExtractionLineOfTheLibrary) {
    // The verb x keeps folders by itself, as a later test shows, so the false keepFolders below
    // comes from -x0: a switch overrides the verb.
    const auto p =
        ParseLhaCommand(R"(x -+ -x0 -jse1 -jso1  "/abs/a.lzh" "/out/dir/" "doc/readme.txt" )", false);
    ASSERT_EQ(p.code, 0) << p.error;
    EXPECT_EQ(p.command.operation, TOperation::Extract);
    EXPECT_EQ(p.command.archive, "/abs/a.lzh");
    EXPECT_EQ(p.command.directory, "/out/dir/");
    EXPECT_EQ(p.command.names, std::vector<std::string>{"doc/readme.txt"});
    EXPECT_FALSE(p.command.extract.keepFolders);
    EXPECT_FALSE(p.command.stopAtFirstFailure);
    // With neither -c1 nor -m1 given, the rule is IfNewer; the next test passes both and gets
    // Always.
    EXPECT_EQ(p.command.extract.overwrite, TOverwrite::IfNewer);
}

TEST(LhaDialect, SwitchesAndTheirMeanings) {
    const auto p = ParseLhaCommand(
        R"(u -+ -a1 -c1 -m1 -n1 -r2 "-w/tmp/work/" -x1 -jse0 -jso1 "-jx*.bak" "-jxa b" -gyx  free "/a.lzh" "/base/" "f1" "sub/f 2" tail)",
        false);
    ASSERT_EQ(p.code, 0) << p.error;
    const auto& c = p.command;
    EXPECT_EQ(c.operation, TOperation::Update);
    EXPECT_TRUE(c.anyAttributes);
    EXPECT_TRUE(c.ignoreTimes);
    EXPECT_EQ(c.extract.overwrite, TOverwrite::Always);
    EXPECT_EQ(c.recursion, 2);
    EXPECT_TRUE(c.extract.keepFolders);
    EXPECT_TRUE(c.stopAtFirstFailure);
    // Exclusions pile up in the order given, and quotes around a whole switch keep its space:
    // "-jxa b" yields the pattern "a b".
    EXPECT_EQ(c.exclusions, (std::vector<std::string>{"*.bak", "a b"}));
    // Free text before the archive name is the archive name: the first argument that is no switch.
    EXPECT_EQ(c.archive, "free");
    // A folder is looked for only right after the archive. Here "/a.lzh" stands there, so "/base/"
    // one place later remains a name.
    EXPECT_EQ(c.names, (std::vector<std::string>{"/a.lzh", "/base/", "f1", "sub/f 2", "tail"}));
}

TEST(LhaDialect, VerbsAndTheirFolderArgument) {
    struct Case {
        const char* line;
        TOperation op;
        const char* directory;
        size_t names;
    };
    // The last column counts what is left once archive and folder are taken: for d, "dir/" and
    // "m2" both stay names, while f takes "/base/" away and leaves 1.
    const Case cases[] = {
        {R"(d -+ -jso1  "/a.lzh" "dir/" "m2" )", TOperation::Delete, "", 2},  // no folder for deletion
        {R"(f -+ -jso1  "/a.lzh" "/base/" "file" )", TOperation::Freshen, "/base/", 1},
        {R"(s -+ -jso1  "/a.lzh" "/out/" )", TOperation::MakeSfx, "/out/", 0},
        {R"(e "/a.lzh" "/out/")", TOperation::Extract, "/out/", 0},
        {R"(l "/a.lzh")", TOperation::List, "", 0},
        {R"(t "/a.lzh" "x")", TOperation::Test, "", 1},
        {R"(a "/a.lzh" "/b/" "x")", TOperation::Add, "/b/", 1},
    };
    for (const auto& c : cases) {
        const auto p = ParseLhaCommand(c.line, false);
        ASSERT_EQ(p.code, 0) << c.line;
        EXPECT_EQ(p.command.operation, c.op) << c.line;
        EXPECT_EQ(p.command.directory, c.directory) << c.line;
        EXPECT_EQ(p.command.names.size(), c.names) << c.line;
    }
    EXPECT_FALSE(ParseLhaCommand(R"(e "/a.lzh" "/out/")", false).command.extract.keepFolders);
}

TEST(LhaDialect, ExtractMemLinesHaveNoVerb) {
    // With true, parsing begins at the switches and the operation is ExtractMem; "member" follows
    // the archive directly.
    const auto p = ParseLhaCommand(R"( -+ -jso1  "/abs/a.lzh" "member" )", true);
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.command.operation, TOperation::ExtractMem);
    EXPECT_EQ(p.command.archive, "/abs/a.lzh");
    EXPECT_EQ(p.command.names, std::vector<std::string>{"member"});
}

TEST(LhaDialect, NamesAfterTheArchiveAreNeverSwitches) {
    const auto p = ParseLhaCommand(R"(x "/a.lzh" "/o/" "-x0" "-jxfoo")", false);
    ASSERT_EQ(p.code, 0);
    // Had "-x0" been read as a switch, this would be false, and "-jxfoo" would have left an
    // exclusion.
    EXPECT_TRUE(p.command.extract.keepFolders);
    EXPECT_TRUE(p.command.exclusions.empty());
    EXPECT_EQ(p.command.names, (std::vector<std::string>{"-x0", "-jxfoo"}));
}

TEST(LhaDialect, ResponseFileReplacesNames) {
    const std::string path = testing::TempDir() + "/names.txt";
    // Binary mode writes the CR LF pairs unchanged, so the expected names prove that line ends and
    // quotes are stripped. The temporary stream closes at the end of the statement, before the
    // parser opens the file.
    std::ofstream(path, std::ios::binary) << "\"a b.txt\"\r\n\"c.txt\"\r\n";
    const auto p = ParseLhaCommand("x -+ -jso1  \"/a.lzh\" \"/o/\" \"@" + path + "\" ", false);
    ASSERT_EQ(p.code, 0);
    EXPECT_EQ(p.command.names, (std::vector<std::string>{"a b.txt", "c.txt"}));
    // A list that can't be read fails the whole line instead of passing as a name starting with
    // "@".
    const auto missing = ParseLhaCommand(R"(x "/a.lzh" "/o/" "@/nonexistent/list")", false);
    EXPECT_EQ(missing.code, kErrResponseRead);
}

TEST(LhaDialect, NamesInAResponseFileAreNeverSwitchesNorResponseFiles) {
    const std::string inner = testing::TempDir() + "/inner.txt";
    // If the nested list were followed, "*" would turn up among the names in place of "@" and its
    // path.
    std::ofstream(inner, std::ios::binary) << "*\r\n";
    const std::string path = testing::TempDir() + "/switchlike.txt";
    std::ofstream(path, std::ios::binary)
        << "\"-x0\"\r\n\"-jx*\"\r\n\"@" << inner << "\"\r\n\"a b.txt\"\r\n-x0 c.txt\n";
    const auto p = ParseLhaCommand("x -+ -jso1  \"/a.lzh\" \"/o/\" \"@" + path + "\" ", false);
    ASSERT_EQ(p.code, 0) << p.error;
    // The last entry is unquoted and ends in a bare LF, yet stays one name with its space: a line
    // holds one name.
    EXPECT_EQ(p.command.names,
              (std::vector<std::string>{"-x0", "-jx*", "@" + inner, "a b.txt", "-x0 c.txt"}));
    EXPECT_TRUE(p.command.extract.keepFolders);
    EXPECT_TRUE(p.command.exclusions.empty());
    std::remove(inner.c_str());
    std::remove(path.c_str());
}

TEST(LhaDialect, BadLines) {
    EXPECT_EQ(ParseLhaCommand("", false).code, kErrCommandName);
    EXPECT_EQ(ParseLhaCommand("q \"/a.lzh\"", false).code, kErrCommandName);
    EXPECT_EQ(ParseLhaCommand("\"x\" \"/a.lzh\"", false).code,
              kErrCommandName);  // a quoted verb is a name
    EXPECT_EQ(ParseLhaCommand("x -+ -jso1  ", false).code, kErrNoArcFileFound);
    // An empty quoted argument doesn't count as an archive, so the result equals that of a line
    // with none.
    EXPECT_EQ(ParseLhaCommand("x -+ \"\" ", false).code, kErrNoArcFileFound);
}
