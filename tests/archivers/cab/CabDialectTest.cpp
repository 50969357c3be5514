// CAB32's command lines as the library writes them, parsed into the engine's commands.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include "CabDialect.h"
#include "ScratchFiles.h"

using namespace arckit;

using arc::ParseCabCommand;
using arc::TOperation;

// Each row pairs a command line with the command it must give. Words are told apart by quoting and
// place: in the fourth row the quoted "-h/tmp/work/" stands before the archive and does not become
// a name, while the quoted "-m" after it does.
TEST(CabDialect, LinesOfTheDriver) {
    struct TCase {
        const char* line;
        bool memory;
        TOperation op;
        std::string archive, directory;
        std::vector<std::string> names;
        // The rows tie -j to both folder fields being false and -o to overwrite, whichever verb
        // the line has.
        bool keepFolders, overwrite, storeFolders;
        // 2 when the line has -r, 0 without it.
        int recursion;
    };
    const TCase cases[] = {
        {"-x -j  \"/a/x.cab\" \"/d/\" \"m\" ",
         false,
         TOperation::Extract,
         "/a/x.cab",
         "/d/",
         {"m"},
         false,
         false,
         false,
         0},
        {"-a -o -r  \"x.cab\" \"p\" \"q\" ",
         false,
         TOperation::Add,
         "x.cab",
         "",
         {"p", "q"},
         true,
         true,
         true,
         2},
        {"-f  \"x.cab\" \"/d/\" ", false, TOperation::MakeSfx, "x.cab", "/d/", {}, true, false, true, 0},
        {"-x -i \"-h/tmp/work/\" -q -zz \"x.cab\" \"-m\"",
         false,
         TOperation::Extract,
         "x.cab",
         "",
         {"-m"},
         true,
         false,
         true,
         0},
        {" \"x.cab\" \"sub/m.txt\"",
         true,
         TOperation::ExtractMem,
         "x.cab",
         "",
         {"sub/m.txt"},
         true,
         false,
         true,
         0},
        // ExtractMem takes no folder: a name ending in "/" is a name.
        {" \"x.cab\" \"d/\"", true, TOperation::ExtractMem, "x.cab", "", {"d/"}, true, false, true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = ParseCabCommand(c.line, c.memory);
        // A failed parse ends the test here, because the fields compared below mean nothing unless
        // the code is 0.
        ASSERT_EQ(parsed.code, 0) << parsed.error;
        const auto& cmd = parsed.command;
        EXPECT_EQ(cmd.operation, c.op);
        EXPECT_EQ(cmd.archive, c.archive);
        EXPECT_EQ(cmd.directory, c.directory);
        EXPECT_EQ(cmd.names, c.names);
        EXPECT_EQ(cmd.extract.keepFolders, c.keepFolders);
        // A row with false accepts any mode other than Always, so it does not pin which default
        // the parser picks.
        EXPECT_EQ(cmd.extract.overwrite == arc::TOverwrite::Always, c.overwrite);
        EXPECT_EQ(cmd.storeFolders, c.storeFolders);
        EXPECT_EQ(cmd.recursion, c.recursion);
        EXPECT_FALSE(cmd.folderEntries);
    }
}

TEST(CabDialect, BadLines) {
    struct TCase {
        const char* line;
        int code;
    };
    const TCase cases[] = {
        {"", kErrCommandName},
        {"-d \"x.cab\" \"m\"", kErrCommandName},  // deleting is no verb of this DLL
        {"\"-x\" \"x.cab\"", kErrCommandName},    // a quoted verb is a name
        {"-x -o", kErrNoArcFileFound},
        {"-a \"x.cab\" \"@/nonexistent/list.txt\"", kErrResponseRead},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.line);
        // The memory flag is false here, so a verb is required; that is why the empty line fails
        // with kErrCommandName.
        EXPECT_EQ(ParseCabCommand(c.line, false).code, c.code);
    }
}

TEST(CabDialect, ResponseFileNamesAreTakenLiterally) {
    testsupport::TTempDir dir;
    // Four lines with mixed endings: the quotes and the "\r" must go, and the blank line must add
    // no name, which leaves three names.
    testsupport::WriteFile(dir / "list.txt", "\"a b.txt\"\r\n-o\n@other\n\n");
    const auto parsed = ParseCabCommand("-x \"x.cab\" \"/d/\" \"@" + dir / "list.txt" + "\"", false);
    ASSERT_EQ(parsed.code, 0) << parsed.error;
    EXPECT_EQ(parsed.command.names, (std::vector<std::string>{"a b.txt", "-o", "@other"}));
    // The "-o" from the list file must stay a name and not switch overwriting on.
    EXPECT_NE(parsed.command.extract.overwrite, arc::TOverwrite::Always);
}
