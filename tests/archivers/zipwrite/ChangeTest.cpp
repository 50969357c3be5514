// Creating, adding, freshening and deleting through the real ZIP32J.DLL and LMZIP32.DLL, every
// archive checked by three outside readers and by its raw central directory.
#include <arckit/abi/ResultCodes.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ZipWriteKit.h"

using namespace arckit;

namespace zipwrite {
namespace {

constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint16_t kStore = 0;
constexpr uint16_t kDeflate = 8;

std::string Text(int lines, const std::string& word) {
    std::string s;
    for (int i = 0; i < lines; ++i) s += word + " line " + std::to_string(i) + "\n";
    return s;
}

std::string Member(const std::string& archive, const std::string& name) {
    return RunTool("unzip -p " + Quote(archive) + " " + Quote(name)).out;
}

const TRawEntry* Find(const TRawArchive& archive, const std::string& name) {
    for (const auto& e : archive.entries)
        if (e.name == name) return &e;
    return nullptr;
}

class ZipChange : public ::testing::Test {
protected:
    void SetUp() override {
        MakeDir(dir / "base");
        WriteFile(dir / "base/a.txt", Text(400, "alpha"));
        WriteFile(dir / "base/b.txt", Text(300, "beta"));
        WriteFile(dir / "base/c.txt", Text(200, "gamma"));
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            SetMtime(dir / ("base/" + std::string(name)), 1600000000);
    }
    std::string Pack(const std::string& switches, const std::string& names) const {
        return switches + " " + Quote2(archive) + " " + Quote2(dir / "base/") + " " + names;
    }
    static std::string Quote2(const std::string& s) { return "\"" + s + "\""; }

    TTempDir dir{"zipwrite"};
    std::string archive = dir / "out.zip";
};

TEST_F(ZipChange, CreatesAddsFreshensAndDeletesAsOutsideReadersSeeIt) {
    const TRun created = RunZip32j(Pack(" -D -9", "\"a.txt\" \"b.txt\""));
    ASSERT_EQ(created.code, 0) << created.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    EXPECT_EQ(Names(ReadRaw(archive)), (std::vector<std::string>{"a.txt", "b.txt"}));

    ASSERT_EQ(RunZip32j(Pack(" -D", "\"c.txt\"")).code, 0);
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    EXPECT_EQ(Names(ReadRaw(archive)), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));

    // Freshening replaces a member by a newer file in its place, and adds nothing.
    WriteFile(dir / "base/a.txt", "new alpha\n");
    SetMtime(dir / "base/a.txt", 1700000000);
    WriteFile(dir / "base/d.txt", "not in the archive\n");
    const TRun freshened = RunZip32j("-f" + Pack(" -D", "\"a.txt\" \"b.txt\" \"d.txt\""));
    ASSERT_EQ(freshened.code, 0) << freshened.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    EXPECT_EQ(Names(ReadRaw(archive)), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Member(archive, "a.txt"), "new alpha\n");
    EXPECT_EQ(Member(archive, "b.txt"), Text(300, "beta"));

