// Extraction switches of "7-zip32.dll": the four "-ao" rules, "-x!" exclusions, "-o".
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "SevenZipKit.h"

using namespace arckit;

namespace sevenziptest {
namespace {

// The time of every packed member. The overwrite cases put the file on disk ten seconds to either
// side of it.
constexpr int64_t kMemberTime = 1600000000;

class SevenZipExtract : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
        MakeDir(dir / "src/doc");
        WriteFile(dir / "src/a.txt", "from the archive\n");
        WriteFile(dir / "src/keep.bak", "backup\n");
        WriteFile(dir / "src/doc/old.txt", "old\n");
        WriteFile(dir / "src/doc/new.txt", "new\n");
        for (const char* n : {"a.txt", "keep.bak", "doc/old.txt", "doc/new.txt"})
            SetMtime(dir / ("src/" + std::string(n)), kMemberTime);
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // archive that was not made.
        ASSERT_TRUE(Make7z(archive, dir / "src", "", "a.txt keep.bak doc"));
    }
    // Without names the line ends after the archive, which asks for every member. The out folder
    // is not made by the fixture; a test that needs something lying there creates it first.
    TRun Extract(const std::string& switches, const std::string& names = "") {
        return RunLine("x " + switches + " -ms=off " + Dq("-o" + out + "/") + " " + Dq(archive) + " " +
                       names);
    }
    // Declared first because both paths below are built from it during initialisation.
    TTempDir dir{"sevenzip-extract"};
    std::string archive = dir / "a.7z";
    std::string out = dir / "out";
};

struct TRuleCase {
    const char* switches;
    // Compared with kMemberTime, this decides whether the file on disk counts as newer or older
    // than the member.
    int64_t existingTime;
    int code;
    std::map<std::string, std::string> files;  // what the destination holds afterwards
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SevenZipOverwrite : public SevenZipExtract, public ::testing::WithParamInterface<TRuleCase> {};

TEST_P(SevenZipOverwrite, FollowsTheRuleForAnExistingFile) {
    MakeDir(out);
    WriteFile(out + "/a.txt", "on disk\n");
    // Has to follow the write, which would set the time to now and make each existing file look
    // newer.
    SetMtime(out + "/a.txt", GetParam().existingTime);
    const TRun run = Extract(GetParam().switches, "\"a.txt\"");
    EXPECT_EQ(run.code, GetParam().code) << run.text;
    // Names and contents of the whole folder are compared, so an unexpected extra or renamed file
    // fails the case as well.
    EXPECT_EQ(FilesBelow(out), GetParam().files);
}

// kArchived has to match what SetUp writes into src/a.txt.
const std::string kArchived = "from the archive\n", kOnDisk = "on disk\n";

// Each "-ao" case uses a time at which the default rule would end differently: "-aoa" replaces a
// newer file and "-aos" keeps an older one. "-aou" gives the new name a_1.txt to the member,
// "-aot" gives it to the file on disk.
INSTANTIATE_TEST_SUITE_P(
    Rules, SevenZipOverwrite,
    ::testing::Values(
        // Without a rule, a member replaces only an older file.
        TRuleCase{"", kMemberTime + 10, kWarnAlreadyExist, {{"a.txt", kOnDisk}}},
        TRuleCase{"", kMemberTime - 10, 0, {{"a.txt", kArchived}}},
        TRuleCase{"-aoa", kMemberTime + 10, 0, {{"a.txt", kArchived}}},
        TRuleCase{"-aos", kMemberTime - 10, kWarnAlreadyExist, {{"a.txt", kOnDisk}}},
        TRuleCase{"-aou", kMemberTime + 10, 0, {{"a.txt", kOnDisk}, {"a_1.txt", kArchived}}},
        TRuleCase{"-aot", kMemberTime + 10, 0, {{"a.txt", kArchived}, {"a_1.txt", kOnDisk}}}));

TEST_F(SevenZipExtract, RenamingRulesTakeTheNextFreeName) {
    MakeDir(out);
    WriteFile(out + "/a.txt", kOnDisk);
    WriteFile(out + "/a_1.txt", "taken\n");
    ASSERT_EQ(Extract("-aou", "\"a.txt\"").code, 0);
    // a.txt and a_1.txt are both in use, so the member goes to a_2.txt and the file in a_1.txt
    // stays as it was.
    EXPECT_EQ(ReadFile(out + "/a_2.txt"), kArchived);
    EXPECT_EQ(ReadFile(out + "/a_1.txt"), "taken\n");
}

TEST_F(SevenZipExtract, RenamingRulesNeverTouchAFolderInTheWay) {
    MakeDir(out + "/a.txt");
    // "-aot" would move an existing file aside, but a folder under the member's name is left in
    // place and the command reports that it cannot write.
    EXPECT_EQ(Extract("-aot", "\"a.txt\"").code, kErrCannotWrite);
    EXPECT_TRUE(std::filesystem::is_directory(out + "/a.txt"));
}

TEST_F(SevenZipExtract, ExclusionsLeaveOutMembersByFileNameOrPath) {
    // The first pattern matches keep.bak by its file name, the second matches one member by its
    // path, so doc/new.txt beside it still comes out. Leaving members out is no warning: the code
    // stays 0.
    const TRun run = Extract("\"-x!*.bak\" \"-x!doc/old.txt\"");
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(FilesBelow(out),
              (std::map<std::string, std::string>{{"a.txt", kArchived}, {"doc/new.txt", "new\n"}}));
}

TEST_F(SevenZipExtract, ANamedMemberThatIsMissingIsReported) {
    const TRun run = Extract("", "\"nothing.txt\"");
    EXPECT_EQ(run.code, kWarnNotExist) << run.text;
    // The code alone does not say which name was missing, so the text has to contain it.
    EXPECT_NE(run.text.find("nothing.txt"), std::string::npos);
}

}  // namespace
}  // namespace sevenziptest
