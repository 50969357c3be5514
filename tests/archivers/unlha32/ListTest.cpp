// Listing through archive handles, the member record and the Ex entries, CheckArchive,
// GetArchiveType and ExtractMem.
#include <arckit/abi/ResultCodes.h>
#include <arckit/platform/FileTime.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "LzhTestSupport.h"

using namespace arckit;

using namespace lzhtest;

namespace {

// Collects names in the order the handle gives them, stopping at the first nonzero code. The end
// of the listing and an error look the same here, and no match gives an empty vector. The handle
// stays open for the caller to close.
std::vector<std::string> Names(HARC h, const std::string& wildcard) {
    std::vector<std::string> names;
    TArcMemberInfo info{};
    for (int r = Dll().FindFirst(h, wildcard, info); r == 0; r = Dll().FindNext(h, info))
        names.push_back(info.Info.szFileName);
    return names;
}

// The tests count on this stored order and on the lengths 5, 9 and 6 bytes, so a change to a
// member here changes expectations in several of them.
std::string MakeArchive(const TTempDir& dir) {
    const std::string path = dir / "a.lzh";
    TRawLzh()
        .Level2("a.txt", "alpha")
        .Level2("doc/a.txt", "doc alpha")
        .Level2("doc/b.c", "int b;")
        .Save(path);
    return path;
}

}  // namespace

// Both handles read the same archive and differ only in the mode given to OpenArchive, so a
// difference in the results comes from the mode. With 0x100, "a.txt" must equal the whole path;
// with 0x200 the folder is ignored and "doc/a.txt" matches too.
TEST(Listing, WildcardsMatchWholePathsOrFileNamesByMode) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    HARC whole = Dll().OpenArchive(nullptr, archive, 0x100);
    HARC nameOnly = Dll().OpenArchive(nullptr, archive, 0x200);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(nameOnly, nullptr);
    EXPECT_EQ(Names(whole, "*.*"), (std::vector<std::string>{"a.txt", "doc/a.txt", "doc/b.c"}));
    EXPECT_EQ(Names(whole, "*"), (std::vector<std::string>{"a.txt", "doc/a.txt", "doc/b.c"}));
    EXPECT_EQ(Names(whole, "a.txt"), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(Names(nameOnly, "a.txt"), (std::vector<std::string>{"a.txt", "doc/a.txt"}));
    // The star also spans "/": matched against the whole path, "*.c" still finds the file inside
    // "doc".
    EXPECT_EQ(Names(whole, "*.c"), std::vector<std::string>{"doc/b.c"});
    EXPECT_EQ(Names(whole, "none"), std::vector<std::string>{});
    Dll().CloseArchive(whole);
    Dll().CloseArchive(nameOnly);
}

