// Hostile and broken archives: each gives a non-zero result and a text naming the problem, writes
// nothing outside the destination, and never crashes or hangs. The archives are built here with
// TRawLzh (raw level-0/2 headers, as LHa for UNIX writes them) or cut from corpus files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "LzhTestSupport.h"

using namespace lzhtest;

namespace {

// root/out is the destination, root/outside must stay as it is.
class HostileTest : public testing::Test {
protected:
    void SetUp() override {
        MakeDirs(root_ / "in");
        MakeDirs(root_ / "outside");
        WriteFile(root_ / "outside/target.txt", "untouched");
    }
    TRun Extract(const TRawLzh& archive, const std::string& switches = "") {
        archive.Save(root_ / "in/hostile.lzh");
        return RunLine("x -+ " + switches + " -jse1 -jso1  \"" + root_.Path() + "/in/hostile.lzh\" \"" +
                       root_.Path() + "/out/\" ");
    }
    void ExpectOutsideUntouched() {
        EXPECT_EQ(Snapshot(root_ / "outside"),
                  (std::map<std::string, std::string>{{"target.txt", "f:untouched"}}));
        for (const auto& [path, value] : Snapshot(root_.Path()))
            EXPECT_TRUE(path.rfind("in", 0) == 0 || path.rfind("out", 0) == 0) << "written outside: " << path;
    }
    TTempDir root_;
};

}  // namespace

