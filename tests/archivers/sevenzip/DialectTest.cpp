// The lines the library's 7z driver writes, read by "7-zip32.dll"'s dialect.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include "SevenZipDialect.h"

using namespace arckit;

namespace arc {
namespace {

// Uses EXPECT because ASSERT returns without a value and so does not compile in a function that
// returns one. A refused line is recorded as a failure, and the caller goes on with whatever
// command was parsed. The false means that the line starts with a verb.
TCommand Parsed(const std::string& line) {
    const TParsedCommand parsed = ParseSevenZipCommand(line, false);
    EXPECT_EQ(parsed.code, 0) << line << ": " << parsed.error;
    return parsed.command;
}

struct TOverwriteCase {
    const char* line;
    TOverwrite rule;
};

class SevenZipOverwriteRule : public ::testing::TestWithParam<TOverwriteCase> {};

TEST_P(SevenZipOverwriteRule, ComesFromTheAoSwitchOrYes) {
    // The line is added to the message so that a failure shows which case it was.
    EXPECT_EQ(Parsed(GetParam().line).extract.overwrite, GetParam().rule) << GetParam().line;
}

// The first case is the base: with neither "-ao" nor "-y", the rule is IfNewer. The two "-y" cases
// differ only in "-aos", which shows that a given rule wins although "-y" comes after it.
INSTANTIATE_TEST_SUITE_P(Lines, SevenZipOverwriteRule,
                         ::testing::Values(TOverwriteCase{"x -ms=off \"a.7z\" ", TOverwrite::IfNewer},
                                           TOverwriteCase{"x -aoa -ms=off \"a.7z\" ", TOverwrite::Always},
                                           TOverwriteCase{"x -aos -ms=off \"a.7z\" ", TOverwrite::Never},
                                           TOverwriteCase{"x -aou -ms=off \"a.7z\" ", TOverwrite::RenameNew},
                                           TOverwriteCase{"x -aot -ms=off \"a.7z\" ",
                                                          TOverwrite::RenameExisting},
                                           // "e" keeps the rule chosen for "x".
                                           TOverwriteCase{"e -aou -ms=off \"a.7z\" ", TOverwrite::RenameNew},
                                           // "-y" answers the overwrite question only where no rule is given.
                                           TOverwriteCase{"x -ms=off -y \"a.7z\" ", TOverwrite::Always},
                                           TOverwriteCase{"x -aos -ms=off -y \"a.7z\" ", TOverwrite::Never},
                                           // An unknown rule letter is ignored.
                                           TOverwriteCase{"x -aoz -ms=off \"a.7z\" ", TOverwrite::IfNewer}));

TEST(SevenZipDialect, ReadsTheExtractionLineTheDriverWrites) {
    // The line mixes switches that set nothing checked here ("-hide", "-w") with quoted paths that
    // contain spaces, and has two spaces before the archive. None of these may end up among the
    // names or exclusions.
    const TCommand c = Parsed(
        "e -ms=off -hide -r- \"-w/tmp/work/\" \"-x!*.bak\" \"-x!doc/old.txt\" \"-o/out dir/\"  "
        "\"/arc/a b.7z\" \"-name.txt\" @");
    EXPECT_EQ(c.operation, TOperation::Extract);
    EXPECT_FALSE(c.extract.keepFolders);
    EXPECT_EQ(c.directory, "/out dir/");
    EXPECT_EQ(c.archive, "/arc/a b.7z");
    EXPECT_EQ(c.exclusions, (std::vector<std::string>{"*.bak", "doc/old.txt"}));
    // After the archive everything is a name, one that begins with "-" too.
    EXPECT_EQ(c.names, (std::vector<std::string>{"-name.txt", "@"}));
    // "-r-" gives 0, while the plain "-r" of the next test gives 2.
    EXPECT_EQ(c.recursion, 0);
}

TEST(SevenZipDialect, TakesTheBaseFolderOfAPackFromO) {
    const TCommand c = Parsed("u -ms=off -r \"-o/base\" \"/arc/a.7z\" \"a.txt\"");
    EXPECT_EQ(c.operation, TOperation::Update);
    // The line gives the folder without a closing slash and the parser adds it; a folder that
    // already ends in one, as above, does not get a second.
    EXPECT_EQ(c.directory, "/base/");
    EXPECT_EQ(c.recursion, 2);
    EXPECT_EQ(c.names, (std::vector<std::string>{"a.txt"}));
}

TEST(SevenZipDialect, DeleteAndMemoryExtractionTakeNoFolder) {
    // The "-o" switch is accepted, since Parsed expects code 0, but its folder is dropped.
    EXPECT_EQ(Parsed("d -ms=off \"-o/out/\" \"a.7z\" \"x\"").directory, "");
    // With true, the line has no verb: it begins with a switch, and the operation comes from the
    // flag alone.
    const TParsedCommand mem = ParseSevenZipCommand("\"-o/out/\" \"a.7z\" \"x\"", true);
    EXPECT_EQ(mem.command.operation, TOperation::ExtractMem);
    EXPECT_EQ(mem.command.directory, "");
    EXPECT_EQ(mem.command.names, (std::vector<std::string>{"x"}));
}

TEST(SevenZipDialect, ReadsTheCompressionLevel) {
    // The level is read with or without the equals sign, and storeOnly is set for level 0 but not
    // for level 9.
    EXPECT_TRUE(Parsed("a -mx=0 \"a.7z\" \"x\"").storeOnly);
    const TCommand nine = Parsed("a -mx9 \"a.7z\" \"x\"");
    EXPECT_FALSE(nine.storeOnly);
    EXPECT_EQ(nine.compressionLevel, 9);
}

TEST(SevenZipDialect, TakesThePasswordAndTheWritersSwitches) {
    const TCommand c = Parsed("a -mx5 -ms=off -mhe=on \"-psecret word\" \"a.7z\" \"x\"");
    // These switches lose only their dash and keep their order. "-mx5" is not among them, because
    // it goes into compressionLevel.
    EXPECT_EQ(c.formatOptions, (std::vector<std::string>{"ms=off", "mhe=on"}));
    // Stops the test here when there is no password, since the next line reads its text.
    ASSERT_TRUE(c.password.Given());
    EXPECT_STREQ(c.password.CStr(), "secret word");
    EXPECT_EQ(c.compressionLevel, 5);
}

TEST(SevenZipDialect, RefusesLinesWithoutAVerbOrAnArchive) {
    struct TCase {
        const char* line;
        int code;
    };
    // The first three lines lack a usable verb: nothing at all, an unknown letter, and an "x" in
    // quotes, which does not count as one. The last two have a verb but no archive, or only an
    // empty name for it.
    for (const TCase& t :
         {TCase{"", kErrCommandName}, TCase{"q \"a.7z\"", kErrCommandName},
          TCase{"\"x\" \"a.7z\"", kErrCommandName}, TCase{"x -aoa -ms=off", kErrNoArcFileFound},
          TCase{"x -ms=off \"\" ", kErrNoArcFileFound}})
        EXPECT_EQ(ParseSevenZipCommand(t.line, false).code, t.code) << t.line;
}

}  // namespace
}  // namespace arc