TEST(Listing, RecordAndExEntriesOfTheMemberLastFound) {
    TTempDir dir;
    const std::string archive = dir / "t.lzh";
    // Level 0 stores local DOS time: 2011-03-18 12:34:56.
    const uint16_t date = ((2011 - 1980) << 9) | (3 << 5) | 18, time = (12 << 11) | (34 << 5) | (56 / 2);
    TRawLzh()
        .Level0("DOS\\NAME.TXT", "0123456789", date, time)
        .Level2("unix.txt", "", 1700000000)
        .Save(archive);
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    ASSERT_NE(h, nullptr);
    TArcMemberInfo info{};
    ASSERT_EQ(Dll().FindFirst(h, "*.*", info), 0);
    EXPECT_STREQ(info.Info.szFileName, "DOS/NAME.TXT");  // "/" between folders whatever was stored
    // The packed date is 31 << 9 | 3 << 5 | 18 = 0x3E72 and the time 12 << 11 | 34 << 5 | 28 =
    // 0x645C. DOS seconds count in twos, so an even second is needed to come back unchanged.
    EXPECT_EQ(info.Info.wDate, date);
    EXPECT_EQ(info.Info.wTime, time);
    EXPECT_EQ(info.Info.dwOriginalSize, 10u);
    EXPECT_EQ(uint64_t(info.llOriginalSize), 10u);  // a copy: the packed field is not aligned
    // The expected UTC time is worked out through the machine's own zone, because the stored time
    // names none. This keeps the test independent of where it runs.
    FILETIME local{};
    ASSERT_TRUE(DosDateTimeToFileTime(date, time, &local));
    FILETIME utc{};
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    const FILETIME written = info.ftLastWriteTime;
    EXPECT_EQ(FileTimeToUInt64(written), FileTimeToUInt64(utc));

    ASSERT_EQ(Dll().FindNext(h, info), 0);
    EXPECT_STREQ(info.Info.szFileName, "unix.txt");
    const FILETIME unixWritten = info.ftLastWriteTime;
    EXPECT_EQ(FileTimeToUnixTime(unixWritten), 1700000000);
    EXPECT_EQ(info.Info.wRatio, 0);  // an empty member
    // The plain end of the listing is -1, distinct from the error codes.
    EXPECT_EQ(Dll().FindNext(h, info), -1);
    EXPECT_EQ(Dll().CloseArchive(h), 0);
    EXPECT_EQ(Dll().CloseArchive(h), kErrHarcNotOpened);  // closed handles are known as such
    EXPECT_EQ(Dll().FindFirstProc(h, "*", &info.Info), kErrHarcNotOpened);
}

// All handles are open together and share one info record, so the place in the listing has to live
// in each handle. Even indexes open the corpus archive and odd ones the archive made here, so
// neighbours never expect the same answer.
TEST(Listing, ManyHandlesAtOnceKeepTheirOwnPlace) {
    SKIP_WITHOUT_CORPUS();
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    std::vector<HARC> handles;
    for (int i = 0; i < 64; ++i) {
        handles.push_back(
            Dll().OpenArchive(nullptr, i % 2 ? archive : CorpusFile("test_read_format_lha_lh7.lzh"), 0));
        ASSERT_NE(handles.back(), nullptr);
    }
    TArcMemberInfo info{};
    for (HARC h : handles) ASSERT_EQ(Dll().FindFirst(h, "*.*", info), 0);
    // Each step moves one handle only.
    for (size_t i = 0; i < handles.size(); ++i) {
        // FindFirst left every handle on its first member, so one step reaches the second:
        // "doc/a.txt" with 9 bytes, or the folder "dir2/" with 0. The size is asked from the
        // handle and must belong to that same member.
        ASSERT_EQ(Dll().FindNext(handles[i], info), 0);
        uint64_t size = 0;
        ASSERT_TRUE(Dll().GetOriginalSizeEx(handles[i], size));
        EXPECT_STREQ(info.Info.szFileName, i % 2 ? "doc/a.txt" : "dir2/");
        EXPECT_EQ(size, i % 2 ? 9u : 0u);
    }
    for (HARC h : handles) EXPECT_EQ(Dll().CloseArchive(h), 0);
}

// The first pass runs to the end of the listing; a second one that went on from there would find 0
// names instead of 3.
TEST(Listing, FindFirstStartsOverOnTheSameHandle) {
    TTempDir dir;
    HARC h = Dll().OpenArchive(nullptr, MakeArchive(dir), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Names(h, "*").size(), 3u);
    EXPECT_EQ(Names(h, "*").size(), 3u);
    Dll().CloseArchive(h);
}

