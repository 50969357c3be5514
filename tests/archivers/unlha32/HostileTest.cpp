// Hostile and broken archives: each gives a non-zero result and a text naming the problem, writes
// nothing outside the destination, and never crashes or hangs. The archives are built here with
// TRawLzh (raw level-0/2 headers, as LHa for UNIX writes them) or cut from corpus files.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include "LzhTestSupport.h"

using namespace arckit;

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
    EXPECT_EQ(run.code, kErrUnsafeName);
    EXPECT_NE(run.text.find("../outside/evil.txt"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("a/../../outside/evil2.txt"), std::string::npos) << run.text;
    EXPECT_EQ(ReadFile(root_ / "out/good.txt"), "good");
    ExpectOutsideUntouched();
}

TEST_F(HostileTest, AbsolutePathsAreRefusedAlsoWithoutFolders) {
    const std::string absolute = root_ / "outside/abs.txt";
    for (const char* switches : {"", "-x0"}) {
        const auto run = Extract(TRawLzh().Level2(absolute, "abs").Level2("good.txt", "good"), switches);
        EXPECT_EQ(run.code, kErrUnsafeName) << switches;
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
    EXPECT_EQ(run.code, kErrUnsafeName);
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
    EXPECT_EQ(run.code, kErrUnsafeName);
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

// A NUL inside a stored name ends it where the file system reads it: "..\0" is no ".." as text but
// is ".." to openat. Every header level carries a name of its own length, so every level can hold one.
TEST_F(HostileTest, NamesAndLinkTargetsWithANulAreRefused) {
    const std::string climb("..\0/outside/evil.txt", 20);
    struct TCase {
        const char* label;
        TRawLzh archive;
    };
    const TCase cases[] = {
        {"level 0 name", TRawLzh().Level0(climb, "evil").Level0("good.txt", "good")},
        {"level 2 name", TRawLzh().Level2(climb, "evil").Level2("good.txt", "good")},
        {"level 2 folder", TRawLzh().Folder(std::string("..\0/outside/", 12)).Level2("good.txt", "good")},
        {"symlink target", TRawLzh().Symlink("up", std::string("..\0", 3)).Level2("good.txt", "good")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto run = Extract(c.archive);
        EXPECT_EQ(run.code, kErrUnsafeName) << run.text;
        EXPECT_NE(run.text.find("NUL"), std::string::npos) << run.text;
        EXPECT_EQ(ReadFile(root_ / "out/good.txt"), "good");
        EXPECT_FALSE(Exists(root_ / "out/up"));
        EXPECT_FALSE(Exists(root_ / "outside/evil.txt"));
        ExpectOutsideUntouched();
    }
}

// Links are judged as the kernel walks them, through the other links of the archive, against what
// is there once every member is written: whatever the order of the members.
TEST_F(HostileTest, LinksThroughLinksNeverLeadOutside) {
    struct TCase {
        const char* label;
        TRawLzh archive;
        std::vector<std::string> refused, made;
    };
    const TCase cases[] = {
        {"a second link through a first one that climbs to the top",
         TRawLzh()
             .Symlink("a/b/c/top", "../../..")
             .Symlink("escape", "a/b/c/top/../outside/target.txt")
             .Level2("good.txt", "good"),
         {"escape"},
         {"a/b/c/top"}},
        {"a later link turns an earlier one into a way out",
         TRawLzh()
             .Symlink("escape", "a/b/c/../../../outside")
             .Symlink("a/b/c", "../..")
             .Level2("good.txt", "good"),
         {"escape"},
         {"a/b/c"}},
        {"a loop of links",
         TRawLzh().Symlink("loop1", "loop2/x").Symlink("loop2", "loop1/y").Level2("good.txt", "good"),
         {"loop1"},
         {"loop2"}},  // dangling once loop1 is refused, which leads nowhere
        {"a link to a link that stays inside",
         TRawLzh()
             .Folder("d/e")
             .Symlink("d/e/up", "..")
             .Symlink("via", "d/e/up/e")
             .Level2("good.txt", "good"),
         {},
         {"d/e/up", "via"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TTempDir root;
        MakeDirs(root / "in");
        MakeDirs(root / "outside");
        WriteFile(root / "outside/target.txt", "untouched");
        c.archive.Save(root / "in/links.lzh");
        const auto run =
            RunLine("x -+ -jse1 -jso1  \"" + root.Path() + "/in/links.lzh\" \"" + root.Path() + "/out/\" ");
        EXPECT_EQ(run.code, c.refused.empty() ? 0 : kErrUnsafeName) << run.text;
        EXPECT_EQ(ReadFile(root / "out/good.txt"), "good");
        for (const auto& name : c.refused) {
            EXPECT_FALSE(Exists(root / ("out/" + name))) << name;
            EXPECT_NE(run.text.find(name), std::string::npos) << name << ": " << run.text;
        }
        for (const auto& name : c.made) EXPECT_TRUE(Exists(root / ("out/" + name))) << name;
        // Nothing below the destination may lead outside, whatever walks it.
        char resolved[PATH_MAX];
        const std::string out = root / "out";
        for (const auto& [path, value] : Snapshot(out))
            if (realpath((out + "/" + path).c_str(), resolved)) {
                EXPECT_EQ(std::string(resolved).rfind(out, 0), 0u) << path << " -> " << resolved;
            }

        // Packing the extracted tree again takes nothing from outside it.
        const auto pack =
            RunLine("a -+ -r2 -jso1  \"" + root.Path() + "/in/again.lzh\" \"" + out + "/\" \"*\" ");
        EXPECT_EQ(pack.text.find("untouched"), std::string::npos);
        const auto list =
            RunLine("x -+ -jse1 -jso1  \"" + root.Path() + "/in/again.lzh\" \"" + root.Path() + "/again/\" ");
        for (const auto& [path, value] : Snapshot(root / "again"))
            EXPECT_EQ(value.find("untouched"), std::string::npos) << path;
    }
}

// Without a program stub in front, what stands at the start is the archive: when its first header
// cannot be read, the archive is damaged, and the members after it are never taken for a whole one.
TEST_F(HostileTest, ADamagedOrUnknownFirstMemberIsDamageNotAStub) {
    const std::string second = TRawLzh().Level2("second.txt", "two").Bytes();
    auto damaged = [&](std::string first, size_t at, char value) {
        first[at] = value;
        return first + second;
    };
    const std::string level2 = TRawLzh().Level2("first.txt", "one").Raw("").Bytes();
    const std::string first2 = level2.substr(0, level2.size() - 1);
    const std::string level0 = TRawLzh().Level0("first.txt", "one").Bytes();
    const std::string first0 = level0.substr(0, level0.size() - 1);
    struct TCase {
        const char* label;
        std::string bytes;
    };
    const TCase cases[] = {
        {"bad header CRC", damaged(first2, 27, char(first2[27] ^ 0x55))},
        {"bad level-0 checksum", damaged(first0, 1, char(first0[1] ^ 0x55))},
        {"level 4", damaged(first2, 20, 4)},
        {"unknown method", damaged(first2, 5, '9')},
        {"impossible size", TRawLzh().AbsurdSize("first.txt").Bytes().substr(0, 60) + second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = root_ / "in/damaged.lzh";
        WriteFile(path, c.bytes);
        const auto list = RunLine("l \"" + path + "\"");
        EXPECT_EQ(list.code, kErrHeaderBroken) << list.text;
        EXPECT_NE(list.text.find("damaged"), std::string::npos) << list.text;
        const auto run = RunLine("x -+ -jse1 -jso1  \"" + path + "\" \"" + root_.Path() + "/out/\" ");
        EXPECT_EQ(run.code, kErrHeaderBroken) << run.text;
        EXPECT_FALSE(Exists(root_ / "out/second.txt"));
        // Asked to search, the caller may still find the later members.
        EXPECT_TRUE(Dll().CheckArchive(path.c_str(), 16));
    }
}

TEST_F(HostileTest, ALaterMemberOfAnUnknownMethodIsListedAndRefused) {
    const std::string path = root_ / "in/odd.lzh";
    TRawLzh()
        .Level2("first.txt", "one")
        .Level2("odd.bin", "xyz", 1700000000, 0100644, "-lh9-")
        .Level2("third.txt", "three")
        .Save(path);
    const auto list = RunLine("l \"" + path + "\"");
    EXPECT_EQ(list.code, 0) << list.text;
    for (const char* name : {"first.txt", "-lh9- odd.bin", "third.txt"})
        EXPECT_NE(list.text.find(name), std::string::npos) << name << ": " << list.text;
    const auto run = RunLine("x -+ -jse1 -jso1  \"" + path + "\" \"" + root_.Path() + "/out/\" ");
    EXPECT_EQ(run.code, kWarnMethod) << run.text;
    EXPECT_NE(run.text.find("odd.bin"), std::string::npos) << run.text;
    EXPECT_FALSE(Exists(root_ / "out/odd.bin"));
    EXPECT_EQ(ReadFile(root_ / "out/first.txt"), "one");
    EXPECT_EQ(ReadFile(root_ / "out/third.txt"), "three");
}

// When libarchive and our header reader see different members, neither view is taken: a level-3
// header whose total-size field covers a hidden header reads as data to one and as a member to the
// other.
TEST_F(HostileTest, HeadersThatReadTwoWaysAreDamage) {
    const std::string hidden = TRawLzh().Level2("hidden.bin", "HIDDEN DATA").Bytes();
    const std::string hiddenHeader = hidden.substr(0, hidden.size() - 1);
    const std::string path = root_ / "in/twoways.lzh";
    TRawLzh()
        .Level3("readme.txt", hiddenHeader, int32_t(hiddenHeader.size()))
        .Level3("readme.txt", "hello")
        .Save(path);
    const auto list = RunLine("l \"" + path + "\"");
    EXPECT_EQ(list.code, kErrHeaderBroken) << list.text;
    const auto run = RunLine("x -+ -jse1 -jso1  \"" + path + "\" \"" + root_.Path() + "/out/\" ");
    EXPECT_EQ(run.code, kErrHeaderBroken) << run.text;
    EXPECT_FALSE(Exists(root_ / "out/hidden.bin"));
    if (Exists(root_ / "out/readme.txt")) {
        EXPECT_EQ(ReadFile(root_ / "out/readme.txt").find("HIDDEN"), std::string::npos);
    }
}

// The declared size is what the member holds: more or fewer bytes from its data are damage, and
// nothing of such a member is left behind (a 4 GiB sparse file from 10 bytes, say).
TEST_F(HostileTest, DeclaredSizesAreEnforced) {
    struct TCase {
        const char* label;
        TRawLzh archive;
    };
    const TCase cases[] = {
        {"ten bytes declared as 4 GiB", TRawLzh().Level2Declaring("m.bin", "0123456789", 0xFFFFFFFF)},
        {"an empty stream declared as 100 bytes", TRawLzh().Level2Declaring("m.bin", "", 100)},
        {"twenty bytes declared as ten", TRawLzh().Level2Declaring("m.bin", "01234567890123456789", 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = root_ / "in/sized.lzh";
        c.archive.Save(path);
        const auto run = RunLine("x -+ -jse1 -jso1  \"" + path + "\" \"" + root_.Path() + "/out/\" ");
        EXPECT_EQ(run.code, kWarnFileCrc) << run.text;
        EXPECT_NE(run.text.find("m.bin"), std::string::npos) << run.text;
        EXPECT_FALSE(Exists(root_ / "out/m.bin"));
        EXPECT_EQ(RunLine("t \"" + path + "\"").code, kWarnFileCrc);
        std::vector<BYTE> buffer(64);
        DWORD written = 0;
        const std::string memLine = " -+ -jso1  \"" + path + "\" \"m.bin\" ";
        EXPECT_EQ(Dll().ExtractMem(nullptr, memLine.c_str(), buffer.data(), DWORD(buffer.size()), nullptr,
                                   nullptr, &written),
                  kWarnFileCrc);
    }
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
    EXPECT_EQ(run.code, kWarnFileCrc);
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
    SKIP_WITHOUT_CORPUS();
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
    EXPECT_EQ(run.code, kErrArcFileOpen);
    EXPECT_NE(run.text.find("not a regular file"), std::string::npos) << run.text;
}
