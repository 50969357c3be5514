// Archives that GNU tar, bsdtar, cpio, ar and the compressors make, read through TAR32.DLL as
// the library binds it: the same members as bsdtar lists, their content extracted, and the kind
// code GetArchiveType gives the drivers.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "TarTestKit.h"

using namespace arckit;

using namespace tartest;

namespace {

// 175 bytes in all. The last component alone has 114, so ustar can't store the name by splitting
// it between its prefix and name fields, and tar must use an extension.
const std::string kLongName = std::string(60, 'd') + "/" + std::string(110, 'f') + ".txt";

// A small tree: a plain file, a non-ASCII name and a name longer than ustar's 100 bytes.
void MakeTree(const TTempDir& dir) {
    RunTool("mkdir -p " + Quote(dir / "src/日本語") + " " + Quote(dir / ("src/" + std::string(60, 'd'))));
    WriteFile(dir / "src/a.txt", "hello tar\n");
    WriteFile(dir / "src/日本語/ファイル.txt", "nihongo\n");
    WriteFile(dir / ("src/" + kLongName), std::string(5000, 'x'));
}

// Brings names from different listers to one form: "./sub/" becomes "sub", and "./" becomes ".".
// The size check keeps a lone "/" from turning into an empty name.
std::string Bare(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    if (name.rfind("./", 0) == 0) name = name.substr(2);
    return name;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    for (auto& n : names) n = Bare(n);
    // Must come after Bare, which is what turns "./" into the "." dropped here.
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n == "."; }),
                names.end());
    std::sort(names.begin(), names.end());
    return names;
}

// The reference listing that the library's names are held against. Error output is thrown away and
// the exit code isn't looked at, so a failed run shows up as missing names in the caller's
// comparison.
std::vector<std::string> BsdtarNames(const std::string& archive) {
    std::istringstream lines(RunTool("bsdtar -tf " + Quote(archive) + " 2>/dev/null").out);
    std::vector<std::string> names;
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return Sorted(names);
}

// Checks the form only: a lead byte, then the right number of continuation bytes. Overlong forms
// and surrogates pass. The empty string counts as UTF-8.
bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the length: 0xE6 shifted by 4 is 14, so three bytes. A
        // stray continuation byte such as 0x80 matches no pattern, gives 0 and is refused.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// One row of the table below. The command's output must carry the name in archive, since the test
// looks for that file afterwards.
struct TToolCase {
    const char* label;
    const char* tool;     // the program that must be there
    const char* command;  // run in the scratch folder; makes A from the folder src
    const char* archive;
    int kind;  // GetArchiveType
};

class ToolArchive : public ::testing::TestWithParam<TToolCase> {};

}  // namespace