TEST(CheckArchive, ModesAndTypes) {
    SKIP_WITHOUT_CORPUS();
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    const std::string garbage = dir / "garbage.bin";
    WriteFile(garbage, std::string(5000, '\x5A'));
    const std::string withjunk = CorpusFile("test_read_format_lha_withjunk.lzh");
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 0));
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 1));
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 2));
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 16));
    EXPECT_TRUE(Dll().CheckArchive(withjunk.c_str(), 16));
    EXPECT_FALSE(Dll().CheckArchive(garbage.c_str(), 16));
    EXPECT_FALSE(Dll().CheckArchive((dir / "missing.lzh").c_str(), 16));
    // Three answers are kept apart: 1 for an LZH archive, 0 for a file that is there but is no
    // archive, and -1 for a file that does not exist.
    EXPECT_EQ(Dll().GetArchiveType(archive.c_str()), 1);
    EXPECT_EQ(Dll().GetArchiveType(garbage.c_str()), 0);
    EXPECT_EQ(Dll().GetArchiveType((dir / "missing.lzh").c_str()), -1);

    // An archive behind a stretch of other bytes is found when the whole file is searched.
    const std::string behind = dir / "behind.bin";
    WriteFile(behind, std::string(300000, '\x01') + ReadFile(archive));
    EXPECT_TRUE(Dll().CheckArchive(behind.c_str(), 16));

    // Data damaged after the headers: a full check (mode 2) decodes and notices.
    std::string bytes = ReadFile(archive);
    // The first "alpha" is the data of a.txt; the one in "doc alpha" comes later. Changing one
    // byte in place keeps every length and header as it was, so only decoding the data can show
    // the damage.
    const size_t at = bytes.find("alpha");
    bytes[at] = 'X';
    const std::string damaged = dir / "damaged.lzh";
    WriteFile(damaged, bytes);
    EXPECT_TRUE(Dll().CheckArchive(damaged.c_str(), 1));
    EXPECT_FALSE(Dll().CheckArchive(damaged.c_str(), 2));
}

namespace {

// The size offered to the DLL is separate from the buffer's real length, so a test can offer less
// and look at the bytes beyond. It must not exceed buffer.size(). The names are quoted so that a
// path with blanks stays one argument.
int ExtractMem(const std::string& archive, const std::string& member, std::vector<BYTE>& buffer, DWORD size,
               DWORD& written, time_t* time = nullptr, WORD* attributes = nullptr) {
    const std::string line = " -+ -jso1  \"" + archive + "\" \"" + member + "\" ";
    // A value no test expects, so a call that leaves the count unwritten is not mistaken for one
    // that reports 0.
    written = 0xDEADBEEF;
    return Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), size, time, attributes, &written);
}

}  // namespace

TEST(ExtractMem, FitsTheBufferNeverOverrunsIt) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // The 0xCC filling marks untouched bytes: a marker still in place right after the offered size
    // shows that nothing was written past it.
    std::vector<BYTE> buffer(64, 0xCC);
    DWORD written = 0;
    time_t time = 0;
    WORD attributes = 0;
    EXPECT_EQ(ExtractMem(archive, "doc/a.txt", buffer, 32, written, &time, &attributes), 0);
    EXPECT_EQ(written, 9u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 9), "doc alpha");
    // MakeArchive gives no time, so this is the one the builder stores by default.
    EXPECT_EQ(time, 1700000000);
    // Only the archive bit is compared; other attribute bits may be set or not.
    EXPECT_EQ(attributes & 0x20, 0x20);

    std::fill(buffer.begin(), buffer.end(), 0xCC);
    EXPECT_EQ(ExtractMem(archive, "doc/a.txt", buffer, 9, written), 0);  // exactly the size
    EXPECT_EQ(written, 9u);
    EXPECT_EQ(buffer[9], 0xCC);

    std::fill(buffer.begin(), buffer.end(), 0xCC);
    EXPECT_EQ(ExtractMem(archive, "doc/a.txt", buffer, 4, written),
              kWarnBufferFull);  // too small: filled, warned
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "doc ");
    EXPECT_EQ(buffer[4], 0xCC);

    // Room for nothing is treated like a buffer that is too small: a warning and a count of 0, not
    // an error.
    EXPECT_EQ(ExtractMem(archive, "doc/a.txt", buffer, 0, written), kWarnBufferFull);
    EXPECT_EQ(written, 0u);
    // A missing member is a warning and still sets the count to 0, while a missing archive is an
    // error.
    EXPECT_EQ(ExtractMem(archive, "missing.txt", buffer, 32, written), kWarnNotExist);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ExtractMem(dir / "missing.lzh", "a.txt", buffer, 32, written), kErrArcFileOpen);
}
