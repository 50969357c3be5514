// Symlinks as 7zz stores them on Linux (-snl: the target as the member's data, S_IFLNK in the high
// half of its attributes), read by our own reader: listed as links with their targets, made as
// links on extraction, and one whose target climbs out of the destination refused.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "SevenZipKit.h"

using namespace arckit;

namespace sevenziptest {
namespace {

namespace fs = std::filesystem;

// Stored name to the attribute letters the handles give.
std::map<std::string, std::string> Attributes(const std::string& archive) {
    std::map<std::string, std::string> found;
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    if (h == HARC(0)) return found;
    TArcMemberInfo info{};
    for (int r = Dll().FindFirst(h, "*", info); r == 0; r = Dll().FindNext(h, info))
        found[info.Info.szFileName] = info.Info.szAttribute;
    Dll().CloseArchive(h);
    return found;
}

class SevenZipSymlinks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    }
    TTempDir dir{"sevenzip-links"};
};

struct TLinkCase {
    const char* label;
    const char* switches;
    const char* password;  // the extraction's switch
};

// Encrypted and ARM64-filtered archives are ones libarchive cannot read at all: only our reader
// gives their links.
class SevenZipSymlinksIn : public SevenZipSymlinks, public ::testing::WithParamInterface<TLinkCase> {};

// Recipe: mkdir d; echo ... > d/f.txt; ln -s f.txt d/link; ln -s d/f.txt top; ln -s d dirlink;
// 7zz a -snl [-ms=off] a.7z d top dirlink
TEST_P(SevenZipSymlinksIn, AreListedAndMadeAsLinks) {
    MakeDir(dir / "src/d");
    WriteFile(dir / "src/d/f.txt", "the file behind the links\n");
    WriteFile(dir / "src/after.txt", "a member after the links");
    ASSERT_EQ(symlink("f.txt", (dir / "src/d/link").c_str()), 0);
    ASSERT_EQ(symlink("d/f.txt", (dir / "src/top").c_str()), 0);
    ASSERT_EQ(symlink("d", (dir / "src/dirlink").c_str()), 0);
    const std::string archive = dir / "a.7z";
    ASSERT_TRUE(
        Make7z(archive, dir / "src", std::string("-snl ") + GetParam().switches, "d top dirlink after.txt"));

    const std::string password = GetParam().password;
    // Handles take no password: without one, the encrypted targets are not there to be read.
    if (password.empty()) {
        const auto attributes = Attributes(archive);
        for (const char* link : {"d/link", "top", "dirlink"}) {
            ASSERT_TRUE(attributes.count(link)) << link;
            EXPECT_EQ(attributes.at(link)[5], 'l') << link;
        }
        EXPECT_EQ(attributes.at("after.txt")[5], '-');
    }
    const TRun listed = RunLine("l " + password + " " + Dq(archive));
    EXPECT_EQ(listed.code, 0) << listed.text;
    EXPECT_NE(listed.text.find("dirlink"), std::string::npos) << listed.text;

    const std::string out = dir / "out";
    const TRun run = RunLine("x " + password + " " + Dq("-o" + out + "/") + " " + Dq(archive));
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(fs::read_symlink(out + "/d/link"), "f.txt");
    EXPECT_EQ(fs::read_symlink(out + "/top"), "d/f.txt");
    EXPECT_EQ(fs::read_symlink(out + "/dirlink"), "d");
    EXPECT_EQ(ReadFile(out + "/top"), "the file behind the links\n");
    EXPECT_EQ(ReadFile(out + "/after.txt"), "a member after the links");
    if (password.empty()) {
        EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, SevenZipSymlinksIn,
                         ::testing::Values(TLinkCase{"solid", "", ""}, TLinkCase{"nonsolid", "-ms=off", ""},
                                           TLinkCase{"arm64", "-mf=ARM64", ""},
                                           TLinkCase{"encrypted", "-psecret", "-psecret"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Recipe: ln -s ../../outside up; ln -s /etc abs; 7zz a -snl a.7z up abs fine.txt
TEST_F(SevenZipSymlinks, ATargetThatClimbsOutIsRefused) {
    MakeDir(dir / "src");
    WriteFile(dir / "src/fine.txt", "fine");
    ASSERT_EQ(symlink("../../outside", (dir / "src/up").c_str()), 0);
    ASSERT_EQ(symlink("/etc", (dir / "src/abs").c_str()), 0);
    const std::string archive = dir / "h.7z";
    ASSERT_TRUE(Make7z(archive, dir / "src", "-snl", "up abs fine.txt"));
    const std::string out = dir / "out/dest";
    const TRun run = RunLine("x " + Dq("-o" + out + "/") + " " + Dq(archive));
    EXPECT_EQ(run.code, kErrUnsafeName) << run.text;
    EXPECT_NE(run.text.find("../../outside"), std::string::npos) << run.text;
    EXPECT_FALSE(fs::is_symlink(out + "/up"));
    EXPECT_FALSE(fs::is_symlink(out + "/abs"));
    EXPECT_EQ(ReadFile(out + "/fine.txt"), "fine");
}

}  // namespace
}  // namespace sevenziptest