TEST_P(ToolArchive, ListsAsBsdtarDoesExtractsAndReportsItsKind) {
    const TToolCase& c = GetParam();
    if (!OnPath(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    TTempDir dir;
    MakeTree(dir);
    // Error output is joined to the normal output so that a failed command explains itself in the
    // assertion message.
    const auto made = RunTool("cd " + Quote(dir.Path()) + " && " + c.command + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const std::string archive = dir / c.archive;
    EXPECT_EQ(Dll().GetArchiveType(archive.c_str()), c.kind);
    int end = 0;
    const auto names = ListNames(archive, &end);
    EXPECT_EQ(end, -1);
    // Both sides go through Sorted, so the order of members, a closing slash on folders and a
    // leading "./" make no difference.
    EXPECT_EQ(Sorted(names), BsdtarNames(archive));

    const TRun run = Extract(archive, dir / "out");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/src/a.txt"), "hello tar\n");
    EXPECT_EQ(ReadFile(dir / "out/src/日本語/ファイル.txt"), "nihongo\n");
    // The whole 5000 bytes under the long name: a name cut at 100 bytes would put the file
    // somewhere else and fail here.
    EXPECT_EQ(ReadFile(dir / ("out/src/" + kLongName)), std::string(5000, 'x'));
}

// The kind follows the compression as well as the container: gnu and pax tar are both 1 and gzip
// makes it 2, while plain cpio is 32 in both its forms and 36 under gzip. The label becomes part
// of the test's name, so it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, ToolArchive,
    ::testing::Values(
        TToolCase{"gnu", "tar", "tar --format=gnu -cf A.tar src", "A.tar", 1},
        TToolCase{"pax", "tar", "tar --format=pax -cf A.tar src", "A.tar", 1},
        TToolCase{"gzip", "tar", "tar -czf A.tgz src", "A.tgz", 2},
        TToolCase{"compress", "bsdtar", "bsdtar -Zcf A.taz src", "A.taz", 3},
        TToolCase{"bzip2", "tar", "tar -cjf A.tar.bz2 src", "A.tar.bz2", 6},
        TToolCase{"lzma", "xz", "tar -cf - src | xz --format=lzma > A.tar.lzma", "A.tar.lzma", 8},
        TToolCase{"xz", "xz", "tar -cJf A.tar.xz src", "A.tar.xz", 9},
        TToolCase{"zstd", "zstd", "tar --zstd -cf A.tar.zst src", "A.tar.zst", 12},
        TToolCase{"lz4", "lz4", "tar -I lz4 -cf A.tar.lz4 src", "A.tar.lz4", 14},
        TToolCase{"odc", "bsdtar", "bsdtar --format=cpio -cf A.cpio src", "A.cpio", 32},
        TToolCase{"newcGz", "bsdtar", "bsdtar --format=newc -czf A.cpio.gz src", "A.cpio.gz", 36},
        TToolCase{"crc", "cpio", "find src | cpio -o -H crc > A.cpio", "A.cpio", 32}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SingleCompressedFile, IsOneMemberNamedAfterTheFile) {
    struct TCase {
        const char* tool;
        const char* command;
        const char* archive;
        const char* member;
        int kind;
    };
    // The kinds differ from those of a tar under the same compression: gzip gives 4 here against 2
    // there, bzip2 7 against 6, xz 11 against 9 and zstd 13 against 12.
    for (const TCase& c : {TCase{"gzip", "gzip -c a.txt > notes.gz", "notes.gz", "notes", 4},
                           TCase{"bzip2", "bzip2 -c a.txt > notes.bz2", "notes.bz2", "notes", 7},
                           TCase{"xz", "xz -c a.txt > notes.xz", "notes.xz", "notes", 11},
                           TCase{"zstd", "zstd -q -c a.txt > notes.zst", "notes.zst", "notes", 13},
                           // Without its extension the member never takes the archive's own name.
                           TCase{"gzip", "gzip -c a.txt > blob", "blob", "blob.out", 4}}) {
        SCOPED_TRACE(c.command);
        // Leaves out just this row; GTEST_SKIP would end the test for the remaining tools too.
        if (!OnPath(c.tool)) continue;
        TTempDir dir;
        WriteFile(dir / "a.txt", "single member\n");
        ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && " + c.command).exitCode, 0);
        const std::string archive = dir / c.archive;
        EXPECT_EQ(Dll().GetArchiveType(archive.c_str()), c.kind);
        EXPECT_EQ(ListNames(archive), std::vector<std::string>{c.member});
        // Extracts into the folder that holds the archive itself, where a member with the
        // archive's name would land on top of it. The last check of the loop looks for that.
        const TRun run = Extract(archive, dir.Path());
        ASSERT_EQ(run.code, 0) << run.text;
        EXPECT_EQ(ReadFile(dir / c.member), "single member\n");
        EXPECT_EQ(ReadFile(archive).empty(), false);
    }
}

// libarchive's tar reader takes 512 NUL bytes for the end of an empty tar: a compressed disk image
// (4096 NULs, then text) and a compressed file of zeros are still the one file they hold, while a
// compressed empty tar (tar cf e.tar --files-from /dev/null; gzip e.tar) stays an empty tar.
TEST(SingleCompressedFile, ContentStartingWithNulBlocksIsTheFileNotAnEmptyTar) {
    if (!OnPath("gzip") || !OnPath("xz") || !OnPath("tar")) GTEST_SKIP() << "gzip, xz or tar is missing";
    TTempDir dir;
    // Eight blocks of 512 NULs, well past the two that end a tar. The numbers added after them
    // show that there is real content behind.
    std::string image(4096, '\0');
    for (int i = 0; i < 1000; ++i) image += std::to_string(i) + "\n";
    WriteFile(dir / "disk.img", image);
    WriteFile(dir / "zeros", std::string(1 << 20, '\0'));
    // With -n gzip stores no name, so "disk.img" can only come from the archive's file name. -k
    // keeps the inputs, while e.tar is replaced by e.tar.gz.
    ASSERT_EQ(
        RunTool("cd " + Quote(dir.Path()) +
                " && gzip -n -k disk.img && xz -k zeros && tar cf e.tar --files-from /dev/null && gzip e.tar")
            .exitCode,
        0);
    for (const auto& [archive, member, content] :
         {std::tuple<std::string, std::string, std::string>{"disk.img.gz", "disk.img", image},
          {"zeros.xz", "zeros", std::string(1 << 20, '\0')}}) {
        SCOPED_TRACE(archive);
        EXPECT_EQ(ListNames(dir / archive), std::vector<std::string>{member});
        TTempDir out;
        const TRun run = Extract(dir / archive, out.Path());
        ASSERT_EQ(run.code, 0) << run.text;
        // Compares every byte, so NUL blocks lost at the front would be noticed as well as a wrong
        // name.
        EXPECT_EQ(ReadFile(out / member), content);
    }
    int end = 0;
    EXPECT_EQ(ListNames(dir / "e.tar.gz", &end), std::vector<std::string>{});
    // No names together with -1 means that the listing ran to its proper end; an empty list alone
    // could also come from an error.
    EXPECT_EQ(end, -1);
    EXPECT_EQ(Dll().GetArchiveType((dir / "e.tar.gz").c_str()), 2);
}

// gzip, xz, zstd and bzip2 compress an empty file to a stream that libarchive finds empty: it is
// one empty member, as the tools decompress it, and a damaged one is still damage.
TEST(SingleCompressedFile, AnEmptyOneIsOneEmptyMember) {
    for (const char* tool : {"gzip", "xz", "zstd", "bzip2"}) {
        SCOPED_TRACE(tool);
        if (!OnPath(tool)) continue;
        TTempDir dir;
        // The last branch stands for xz, so a tool added to the loop needs a branch of its own
        // here.
        const std::string ext = std::string(tool) == "gzip"    ? "gz"
                                : std::string(tool) == "bzip2" ? "bz2"
                                : std::string(tool) == "zstd"  ? "zst"
                                                               : "xz";
        const std::string archive = dir / ("nothing." + ext);
        // The compressor reads a pipe and knows no file name, which leaves the archive's own name
        // as the source of "nothing".
        ASSERT_EQ(RunTool("printf '' | " + std::string(tool) + " -c > " + Quote(archive)).exitCode, 0);
        EXPECT_EQ(ListNames(archive), std::vector<std::string>{"nothing"});
        const TRun run = Extract(archive, dir / "out");
        ASSERT_EQ(run.code, 0) << run.text;
        EXPECT_EQ(ReadFile(dir / "out/nothing"), "");
        EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 2));
        if (ext == "gz") {
            // A gzip stream ends with the CRC-32 and the length, four bytes each, low byte first,
            // so size - 8 is the first CRC byte. The CRC of no data is 0; the flip makes it 1, and
            // the stream contradicts itself although it has no content.
            std::string bytes = ReadFile(archive);
            bytes[bytes.size() - 8] ^= 1;  // the CRC-32 of nothing
            WriteFile(archive, bytes);
            EXPECT_EQ(Extract(archive, dir / "bad").code, kWarnFileCrc);
        }
    }
}

TEST(ArArchive, ListsAndExtractsItsMembers) {
    if (!OnPath("ar")) GTEST_SKIP() << "ar is not installed";
    TTempDir dir;
    WriteFile(dir / "one.o", "object one");
    WriteFile(dir / "two.o", "object two");
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && ar rc lib.a one.o two.o").exitCode, 0);
    EXPECT_EQ(Dll().GetArchiveType((dir / "lib.a").c_str()), 48);
    EXPECT_EQ(Sorted(ListNames(dir / "lib.a")), (std::vector<std::string>{"one.o", "two.o"}));
    const TRun run = Extract(dir / "lib.a", dir / "out");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/two.o"), "object two");
}

// Two answers are kept apart: 0 for a file that exists but is no archive, -1 for one that isn't
// there. Opening and extracting the text file must fail too, so it isn't taken as a single raw
// member.
TEST(NotAnArchive, PlainFilesAreNoArchiveAndAMissingOneIsAnError) {
    TTempDir dir;
    // A text file is what libarchive's raw and mtree readers would take.
    WriteFile(dir / "text.txt", "hello\nworld\n");
    EXPECT_EQ(Dll().GetArchiveType((dir / "text.txt").c_str()), 0);
    EXPECT_EQ(Dll().OpenArchive(nullptr, dir / "text.txt", 0), nullptr);
    EXPECT_EQ(Extract(dir / "text.txt", dir / "out").code, kErrNotArcFile);
    EXPECT_EQ(Dll().GetArchiveType((dir / "missing.tar").c_str()), -1);
}

TEST(SparseMember, GnuSparseFileExtractsWithItsHoles) {
    if (!OnPath("tar")) GTEST_SKIP() << "tar is not installed";
    TTempDir dir;
    const std::string tail = "the end";
    // The file is 3145728 bytes of hole and 7 bytes of text. -S makes tar store the text and a map
    // of the holes, and the gnu and pax formats write that map differently, hence two archives.
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && truncate -s 3M sparse.bin && printf '" + tail +
                      "' >> sparse.bin && tar -S --format=gnu -cf s.tar sparse.bin && "
                      "tar -S --format=pax -cf p.tar sparse.bin")
                  .exitCode,
              0);
    for (const char* archive : {"s.tar", "p.tar"}) {
        SCOPED_TRACE(archive);
        TTempDir out;
        const TRun run = Extract(dir / archive, out.Path());
        ASSERT_EQ(run.code, 0) << run.text;
        // Holes must read back as NULs and the tail must stand at its original offset; data
        // written without regard to the map would give a shorter file.
        EXPECT_EQ(ReadFile(out / "sparse.bin"), std::string(3 * 1024 * 1024, '\0') + tail);
    }
}

