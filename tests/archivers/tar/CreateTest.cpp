// Archives that TAR32.DLL writes ("c"), read back by GNU tar, bsdtar and the DLL itself, under each
// compression the switches or the archive's extension choose; and one member into memory.
#include <arckit/abi/ResultCodes.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "TarTestKit.h"

using namespace arckit;

using namespace tartest;

namespace {

// Sorting makes the result independent of the order in which members were stored. Error output is
// dropped, so a tool that fails before printing gives an empty list and the comparison with the
// expected names fails.
std::vector<std::string> ToolNames(const std::string& command) {
    std::istringstream lines(RunTool(command + " 2>/dev/null").out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

// kind is the number GetArchiveType must return for the finished file. It follows the compression
// really used, not the extension.
struct TCreateCase {
    const char* label;
    const char* switches;
    const char* archive;
    int kind;
    const char* gnuTarReads = "";  // the switch GNU tar needs to read it (it guesses no lzma, no lz4)
};

// Only the TEST_P below uses this fixture. The plain TESTs that share its name build their own
// folders and take no parameter.
class CreateArchive : public ::testing::TestWithParam<TCreateCase> {};

}  // namespace

TEST_P(CreateArchive, IsReadBackByGnuTarBsdtarAndOurselves) {
    const TCreateCase& c = GetParam();
    TTempDir dir;
    RunTool("mkdir -p " + Quote(dir / "src/日本語"));
    WriteFile(dir / "src/a.txt", "hello\n");
    WriteFile(dir / "src/日本語/ファイル.txt", std::string(100000, 'n'));
    const std::string archive = dir / c.archive;
    const TRun run = RunLine(std::string("c ") + c.switches + " -f \"" + archive + "\" -o \"" + dir.Path() +
                             "/\" \"src\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(Dll().GetArchiveType(archive.c_str()), c.kind);
    // A plain tar ends on a whole 10 KiB record, as tar writes it, whatever size our writes have.
    if (c.kind == 1) {
        EXPECT_EQ(ReadFile(archive).size() % 10240, 0u);
    }
    const std::vector<std::string> expected{"src/", "src/a.txt", "src/日本語/", "src/日本語/ファイル.txt"};
    const std::string gnuTar = std::string("tar ") + c.gnuTarReads;
    EXPECT_EQ(ToolNames(gnuTar + " -tf " + Quote(archive)), expected);
    EXPECT_EQ(ToolNames("bsdtar -tf " + Quote(archive)), expected);
    auto ours = ListNames(archive);
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, expected);
    TTempDir out;
    ASSERT_EQ(RunTool(gnuTar + " -xf " + Quote(archive) + " -C " + Quote(out.Path())).exitCode, 0);
    EXPECT_EQ(ReadFile(out / "src/日本語/ファイル.txt"), std::string(100000, 'n'));
}

// The number shows which rule won. For new.tar.xz, no switch and -z both give 9, so the name
// decides, while -B gives 6, the same as for new.tar.bz2. A level does not change the kind: -z9 on
// new.tar.gz is still 2.
INSTANTIATE_TEST_SUITE_P(
    Compressions, CreateArchive,
    ::testing::Values(TCreateCase{"plain", "", "new.tar", 1}, TCreateCase{"gzip", "-z", "new.tgz", 2},
                      TCreateCase{"gzipLevel", "-z9", "new.tar.gz", 2},
                      TCreateCase{"bzip2", "-B", "new.tar.bz2", 6},
                      TCreateCase{"bzip2Level", "-B1", "new.bz2", 6},
                      TCreateCase{"xzByName", "", "new.tar.xz", 9},
                      TCreateCase{"zstdByName", "", "new.tar.zst", 12},
                      TCreateCase{"lzmaByName", "", "new.tar.lzma", 8, "--lzma"},
                      TCreateCase{"lz4ByName", "", "new.tar.lz4", 14, "-I lz4"},
                      // The compressed-tar driver sends -z for every name.
                      TCreateCase{"nameBeatsTheDriversGzip", "-z", "new.tar.xz", 9},
                      TCreateCase{"nameBeatsTheDriversGzipLevel", "-z9", "new.tar.zst", 12},
                      // Another switch beats the extension.
                      TCreateCase{"bzip2SwitchBeatsName", "-B", "new.tar.xz", 6}),
    [](const auto& info) { return std::string(info.param.label); });

// xz and zstd compress on several threads: at level 1 (xz blocks of 3 MiB, zstd jobs of 2 MiB) 12 MiB
// of mixed data gives several blocks or jobs, which each reader must take as one stream.
TEST(CreateArchive, ThreadedXzAndZstdStreamsPassEveryReadersCheck) {
    TTempDir dir;
    std::string data;
    uint32_t x = 12345;
    while (data.size() < (12u << 20)) {
        x = x * 1103515245u + 12345u;
        // Runs of text and of noise, so that every block has some of each.
        if ((data.size() >> 16) % 3 == 0)
            data += char(x >> 24);
        else
            data += "line " + std::to_string(x % 1000) + "\n";
    }
    WriteFile(dir / "big.bin", data);
    const struct {
        const char* archive;
        const char* check;  // the compressor's own test of the whole stream
        const char* gnuTar;
    } cases[] = {{"t.tar.xz", "xz -t", "tar -J"}, {"t.tar.zst", "zstd -q -t", "tar --zstd"}};
    for (const auto& c : cases) {
        const std::string archive = dir / c.archive;
        const TRun run = RunLine("c -z1 -f \"" + archive + "\" -o \"" + dir.Path() + "/\" \"big.bin\"");
        ASSERT_EQ(run.code, 0) << c.archive << ": " << run.text;
        EXPECT_EQ(RunTool(std::string(c.check) + " " + Quote(archive)).exitCode, 0) << c.archive;
        EXPECT_EQ(RunTool(std::string(c.gnuTar) + " -xOf " + Quote(archive) + " big.bin").out, data)
            << c.archive;
        EXPECT_EQ(RunTool("bsdtar -xOf " + Quote(archive) + " big.bin").out, data) << c.archive;
        TTempDir out;
        const TRun extracted = Extract(archive, out.Path());
        ASSERT_EQ(extracted.code, 0) << c.archive << ": " << extracted.text;
        EXPECT_EQ(ReadFile(out / "big.bin"), data) << c.archive;
    }
}

// Members that all fit a ustar header get one each, with no pax record; one that does not (a time
// before 1970, a name whose last part is over 100 bytes) starts the archive again with pax records, and the
// caller still hears of each member once. Empty files, folders and a 100-byte name are in both.
TEST(CreateArchive, UstarHeadersWhereTheyFitAndPaxWhereOneMemberDoesNot) {
    TTempDir dir;
    RunTool("mkdir -p " + Quote(dir / "src/sub"));
    WriteFile(dir / "src/a.txt", "hello\n");
    WriteFile(dir / "src/sub/empty", "");
    const std::string longest = "src/sub/" + std::string(100 - 8, 'L');
    WriteFile(dir / longest, "100 bytes of name\n");
    WriteFile(dir / "src/z.txt", "last\n");
    struct TCase {
        const char* label;
        int64_t zTime;      // src/z.txt's time
        const char* extra;  // another file, "" for none
        bool pax;
    };
    const TCase cases[] = {
        {"ustar", 1600000000, "", false},
        {"before1970", -100, "", true},
        {"longName", 1600000000, "src/sub/", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> expected{"src/",  "src/a.txt",     "src/sub/",
                                          longest, "src/sub/empty", "src/z.txt"};
        std::string extra;
        if (*c.extra) {
            extra = c.extra + std::string(101, 'x');  // a last part no ustar header holds
            WriteFile(dir / extra, "x");
            expected.push_back(extra);
        }
        const timespec times[2] = {{c.zTime, 0}, {c.zTime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src/z.txt").c_str(), times, 0), 0);
        static int calls = 0;
        calls = 0;
        ASSERT_TRUE(Dll().SetEnumMembersProc64([](void*) -> int32_t { return ++calls, 1; }, 1094));
        const std::string archive = dir / (std::string(c.label) + ".tar");
        const TRun run = RunLine("c -f \"" + archive + "\" -o \"" + dir.Path() + "/\" \"src\"");
        Dll().ClearEnumMembersProc64();
        ASSERT_EQ(run.code, 0) << run.text;
        EXPECT_EQ(calls, int(expected.size()));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ToolNames("tar -tf " + Quote(archive)), expected);
        EXPECT_EQ(ToolNames("bsdtar -tf " + Quote(archive)), expected);
        auto ours = ListNames(archive);
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, expected);
        // A pax record is a header of type 'x'; the first header is the folder's either way.
        const std::string bytes = ReadFile(archive);
        bool anyPax = false;
        for (size_t at = 0; at + 512 <= bytes.size() && bytes[at] != '\0'; at += 512) {
            const char type = bytes[at + 156];
            anyPax |= type == 'x';
            const uint64_t size = std::strtoull(bytes.substr(at + 124, 12).c_str(), nullptr, 8);
            at += (size + 511) / 512 * 512;
        }
        EXPECT_EQ(anyPax, c.pax);
        EXPECT_EQ(bytes.size() % 10240, 0u);
        const std::string stamp = RunTool("tar --full-time -tvf " + Quote(archive) + " src/z.txt").out;
        EXPECT_NE(stamp.find(c.zTime < 0 ? "1969-12-31" : "2020-09-13"), std::string::npos) << stamp;
        EXPECT_EQ(dir.List().size(), size_t(2 + (&c - cases)));  // src and the archives: no temporary left
        TTempDir out;
        ASSERT_EQ(RunTool("tar -xf " + Quote(archive) + " -C " + Quote(out.Path())).exitCode, 0);
        EXPECT_EQ(ReadFile(out / longest), "100 bytes of name\n");
        EXPECT_EQ(ReadFile(out / "src/sub/empty"), "");
    }
}

TEST(CreateArchive, LevelsChangeTheOutput) {
    TTempDir dir;
    std::string text;
    // The numbers jump about (0, 7919, 5831 and so on) and repeat only after 10007 steps. This
    // leaves the compressor enough work for levels 1 and 9 to differ in size, which plain repeated
    // text might not.
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 10007) + " ";
    WriteFile(dir / "t.txt", text);
    for (const char* level : {"1", "9"})
        ASSERT_EQ(RunLine(std::string("c -z") + level + " -f \"" + (dir / level) + ".tgz\" -o \"" +
                          dir.Path() + "/\" \"t.txt\"")
                      .code,
                  0);
    EXPECT_GT(ReadFile(dir / "1.tgz").size(), ReadFile(dir / "9.tgz").size());
}

// The second run names only b.txt and c.txt, so a.txt can survive only if the old archive is
// carried over.
TEST(CreateArchive, AddingToAnExistingArchiveKeepsItsMembersAndReplacesSameNames) {
    TTempDir dir;
    WriteFile(dir / "a.txt", "first a");
    WriteFile(dir / "b.txt", "first b");
    const std::string archive = dir / "keep.tgz";
    const std::string tail = " -f \"" + archive + "\" -o \"" + dir.Path() + "/\" ";
    ASSERT_EQ(RunLine("c -z" + tail + "\"a.txt\" \"b.txt\"").code, 0);
    WriteFile(dir / "b.txt", "second b");
    WriteFile(dir / "c.txt", "new c");
    ASSERT_EQ(RunLine("c -z" + tail + "\"b.txt\" \"c.txt\"").code, 0);
    // The list is compared unsorted and in full, so a second b.txt entry beside the old one would
    // fail here.
    EXPECT_EQ(ListNames(archive), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(RunTool("tar -xOzf " + Quote(archive) + " b.txt").out, "second b");
}

// m/f, m/l -> f, m/d/g, m/d/self -> . (recipe: mkdir -p m/d; echo a > m/f; echo g > m/d/g;
// ln -s f m/l; ln -s . m/d/self). Without -h the links go in as links; with it what they point to
// goes in, and the link back into the folder being added is not entered again.
TEST(CreateArchive, SymlinksAreStoredAsLinksOrFollowedWithH) {
    TTempDir dir;
    RunTool("mkdir -p " + Quote(dir / "m/d"));
    WriteFile(dir / "m/f", "a\n");
    WriteFile(dir / "m/d/g", "g\n");
    ASSERT_EQ(RunTool("ln -s f " + Quote(dir / "m/l") + " && ln -s . " + Quote(dir / "m/d/self")).exitCode,
              0);
    const std::string tail = " -o \"" + dir.Path() + "/m/\" \"f\" \"l\" \"d\"";
    const TRun links = RunLine("c -f \"" + (dir / "links.tar") + "\"" + tail);
    ASSERT_EQ(links.code, 0) << links.text;
    const std::string listed = RunTool("tar -tvf " + Quote(dir / "links.tar")).out;
    EXPECT_NE(listed.find("l -> f"), std::string::npos) << listed;
    EXPECT_NE(listed.find("d/self -> ."), std::string::npos) << listed;

    const TRun followed = RunLine("c -h -f \"" + (dir / "followed.tar") + "\"" + tail);
    EXPECT_EQ(followed.code, kWarnNotExist) << followed.text;
    EXPECT_NE(followed.text.find("d/self"), std::string::npos) << followed.text;
    auto names = ListNames(dir / "followed.tar");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d/", "d/g", "d/self/", "f", "l"}));
    EXPECT_EQ(RunTool("tar -xOf " + Quote(dir / "followed.tar") + " l").out, "a\n");
}

TEST(CreateArchive, ACpioArchiveIsNotRewrittenAsTar) {
    if (!OnPath("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
    TTempDir dir;
    WriteFile(dir / "a.txt", "a");
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && bsdtar --format=newc -cf old.cpio a.txt").exitCode, 0);
    const std::string before = ReadFile(dir / "old.cpio");
    const TRun run = RunLine("c -f \"" + (dir / "old.cpio") + "\" -o \"" + dir.Path() + "/\" \"a.txt\"");
    EXPECT_EQ(run.code, kErrNotSupport) << run.text;
    EXPECT_EQ(ReadFile(dir / "old.cpio"), before);
}

TEST(ExtractMem, CopiesTheFirstMatchingMemberAndSaysWhenTheBufferIsShort) {
    TTempDir dir;
    const std::string archive = dir / "m.tgz";
    WriteFile(archive, TarBytes({File("dir/one.txt", "one"), File("dir/two.txt", "second member")}, true));
    std::string buffer(64, '\0');
    DWORD written = 0;
    time_t when = 0;
    WORD attributes = 0;
    const std::string line = "-f \"" + archive + "\" \"*/two.txt\"";
    int r = Dll().ExtractMem(nullptr, line.c_str(), reinterpret_cast<BYTE*>(buffer.data()),
                             DWORD(buffer.size()), &when, &attributes, &written);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(buffer.substr(0, written), "second member");
    EXPECT_EQ(when, 1600000000);
    r = Dll().ExtractMem(nullptr, line.c_str(), reinterpret_cast<BYTE*>(buffer.data()), 4, &when, &attributes,
                         &written);
    EXPECT_EQ(r, kWarnBufferFull);
    EXPECT_EQ(buffer.substr(0, 4), "seco");
}

TEST(Dialect, UnknownVerbsAreRefusedAndUnknownSwitchesIgnored) {
    TTempDir dir;
    const std::string archive = dir / "d.tar";
    WriteFile(archive, TarBytes({File("a.txt", "a"), File("sub/b.txt", "b")}));
    EXPECT_EQ(RunLine("q -f \"" + archive + "\"").code, kErrCommandName);
    EXPECT_EQ(RunLine("x --display-dialog=0").code, kErrNoArcFileFound);
    // --use-directory=0 drops the stored folders; -g, -AH, -I and unknown switches change nothing.
    const TRun run = RunLine("x -g -AH -I --check-all-path=1 --frobnicate=3 --use-directory=0 -f \"" +
                             archive + "\" -o \"" + (dir / "flat") + "/\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "flat/b.txt"), "b");
}
