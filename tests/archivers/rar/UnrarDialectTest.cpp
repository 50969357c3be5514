// How UNRAR32's lines turn into commands: the verb, the overwrite rule (the last switch of it wins),
// the password taken and wiped, names that look like switches after the archive.
#include <gtest/gtest.h>

#include "UnrarDialect.h"

using arc::ParseUnrarCommand;
using arc::TOperation;
using arc::TOverwrite;

TEST(UnrarDialect, VerbsAndTheOverwriteRule) {
    // The rows with several overwrite switches show that the last one counts: "-o -o- -f" ends as
    // IfNewer. "-e1" is not the verb "-e", so the row with "-t" stays a Test. Without an overwrite
    // switch the rule is Always, and "-X" leaves the defaults untouched, which are Extract with
    // folders kept.
    const struct {
        const char* line;
        TOperation operation;
        bool keepFolders;
        TOverwrite overwrite;
    } cases[] = {
        {"-x -u \"/a.rar\" \"/out/\"", TOperation::Extract, true, TOverwrite::IfNewer},
        {"-e -y -s \"/a.rar\" \"/out/\"", TOperation::Extract, false, TOverwrite::Always},
        {"-x -o- \"/a.rar\"", TOperation::Extract, true, TOverwrite::Never},
        {"-x -u -o \"/a.rar\"", TOperation::Extract, true, TOverwrite::Always},
        {"-x -o -o- -f \"/a.rar\"", TOperation::Extract, true, TOverwrite::IfNewer},
        {"-l \"/a.rar\"", TOperation::List, true, TOverwrite::Always},
        {"-t -e1 -q -h -r \"/a.rar\"", TOperation::Test, true, TOverwrite::Always},
        {"-X \"/a.rar\"", TOperation::Extract, true, TOverwrite::Always},  // case matters: unknown, ignored
    };
    for (const auto& c : cases) {
        // The second argument tells whether the line was given to ExtractMem; false means an
        // ordinary command line.
        const auto parsed = ParseUnrarCommand(c.line, false);
        ASSERT_EQ(parsed.code, 0) << c.line;
        EXPECT_EQ(parsed.command.operation, c.operation) << c.line;
        EXPECT_EQ(parsed.command.extract.keepFolders, c.keepFolders) << c.line;
        EXPECT_EQ(parsed.command.extract.overwrite, c.overwrite) << c.line;
        EXPECT_EQ(parsed.command.archive, "/a.rar") << c.line;
    }
}

TEST(UnrarDialect, ArchiveFolderNamesAndExtractMem) {
    // Once the archive is reached, switches are over: the next argument is the folder, and "-y"
    // after it is a name that must not turn the rule from IfNewer into Always.
    auto parsed = ParseUnrarCommand("-x -u  \"/arc/a b.rar\" \"/out/\" \"-y\" \"c.txt\" ", false);
    ASSERT_EQ(parsed.code, 0);
    EXPECT_EQ(parsed.command.directory, "/out/");
    EXPECT_EQ(parsed.command.names, (std::vector<std::string>{"-y", "c.txt"}));
    EXPECT_EQ(parsed.command.extract.overwrite, TOverwrite::IfNewer);  // "-y" was a name

    // Read as an ExtractMem line, the argument after the archive is a member name and no folder is
    // set.
    parsed = ParseUnrarCommand(" -u  \"/arc/a.rar\" \"doc/m.txt\" ", true);
    ASSERT_EQ(parsed.code, 0);
    EXPECT_EQ(parsed.command.operation, TOperation::ExtractMem);
    EXPECT_EQ(parsed.command.directory, "");
    EXPECT_EQ(parsed.command.names, (std::vector<std::string>{"doc/m.txt"}));

    // "--" ends the switches, so an archive whose name begins with "-o" is not read as the
    // overwrite switch.
    parsed = ParseUnrarCommand("-x -- \"-odd.rar\" \"/out/\"", false);
    ASSERT_EQ(parsed.code, 0);
    EXPECT_EQ(parsed.command.archive, "-odd.rar");
    EXPECT_EQ(parsed.command.extract.overwrite, TOverwrite::Always);

    EXPECT_NE(ParseUnrarCommand("-x -u", false).code, 0);  // no archive
}

TEST(UnrarDialect, PasswordIsTakenNotOverwriteOrFolders) {
    // "-p-" gives no password of its own, and after "-psecret" it does not take the given one
    // away. Neither switch is mistaken for the archive.
    auto parsed = ParseUnrarCommand("-x -psecret -p- \"/a.rar\"", false);
    ASSERT_EQ(parsed.code, 0);
    EXPECT_TRUE(parsed.command.password.Given());
    EXPECT_EQ(parsed.command.archive, "/a.rar");
    EXPECT_FALSE(ParseUnrarCommand("-x -p- \"/a.rar\"", false).command.password.Given());
}