// Compares the library with bsdtar on real files, chosen by suffix from one folder, and extracts
// each of them. The other files there are passed over.
TEST(Corpus, EveryTarCpioArAndRpmFileListsAsBsdtarDoes) {
    SKIP_WITHOUT_CORPUS();
    const auto found = RunTool("ls " + Quote(CorpusDir()));
    std::istringstream lines(found.out);
    int seen = 0;
    for (std::string name; std::getline(lines, name);) {
        static const char* kSuffixes[] = {".tar", ".tgz",    ".tbz",    ".cpio",    ".a",      ".deb",
                                          ".rpm", ".tar.gz", ".tar.xz", ".tar.bz2", ".tar.zst"};
        const bool tarFamily = std::any_of(std::begin(kSuffixes), std::end(kSuffixes), [&](const char* s) {
            const std::string suffix = s;
            // Strictly longer, so a file called just ".tar" isn't taken, and the subtraction below
            // can't wrap around.
            return name.size() > suffix.size() &&
                   name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        });
        if (!tarFamily) continue;
        SCOPED_TRACE(name);
        ++seen;
        const std::string archive = CorpusFile(name);
        EXPECT_GT(Dll().GetArchiveType(archive.c_str()), 0);
        int end = 0;
        // bsdtar prints the bytes of a name that is no UTF-8 as octal escapes; ours come converted
        // from CP932.
        const auto ours = Sorted(ListNames(archive, &end));
        const auto theirs = BsdtarNames(archive);
        EXPECT_EQ(end, -1);
        // Must stop the test on a mismatch, as the loop below uses one index for both lists.
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
            if (IsUtf8(theirs[i]) && theirs[i].find('\\') == std::string::npos) {
                EXPECT_EQ(ours[i], theirs[i]);
            }
        TTempDir out;
        const TRun run = Extract(archive, out.Path());
        EXPECT_EQ(run.code, 0) << run.text;
    }
    // Without this a folder with no matching file would pass without testing anything.
    EXPECT_GT(seen, 0);
}