    const TRun deleted = RunZip32j("-d \"" + archive + "\" \"b.txt\"");
    ASSERT_EQ(deleted.code, 0) << deleted.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    EXPECT_EQ(Names(ReadRaw(archive)), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(Member(archive, "c.txt"), Text(200, "gamma"));
    // No temporary file of the writer is left beside the archive.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"base", "out.zip"}));
}

// The members kept by a change are copied as stored: an encoder other than ours made them (7-Zip's
// deflate), so decoding and compressing them again would give other bytes.
TEST_F(ZipChange, KeepsTheStoredBytesOfMembersItDoesNotChange) {
    ASSERT_EQ(RunTool("cd " + Quote(dir / "base") + " && 7zz a -tzip -mx=9 " + Quote(archive) +
                      " a.txt b.txt c.txt >/dev/null")
                  .exitCode,
              0);
    const TRawArchive before = ReadRaw(archive);
    WriteFile(dir / "base/new.txt", Text(50, "new"));
    ASSERT_EQ(RunZip32j(Pack(" -D -1", "\"new.txt\"")).code, 0);
    const TRun deleted = RunZip32j("-d \"" + archive + "\" \"b.txt\"");
    ASSERT_EQ(deleted.code, 0) << deleted.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    const TRawArchive after = ReadRaw(archive);
    EXPECT_EQ(Names(after), (std::vector<std::string>{"a.txt", "c.txt", "new.txt"}));
    for (const char* name : {"a.txt", "c.txt"}) {
        const TRawEntry* old = Find(before, name);
        const TRawEntry* kept = Find(after, name);
        ASSERT_TRUE(old && kept) << name;
        EXPECT_EQ(kept->packed, old->packed) << name;
        EXPECT_EQ(kept->crc, old->crc) << name;
    }
}

TEST_F(ZipChange, StoresAtLevelZeroAndDeflatesOtherwise) {
    ASSERT_EQ(RunZip32j(Pack(" -D -0", "\"a.txt\"")).code, 0);
    ASSERT_EQ(RunZip32j(Pack(" -D -6", "\"b.txt\"")).code, 0);
    const TRawArchive raw = ReadRaw(archive);
    ASSERT_EQ(raw.entries.size(), 2u);
    EXPECT_EQ(raw.entries[0].method, kStore);
    EXPECT_EQ(raw.entries[1].method, kDeflate);
    EXPECT_LT(raw.entries[1].packedSize, raw.entries[1].size);
    EXPECT_EQ(OutsideReadersRefusal(archive), "");

    // Without a level, the level zip itself defaults to: the same bytes as -6 (flag bits 1-2
    // clear, "normal"), not libzip's 9.
    const std::string plain = dir / "plain.zip";
    ASSERT_EQ(RunZip32j(" -D \"" + plain + "\" \"" + dir / "base/" + "\" \"b.txt\"").code, 0);
    const TRawArchive defaulted = ReadRaw(plain);
    ASSERT_EQ(defaulted.entries.size(), 1u);
    EXPECT_EQ(defaulted.entries[0].packedSize, raw.entries[1].packedSize);
    EXPECT_EQ(defaulted.entries[0].flags & 6, 0);
}

// Many members in one write: libzip goes back to each local header once the member's data is
// written, while the header may still be in the writer's buffer, already on disk, or cut by a
// flush. Empty files, long names, members of every small size and a few past the buffer (1 MiB):
// each member's stored bytes are the file, and the outside readers check every CRC.
TEST_F(ZipChange, ManyMembersOfEverySizeReadBackWhereverTheirHeadersWereMended) {
    MakeDir(dir / "base/many");
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 1500; ++i) {
        std::string name = "f" + std::to_string(i);
        if (i % 100 == 7) name += std::string(200, 'n');  // a local header larger than most members
        const size_t size = i % 50 == 0 ? 0 : i % 250 == 3 ? (700 << 10) + size_t(i) : size_t(i * 37 % 900);
        std::string data(size, '\0');
        for (size_t k = 0; k < size; ++k) data[k] = char('a' + (k * 7 + size_t(i)) % 26);
        files.emplace_back("many/" + name, data);
    }
    files.emplace_back("many/big", std::string((3 << 20) + 5, 'b'));
    for (const auto& [name, data] : files) WriteFile(dir / ("base/" + name), data);
    const TRun created = RunZip32j(Pack(" -r -D -0", "\"many\""));
    ASSERT_EQ(created.code, 0) << created.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    const TRawArchive raw = ReadRaw(archive);
    ASSERT_EQ(raw.entries.size(), files.size());
    for (const auto& [name, data] : files) {
        const TRawEntry* entry = Find(raw, name);
        ASSERT_TRUE(entry) << name;
        EXPECT_EQ(entry->method, kStore) << name;
        EXPECT_EQ(entry->size, data.size()) << name;
        EXPECT_TRUE(entry->packed == data) << name;
    }
}

// Names outside ASCII carry the UTF-8 flag; ASCII names need none. Folders become entries of their
// own without -D, with their Unix modes.
TEST_F(ZipChange, FlagsUtf8NamesAndStoresFoldersWithoutDashD) {
    MakeDir(dir / "base/日本語");
    WriteFile(dir / "base/日本語/ファイル.txt", "中身\n");
    ::chmod((dir / "base/a.txt").c_str(), 0640);
    const TRun run = RunZip32j(Pack(" -r", "\"a.txt\" \"日本語\""));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    const TRawArchive raw = ReadRaw(archive);
    EXPECT_EQ(Names(raw), (std::vector<std::string>{"a.txt", "日本語/", "日本語/ファイル.txt"}));
    EXPECT_EQ(raw.entries[0].flags & kUtf8Flag, 0);
    EXPECT_EQ(raw.entries[0].externalAttributes >> 16, 0100640u);
    EXPECT_NE(raw.entries[1].flags & kUtf8Flag, 0);
    EXPECT_EQ(raw.entries[1].externalAttributes >> 16 & 0170000, 0040000u);
    EXPECT_NE(raw.entries[2].flags & kUtf8Flag, 0);
    EXPECT_EQ(Member(archive, "日本語/ファイル.txt"), "中身\n");

    const std::string flat = dir / "flat.zip";
    ASSERT_EQ(RunZip32j(" -D -r \"" + flat + "\" \"" + dir / "base/" + "\" \"日本語\"").code, 0);
    EXPECT_EQ(Names(ReadRaw(flat)), (std::vector<std::string>{"日本語/ファイル.txt"}));

    // Only a folder named, without -r and without folder entries: nothing would be stored, and
    // that is said, not reported as done.
    const std::string none = dir / "none.zip";
    const TRun nothing = RunZip32j(" -D \"" + none + "\" \"" + dir / "base/" + "\" \"日本語\"");
    EXPECT_EQ(nothing.code, kWarnNotExist) << nothing.text;
    EXPECT_NE(nothing.text.find("only folders"), std::string::npos) << nothing.text;
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(ZipChange, DeletingTheLastMemberLeavesAValidEmptyArchive) {
    ASSERT_EQ(RunZip32j(Pack(" -D", "\"a.txt\"")).code, 0);
    const TRun run = RunZip32j("-d \"" + archive + "\" \"a.txt\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(archive).size(), 22u);
    EXPECT_TRUE(ReadRaw(archive).entries.empty());
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
}

TEST_F(ZipChange, LmzipAddsRecursivelyAndUpdatesOnlyNewerFiles) {
    const std::string line = "-ru \"" + archive + "\" \"" + dir / "base" + "\"";
    const TRun created = RunLmzip(line);
    ASSERT_EQ(created.code, 0) << created.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    const std::string stored = (dir / "base").substr(1);  // an absolute name without its "/"
    const auto names = Names(ReadRaw(archive));
    EXPECT_NE(std::find(names.begin(), names.end(), stored + "/c.txt"), names.end());

    WriteFile(dir / "base/b.txt", "newer beta\n");
    SetMtime(dir / "base/b.txt", 1700000000);
    WriteFile(dir / "base/c.txt", "older gamma\n");
    SetMtime(dir / "base/c.txt", 1500000000);
    ASSERT_EQ(RunLmzip(line).code, 0);
    EXPECT_EQ(Member(archive, stored + "/b.txt"), "newer beta\n");
    EXPECT_EQ(Member(archive, stored + "/c.txt"), Text(200, "gamma"));
}

// A member over 4 GiB needs Zip64 records; the file is sparse and compresses to almost nothing.
TEST_F(ZipChange, WritesZip64ForAMemberOverFourGiB) {
    const std::string big = dir / "base/big.bin";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, off_t(5) << 30) == 0;
        ::close(fd);
        struct stat st {};
        if (!sized || ::stat(big.c_str(), &st) != 0 || st.st_blocks * 512 > (off_t(1) << 20))
            GTEST_SKIP() << "this file system cannot hold a sparse 5 GiB file";
    }
    const TRun run = RunZip32j(Pack(" -D -1", "\"a.txt\" \"big.bin\""));
    ASSERT_EQ(run.code, 0) << run.text;
    const TRawArchive raw = ReadRaw(archive, false);
    ASSERT_EQ(raw.entries.size(), 2u);
    EXPECT_EQ(raw.entries[1].size, uint64_t(5) << 30);
    EXPECT_TRUE(raw.entries[1].zip64Extra);
    EXPECT_FALSE(raw.entries[0].zip64Extra);
    // Listing is enough for the readers to see the Zip64 records; decoding 5 GiB is not needed.
    EXPECT_EQ(RunTool("unzip -l " + Quote(archive) + " >/dev/null 2>&1").exitCode, 0);
    EXPECT_EQ(RunTool("bsdtar -tf " + Quote(archive) + " >/dev/null 2>&1").exitCode, 0);
    EXPECT_EQ(RunTool("7zz l " + Quote(archive) + " >/dev/null 2>&1").exitCode, 0);
}

// "-A": a stub was copied in front of an archive; afterwards its offsets count from the file's start.
TEST_F(ZipChange, AdjustsTheOffsetsOfAnArchiveBehindAStub) {
    ASSERT_EQ(RunZip32j(Pack(" -D", "\"a.txt\" \"b.txt\"")).code, 0);
    const std::string sfx = dir / "with stub.EXE";
    WriteFile(sfx, "MZ" + std::string(4094, '\x90') + ReadFile(archive));
    ::chmod(sfx.c_str(), 0750);
    // unzip reads it only with a warning before the offsets are adjusted.
    ASSERT_NE(RunTool("unzip -t " + Quote(sfx) + " >/dev/null 2>&1").exitCode, 0);
    const TRun run = RunZip32j("-A " + sfx);
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(OutsideReadersRefusal(sfx), "");
    EXPECT_EQ(Member(sfx, "b.txt"), Text(300, "beta"));
    struct stat st {};
    ASSERT_EQ(::stat(sfx.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Adjusting again changes nothing.
    const std::string once = ReadFile(sfx);
    ASSERT_EQ(RunZip32j("-A " + sfx).code, 0);
    EXPECT_EQ(ReadFile(sfx), once);
}

TEST_F(ZipChange, RefusesToAdjustAFileWithoutAnArchive) {
    WriteFile(dir / "plain.EXE", std::string(1000, 'x'));
    EXPECT_EQ(RunZip32j("-A " + dir / "plain.EXE").code, kErrHeaderBroken);
}

}  // namespace
}  // namespace zipwrite