TEST_F(HostileTest, ParentReferencesAreRefusedAndTheOtherMembersExtracted) {
    const auto run = Extract(TRawLzh()
                                 .Level2("../outside/evil.txt", "evil")
                                 .Level2("good.txt", "good")
                                 .Level2("a/../../outside/evil2.txt", "evil"));
    EXPECT_EQ(run.code, 0x802B);
    EXPECT_NE(run.text.find("../outside/evil.txt"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("a/../../outside/evil2.txt"), std::string::npos) << run.text;
    EXPECT_EQ(ReadFile(root_ / "out/good.txt"), "good");
    ExpectOutsideUntouched();
}

TEST_F(HostileTest, AbsolutePathsAreRefusedAlsoWithoutFolders) {
    const std::string absolute = root_ / "outside/abs.txt";
    for (const char* switches : {"", "-x0"}) {
        const auto run = Extract(TRawLzh().Level2(absolute, "abs").Level2("good.txt", "good"), switches);
        EXPECT_EQ(run.code, 0x802B) << switches;
        EXPECT_NE(run.text.find(absolute), std::string::npos) << run.text;
        EXPECT_TRUE(Exists(root_ / "out/good.txt"));
        ExpectOutsideUntouched();
    }
}

TEST_F(HostileTest, SymlinksLeavingTheDestinationAreNotMadeAndNeverWrittenThrough) {
    const auto run = Extract(TRawLzh()
                                 .Symlink("abs", root_ / "outside")
                                 .Level2("abs/pwned.txt", "pwned")
                                 .Symlink("up", "..")
                                 .Level2("up/outside/target.txt", "pwned")
                                 .Symlink("deep/link", "../../outside/target.txt"));
    EXPECT_EQ(run.code, 0x802B);
    // The later members made folders of those names, inside the destination.
    struct stat st {};
    ASSERT_EQ(lstat((root_ / "out/up").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(ReadFile(root_ / "out/up/outside/target.txt"), "pwned");
    EXPECT_FALSE(Exists(root_ / "out/deep/link"));
    ExpectOutsideUntouched();
}

TEST_F(HostileTest, ASymlinkPlantedInsideIsNeverFollowedByLaterMembers) {
    const auto run = Extract(TRawLzh()
                                 .Folder("real")
                                 .Symlink("inlink", "real")
                                 .Level2("inlink/x.txt", "through the link")
                                 .Level2("inside.txt", "original", 1700000000)
                                 .Symlink("victim", "inside.txt")
                                 .Level2("victim", "replaces the link", 1800000000));
    EXPECT_EQ(run.code, 0x802B);
    EXPECT_NE(run.text.find("inlink/x.txt"), std::string::npos) << run.text;
    struct stat st {};
    ASSERT_EQ(lstat((root_ / "out/inlink").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // a link that stays inside is made
    EXPECT_FALSE(Exists(root_ / "out/real/x.txt"));
    // The newer member replaced the link itself; the file it pointed to kept its content.
    EXPECT_EQ(ReadFile(root_ / "out/inside.txt"), "original");
    ASSERT_EQ(lstat((root_ / "out/victim").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(root_ / "out/victim"), "replaces the link");
    ExpectOutsideUntouched();
}

TEST_F(HostileTest, NoDevicesAndNoSetIdBits) {
    const auto run =
        Extract(TRawLzh().Level2("dev", "", 1700000000, 020644).Level2("suid", "x", 1700000000, 0106755));
    EXPECT_EQ(run.code, 0) << run.text;
    struct stat st {};
    // LZH has no device members: whatever the mode says, a file is all that is ever made.
    ASSERT_EQ(lstat((root_ / "out/dev").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(stat((root_ / "out/suid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(HostileTest, AbsurdSizesAndDamagedDataEndInAResult) {
    auto run = Extract(TRawLzh().Level2("first.txt", "first").AbsurdSize("huge.bin"));
    EXPECT_NE(run.code, 0);
    EXPECT_FALSE(run.text.empty());
    EXPECT_FALSE(Exists(root_ / "out/huge.bin"));
    ExpectOutsideUntouched();

    // A wrong CRC: the member is not left behind as if it were complete.
    std::string bytes = TRawLzh().Level2("crc.txt", "payload").Bytes();
    bytes[bytes.find("payload")] = 'X';
    WriteFile(root_ / "in/crc.lzh", bytes);
    run = RunLine("x -+ -jse1 -jso1  \"" + root_.Path() + "/in/crc.lzh\" \"" + root_.Path() + "/out2/\" ");
    EXPECT_EQ(run.code, 0x800C);
    EXPECT_NE(run.text.find("crc.txt"), std::string::npos) << run.text;
    EXPECT_FALSE(Exists(root_ / "out2/crc.txt"));
}

namespace {

struct TBrokenCase {
    const char* label;
    std::string bytes;
};

std::vector<TBrokenCase> BrokenFiles() {
    const std::string lh6 = ReadFile(CorpusFile("test_read_format_lha_lh6.lzh"));
    std::string random(4096, '\0');
    uint32_t seed = 12345;
    for (auto& c : random) c = char((seed = seed * 1103515245 + 12345) >> 16);
    return {
        {"empty", ""},
        {"garbage", random},
        {"truncated header", lh6.substr(0, 30)},
        {"truncated data", lh6.substr(0, 300)},
        {"headers only", lh6.substr(0, 22)},
        {"fuzzed corpus file", ReadFile(CorpusFile("test_fuzz.lzh"))},
        {"oversize header", ReadFile(CorpusFile("test_read_format_lha_oversize_header.lzh"))},
        {"symlink without target", ReadFile(CorpusFile("test_read_format_lha_symlink_missing_target.lzh"))},
    };
}

}  // namespace

// Files that once broke readers: every entry point opens, reads and closes them without harm.
TEST_F(HostileTest, BrokenFilesThroughEveryEntry) {
    for (const auto& c : BrokenFiles()) {
        SCOPED_TRACE(c.label);
        const std::string path = root_ / "in/broken.lzh";
        WriteFile(path, c.bytes);
        const auto run = RunLine("x -+ -jse1 -jso1  \"" + path + "\" \"" + root_.Path() + "/out/\" ");
        if (std::string(c.label) != "fuzzed corpus file") {
            EXPECT_NE(run.code, 0) << run.text;
        }
        EXPECT_FALSE(run.code != 0 && run.text.empty());
        (void)Dll().CheckArchive(path.c_str(), 2);
        (void)Dll().CheckArchive(path.c_str(), 16);
        (void)Dll().GetArchiveType(path.c_str());
        if (HARC h = Dll().OpenArchive(nullptr, path, 0)) {
            TArcMemberInfo info{};
            int count = 0;
            for (int r = Dll().FindFirst(h, "*.*", info); r == 0 && count < 100000;
                 r = Dll().FindNext(h, info))
                ++count;
            Dll().CloseArchive(h);
        }
        std::vector<BYTE> buffer(256);
        DWORD written = 0;
        const std::string memLine = " -+ -jso1  \"" + path + "\" \"file1\" ";
        (void)Dll().ExtractMem(nullptr, memLine.c_str(), buffer.data(), DWORD(buffer.size()), nullptr,
                               nullptr, &written);
        EXPECT_LE(written, buffer.size());
        ExpectOutsideUntouched();
    }
}

TEST_F(HostileTest, AFolderIsNoArchive) {
    const auto run = RunLine("x -+ -jso1  \"" + root_.Path() + "/outside\" \"" + root_.Path() + "/out/\" ");
    EXPECT_EQ(run.code, 0x8018);
    EXPECT_NE(run.text.find("not a regular file"), std::string::npos) << run.text;
}