TEST(Records, SizesPastFourGigabytesAndTimesComeThroughTheExEntries) {
    if (!OnPath("tar")) GTEST_SKIP() << "tar is not installed";
    TTempDir dir;
    // A sparse file keeps the archive small while its size needs 64 bits.
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) +
                      " && truncate -s 5G huge.bin && touch -d @1600000000 huge.bin && "
                      "tar -S --format=pax -cf big.tar huge.bin")
                  .exitCode,
              0);
    HARC h = Dll().OpenArchive(nullptr, dir / "big.tar", 0);
    ASSERT_NE(h, nullptr);
    TArcMemberInfo info{};
    ASSERT_EQ(Dll().FindFirst(h, "*", info), 0);
    uint64_t size = 0;
    ASSERT_TRUE(Dll().GetOriginalSizeEx(h, size));
    // 5368709120 bytes. Cut to 32 bits it would read 1073741824, a believable but wrong size.
    EXPECT_EQ(size, uint64_t(5) << 30);
    FILETIME written{};
    ASSERT_TRUE(Dll().GetWriteTimeEx(h, written));
    const uint64_t ticks = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    // A FILETIME counts 100 ns steps from 1601, and 11644473600 seconds lie between 1601 and 1970.
    // So 1600000000 becomes 13244473600 seconds, or 132444736000000000 steps.
    EXPECT_EQ(ticks, (uint64_t(1600000000) + 11644473600ULL) * 10000000ULL);
    Dll().CloseArchive(h);
}

// A raw compressed file's member: the size its stream states (xz's index; gzip's trailer, as
// gzip -l reads it), none where it states none (bzip2), and no write time where none is stored.
TEST(Records, ARawCompressedMemberHasTheSizeItsStreamStatesAndNoMadeUpTime) {
    struct TCase {
        const char* tool;
        const char* command;
        const char* archive;
        bool sizeStated;
        bool timeStored;
    };
    TTempDir dir;
    std::string content;
    // 23890 bytes: 10 lines of two bytes, 90 of three, 900 of four and 4000 of five, newlines
    // included.
    for (int i = 0; i < 5000; ++i) content += std::to_string(i) + "\n";
    WriteFile(dir / "a.txt", content);
    // gzip is given a file by name and so records its modification time. The xz and bzip2 formats
    // have no field for one.
    for (const TCase& c : {TCase{"gzip", "gzip -c a.txt > a.txt.gz", "a.txt.gz", true, true},
                           TCase{"xz", "xz -c a.txt > a.txt.xz", "a.txt.xz", true, false},
                           TCase{"bzip2", "bzip2 -c a.txt > a.txt.bz2", "a.txt.bz2", false, false}}) {
        SCOPED_TRACE(c.archive);
        if (!OnPath(c.tool)) continue;
        ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && " + c.command).exitCode, 0);
        HARC h = Dll().OpenArchive(nullptr, dir / c.archive, 0);
        ASSERT_NE(h, nullptr);
        TArcMemberInfo info{};
        ASSERT_EQ(Dll().FindFirst(h, "*", info), 0);
        uint64_t size = 0;
        // The return value tells whether a size is known, so the number is compared only when one
        // is promised.
        EXPECT_EQ(bool(Dll().GetOriginalSizeEx(h, size)), c.sizeStated);
        if (c.sizeStated) {
            EXPECT_EQ(size, content.size());
        }
        uint64_t packed = 0;
        ASSERT_TRUE(Dll().GetCompressedSizeEx(h, packed));
        // The packed size is that of the whole file on disk, with the stream's own header and
        // trailer.
        EXPECT_EQ(packed, ReadFile(dir / c.archive).size());
        FILETIME written{};
        EXPECT_EQ(bool(Dll().GetWriteTimeEx(h, written)), c.timeStored);
        Dll().CloseArchive(h);
    }
}

namespace {

// The callback gets only the record and no pointer of the caller's, so the names have to be
// gathered in a global. The test empties it before the run.
std::vector<std::string> g_enumerated;

// Returns -1 to go on and 0 to stop. The count is taken after the push, so the second member is
// still recorded and the third never arrives.
int32_t Enumerate(void* record) {
    g_enumerated.push_back(static_cast<const TEnumMemberInfo64*>(record)->szFileName);
    return g_enumerated.size() == 2 ? 0 : -1;
}

}  // namespace

TEST(EnumerationProcedure, SeesEachMemberAndZeroStopsTheExtraction) {
    TTempDir dir;
    const std::string archive = dir / "e.tgz";
    WriteFile(archive, TarBytes({File("one.txt", "1"), File("two.txt", "2"), File("three.txt", "3")}, true));
    ASSERT_TRUE(Dll().SetEnumMembersProc64(Enumerate, kEnumMemberInfoSize));
    g_enumerated.clear();
    const TRun run = Extract(archive, dir / "out");
    // Dll() is one object for all tests, so the procedure is taken off before the results are
    // checked; it would otherwise still be there for later extractions.
    EXPECT_TRUE(Dll().ClearEnumMembersProc64());
    EXPECT_EQ(run.code, kErrUserCancel) << run.text;
    EXPECT_EQ(g_enumerated, (std::vector<std::string>{"one.txt", "two.txt"}));
    // Stopping doesn't undo what was done: the member let through before the stop stays on disk.
    EXPECT_EQ(ReadFile(dir / "out/one.txt"), "1");
}

// "tar -c ." stores "./", "./a.txt", ...: listed as every archive viewer shows them ("a.txt", no
// folder named "."), and a hard link to "./a.txt" still finds its member.
TEST(CurrentFolderArchive, ListsWithoutTheDotPrefixAndExtractsWhole) {
    TTempDir dir;
    std::filesystem::create_directories(dir / "src/sub");
    WriteFile(dir / "src/a.txt", "a");
    WriteFile(dir / "src/sub/b.txt", "b");
    // tar stores the content once, under whichever of the two names it meets first, and the other
    // as a link to it. That order depends on the file system, so both files are read back below.
    std::filesystem::create_hard_link(dir / "src/a.txt", dir / "src/hard");
    ASSERT_EQ(RunTool("tar -C " + Quote(dir / "src") + " -cf " + Quote(dir / "A.tar") + " .").exitCode, 0);
    std::vector<std::string> names = ListNames(dir / "A.tar");
    // Plain sort and not Sorted(), which would strip "./" and drop "." itself and so hide what is
    // tested here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "hard", "sub/", "sub/b.txt"}));
    const TRun run = Extract(dir / "A.tar", dir / "out");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "a");
    EXPECT_EQ(ReadFile(dir / "out/hard"), "a");
    EXPECT_EQ(ReadFile(dir / "out/sub/b.txt"), "b");
}
