// Reading headers: the four levels, a stub in front, hostile sizes and the encodings of names.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "LzhTestKit.h"

namespace {

using namespace lzhkit;
using namespace arc::lzh;

// A plain member after the one under test: it is found only when the first one's sizes are right.
const std::string kNext = StoredMember("next.txt", "after");

// Gives the UTF-16 code units as little-endian byte pairs, without a terminator.
std::string U16(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += Le16(uint16_t(c));
    return out;
}

// Windows counts 100 ns ticks since 1601, and 11644473600 seconds lie between that and 1970. The
// ticks argument is the part below a second: 1234567 stands for 123456700 ns.
uint64_t FileTimeOf(int64_t unixSeconds, uint32_t ticks) {
    return uint64_t(unixSeconds + 11644473600LL) * 10000000u + ticks;
}

// The year since 1980 starts at bit 9, the month at bit 5, the day at bit 0; 2020-06-15 gives 40
// << 9 | 6 << 5 | 15 = 0x50CF. A month of 13 still fits its four bits, which the test of
// impossible dates relies on.
uint16_t DosDate(int year, int month, int day) { return uint16_t((year - 1980) << 9 | month << 5 | day); }

struct TLevelCase {
    const char* name = "";
    // The header followed directly by the stored data, without an end mark, so that cases can be
    // joined to further members.
    std::string bytes;
    std::string expectName;
    int level = 0;
    uint8_t osId = 0;
    std::string content;
    std::optional<int64_t> unixTime;  // exact; otherwise a DOS time, only checked to be known
    // Empty means that the member must report no mode at all.
    std::optional<uint16_t> unixMode;
    bool isDirectory = false;
    // Empty means that the member must not be a symlink.
    std::string linkTarget;
};
// GoogleTest finds this by the argument's type and prints the name for a failed case instead of a
// dump of the struct's bytes.
void PrintTo(const TLevelCase& c, std::ostream* os) { *os << c.name; }

// Leaves isDirectory and linkTarget at their defaults; the folder and the symlink case set them
// afterwards.
TLevelCase Case(const char* name, std::string bytes, std::string expectName, int level, uint8_t osId,
                std::string content, std::optional<int64_t> unixTime, std::optional<uint16_t> unixMode) {
    TLevelCase c;
    c.name = name;
    c.bytes = std::move(bytes);
    c.expectName = std::move(expectName);
    c.level = level;
    c.osId = osId;
    c.content = std::move(content);
    c.unixTime = unixTime;
    c.unixMode = unixMode;
    return c;
}

// The order matters: the Windows times test takes element 5, so a case added in front of
// level2_windows_times breaks it. The sweep over truncations joins the bytes of all these cases
// too.
std::vector<TLevelCase> LevelCases() {
    std::vector<TLevelCase> cases;
    {
        THeaderFields s;
        s.name = "DIR\\FILE.TXT";
        s.data = "level zero";
        cases.push_back(Case("level0", Level0(s), "DIR/FILE.TXT", 0, 0, s.data, {}, {}));
    }
    {
        THeaderFields s;
        s.name = "OLD.TXT";
        s.data = "no crc";
        // With no CRC stored there is nothing to compare, and decoding must still end with an Ok
        // status.
        s.level0WithoutCrc = true;
        cases.push_back(Case("level0_without_crc", Level0(s), "OLD.TXT", 0, 0, s.data, {}, {}));
    }
    {
        THeaderFields s;
        s.name = "unix/file";
        s.data = "with the unix extension";
        // The letter U, a zero byte, the Unix time, the mode and two 16-bit ids. The zero is
        // appended as a char because a string literal would end at it. Time and mode are expected
        // from here, and so is the OS id, which is 0 in the other level 0 cases.
        s.level0Extra = std::string("U") + '\0' + Le32(1600000000) + Le16(0100640) + Le16(1000) + Le16(100);
        cases.push_back(
            Case("level0_unix_extension", Level0(s), "unix/file", 0, 'U', s.data, 1600000000, 0100640));
    }
    {
        THeaderFields s;
        s.name = "file.txt";
        s.osId = 'U';
        s.data = "level one";
        // Folders are separated by 0xFF, which must come out as a slash. The literal is split
        // after each \xFF because b is a hex digit and would be read as part of the escape. 0x54
        // brings the time and 0x50 the mode.
        s.exts = {{0x02,
                   "a\xFF"
                   "b\xFF"},
                  {0x54, Le32(1650000000)},
                  {0x50, Le16(0100600)}};
        cases.push_back(Case("level1", Level1(s), "a/b/file.txt", 1, 'U', s.data, 1650000000, 0100600));
    }
    {
        THeaderFields s;  // LHa for UNIX: an empty base name, the real one in 0x01
        s.osId = 'U';
        s.data = "named by 0x01";
        s.exts = {{0x01, "long name.txt"}};
        cases.push_back(Case("level1_name_in_extension", Level1(s), "long name.txt", 1, 'U', s.data, {}, {}));
    }
    {
        THeaderFields s;
        s.osId = 'w';
        s.timeField = 1000;  // 0x41 wins over the base header's Unix time
        s.data = "level two";
        // 0x41 holds three times in the order creation, modification, access. The level test
        // checks the middle one, ArclzhHeaderTimes the outer two.
        s.exts = {{0x01, "x.txt"},
                  {0x02, "d\xFF"},
                  {0x41, Le64(FileTimeOf(1500000000, 0)) + Le64(FileTimeOf(1700000000, 1234567)) +
                             Le64(FileTimeOf(1700000001, 0))}};
        cases.push_back(Case("level2_windows_times", Level2(s), "d/x.txt", 2, 'w', s.data, 1700000000, {}));
    }
    {
        THeaderFields s;  // 0x42 holds the whole sizes; the base fields only their low 32 bits
        s.osId = 'U';
        s.timeField = 1234567890;
        s.data = "sizes from 0x42";
        s.packedSize = 0xDEAD;
        s.originalSize = 0xBEEF;
        s.exts = {{0x01, "big"}, {0x42, Le64(s.data.size()) + Le64(s.data.size())}};
        cases.push_back(Case("level2_large_sizes", Level2(s), "big", 2, 'U', s.data, 1234567890, {}));
    }
    {
        THeaderFields s;
        s.osId = 'U';
        s.timeField = 1111111111;
        s.data = "level three";
        s.exts = {{0x01, "three.txt"}, {0x02, "l3\xFF"}, {0x50, Le16(0100755)}};
        cases.push_back(Case("level3", Level3(s), "l3/three.txt", 3, 'U', s.data, 1111111111, 0100755));
    }
    {
        THeaderFields s;
        s.method = "-lhd-";
        s.osId = 'U';
        s.timeField = 1222222222;
        // The base name is empty, so the whole name comes from 0x02, and its closing separator
        // stays: top/dir/. The literal is split for the same reason as in level1, d being a hex
        // digit.
        s.exts = {{0x01, ""},
                  {0x02,
                   "top\xFF"
                   "dir\xFF"},
                  {0x50, Le16(040755)}};
        TLevelCase c = Case("level2_folder", Level2(s), "top/dir/", 2, 'U', "", 1222222222, 040755);
        c.isDirectory = true;
        cases.push_back(c);
    }
    {
        THeaderFields s;  // LHa for UNIX's symlink: -lhd- with "name|target"
        s.method = "-lhd-";
        s.osId = 'U';
        s.timeField = 1222222222;
        s.exts = {{0x01, "link|../target"}, {0x50, Le16(0120777)}};
        TLevelCase c = Case("level2_symlink", Level2(s), "link", 2, 'U', "", 1222222222, 0120777);
        c.linkTarget = "../target";
        cases.push_back(c);
    }
    return cases;
}

class ArclzhHeaderLevels : public ::testing::TestWithParam<TLevelCase> {};

TEST_P(ArclzhHeaderLevels, FieldsDataAndTheNextHeader) {
    const TLevelCase& c = GetParam();
    // The zero byte is the end mark of the archive; the two members carry none of their own.
    const TReadResult read = ReadArchive(c.bytes + kNext + '\0');
    ASSERT_TRUE(read.status.Ok()) << read.status.Message();
    ASSERT_EQ(read.members.size(), 2u);
    const TLzhMember& m = read.members[0].member;
    EXPECT_EQ(m.name, c.expectName);
    EXPECT_EQ(m.headerLevel, c.level);
    EXPECT_EQ(m.osId, c.osId);
    // This is the size of the data alone, also for level 1, whose size field includes the
    // extensions, and for the case whose base field says 0xDEAD.
    EXPECT_EQ(m.packedSize, c.content.size());
    EXPECT_EQ(m.originalSize, c.content.size());
    EXPECT_EQ(m.isDirectory, c.isDirectory);
    EXPECT_EQ(m.isSymlink, !c.linkTarget.empty());
    EXPECT_EQ(m.linkTarget, c.linkTarget);
    EXPECT_EQ(m.headerOffset, 0u);
    // The data is the last part of the bytes, so what remains in front of it is the header's
    // length.
    EXPECT_EQ(m.dataOffset, c.bytes.size() - c.content.size());
    ASSERT_TRUE(m.modificationTime.known);
    if (c.unixTime) {
        EXPECT_EQ(m.modificationTime.seconds, *c.unixTime);
    }
    EXPECT_EQ(m.hasUnixMode, c.unixMode.has_value());
    if (c.unixMode) {
        EXPECT_EQ(m.unixMode, *c.unixMode);
    }
    EXPECT_TRUE(read.members[0].decodeStatus.Ok()) << read.members[0].decodeStatus.Message();
    EXPECT_EQ(read.members[0].data, c.content);
    EXPECT_EQ(read.members[1].member.name, "next.txt");
    EXPECT_EQ(read.members[1].data, "after");
}

INSTANTIATE_TEST_SUITE_P(Levels, ArclzhHeaderLevels, ::testing::ValuesIn(LevelCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArclzhHeaderTimes, WindowsTimesKeepTheirFractionAndTheOtherTwoTimes) {
    // Element 5 is level2_windows_times, the one case with a 0x41 extension.
    const TReadResult read = ReadArchive(LevelCases()[5].bytes + '\0');
    ASSERT_EQ(read.members.size(), 1u);
    const TLzhMember& m = read.members[0].member;
    EXPECT_EQ(m.modificationTime.nanoseconds, 123456700u);
    EXPECT_EQ(m.creationTime.seconds, 1500000000);
    EXPECT_EQ(m.accessTime.seconds, 1700000001);
}

TEST(ArclzhHeaderTimes, DosTimesAreLocalAndImpossibleDatesUnknown) {
    // DOS seconds are stored halved, hence 10 / 2. Each of the other three dates has one field out
    // of range: month 13, month 0, day 0.
    struct {
        uint16_t date;
        uint16_t time;
        bool known;
    } cases[] = {
        {DosDate(2020, 6, 15), uint16_t(12 << 11 | 30 << 5 | 10 / 2), true},
        {DosDate(2020, 13, 1), 0, false},
        {DosDate(2020, 0, 1), 0, false},
        {DosDate(2020, 2, 0), 0, false},
    };
    for (const auto& c : cases) {
        THeaderFields s;
        s.name = "t";
        // The 32-bit field holds the date in its upper half and the time in its lower half.
        s.timeField = uint32_t(c.date) << 16 | c.time;
        const TReadResult read = ReadArchive(Level0(s) + '\0');
        // An impossible date is no damage: the member is still listed, just without a known time.
        ASSERT_TRUE(read.status.Ok()) << read.status.Message();
        ASSERT_EQ(read.members.size(), 1u);
        EXPECT_EQ(read.members[0].member.modificationTime.known, c.known) << std::hex << c.date;
        if (c.known) {
            // 2020-06-15 12:30:10 in some time zone: within a day's half of that time in UTC.
            EXPECT_NEAR(double(read.members[0].member.modificationTime.seconds), 1592224210.0, 14 * 3600.0);
        }
    }
}

// --- A stub in front ---

std::string Archive() { return StoredMember("a.txt", "first") + StoredMember("b/c.txt", "second") + '\0'; }

TEST(ArclzhStub, TheFirstHeaderBehindAStubIsFound) {
    // A decoy in the stub: method id and level in place, but the checksum is wrong.
    const std::string decoy = std::string("\x1B\x00-lh0-", 7) + std::string(13, '\x01') +
                              std::string(1, '\0') +
                              "\x05"
                              "decoy" +
                              "xx";
    // The decoy is consistent in its lengths: 7 + 13 + 1 + 1 + 5 + 2 = 29 bytes, which is its size
    // byte 0x1B = 27 plus the two bytes that are not counted. Its level lies at offset 20 and its
    // name length at 21, as in a real level 0 header.
    std::string stub = "MZ" + std::string(3000, '\x90') + decoy + std::string(2000, '\xCC');
    const TReadResult read = ReadArchive(stub + Archive());
    ASSERT_TRUE(read.status.Ok()) << read.status.Message();
    ASSERT_EQ(read.members.size(), 2u);
    // Offsets count from the start of the file, stub included.
    EXPECT_EQ(read.members[0].member.headerOffset, stub.size());
    EXPECT_EQ(read.members[0].data, "first");
    EXPECT_EQ(read.members[1].data, "second");
}

TEST(ArclzhStub, TheSearchEndsAfterOneMebibyte) {
    const struct {
        size_t stubSize;
        bool found;
    } cases[] = {{(1u << 20) - 64, true}, {(1u << 20) + 64, false}};
    for (const auto& c : cases) {
        const std::string bytes = std::string(c.stubSize, 'S') + Archive();
        TMemoryByteSource source({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        TLzhReader reader(source);
        TLzhMember m;
        const auto step = reader.Next(m);
        if (c.found) {
            EXPECT_EQ(step, TLzhReader::TStep::Member) << reader.Status().Message();
            EXPECT_EQ(reader.ArchiveStart(), c.stubSize);
        } else {
            EXPECT_EQ(step, TLzhReader::TStep::Error);
            EXPECT_EQ(reader.Status().Code(), TLzhErrorCode::NotLzh);
        }
    }
}

TEST(ArclzhStub, NoSearchWhenTurnedOffAndNoSkippingOfADamagedFirstHeader) {
    TReaderOptions noSearch;
    noSearch.searchBehindStub = false;
    EXPECT_EQ(ReadArchive("MZ" + std::string(100, 'x') + Archive(), noSearch).status.Code(),
              TLzhErrorCode::NotLzh);

    // A first header with a bad checksum is damage, not a stub: the second member must not be
    // taken for the archive's start.
    std::string damaged = Archive();
    THeaderFields s;
    s.name = "first";
    s.data = "x";
    std::string level0 = Level0(s);
    // Byte 1 is the checksum, so the rest of the header, method id included, stays as it was.
    level0[1] = char(level0[1] + 1);
    const TReadResult read = ReadArchive(level0 + damaged);
    EXPECT_EQ(read.status.Code(), TLzhErrorCode::BadChecksum);
    EXPECT_TRUE(read.members.empty());
}

TEST(ArclzhStub, EmptyFilesAndEmptyArchives) {
    EXPECT_EQ(ReadArchive("").status.Code(), TLzhErrorCode::NotLzh);
    // A lone end mark is a valid archive without members, whereas a file of no bytes is not an
    // archive.
    const TReadResult onlyEnd = ReadArchive(std::string(1, '\0'));
    EXPECT_TRUE(onlyEnd.status.Ok());
    EXPECT_TRUE(onlyEnd.members.empty());
    EXPECT_EQ(ReadArchive("just some text, no archive").status.Code(), TLzhErrorCode::NotLzh);
}

// --- Hostile and broken headers: an error status, never a crash, a hang or a huge allocation ---

struct TBroken {
    // Also becomes the test's name once characters other than letters and digits are turned into
    // underscores, so names must still differ after that.
    const char* name;
    std::string bytes;  // follows a good member
    TLzhErrorCode code;
};
void PrintTo(const TBroken& b, std::ostream* os) { *os << b.name; }

// Overwrites two bytes in place, little-endian, and leaves checksums and CRCs as they were.
void Patch16(std::string& s, size_t at, uint32_t v) { s.replace(at, 2, Le16(uint16_t(v))); }
void Patch32(std::string& s, size_t at, uint32_t v) { s.replace(at, 4, Le32(v)); }
// Makes a changed level 0 or 1 base header pass its checksum again. Byte 0 counts the bytes behind
// the first two, and their sum modulo 256 goes into byte 1. It has to run after the last change,
// or the reader stops at BadChecksum and never gets to the fault under test.
void Reseal01(std::string& s) {
    unsigned sum = 0;
    // Without the cast a size above 127 could turn negative where char is signed.
    for (size_t i = 2; i < size_t(uint8_t(s[0])) + 2; ++i) sum += uint8_t(s[i]);
    s[1] = char(sum);
}

std::vector<TBroken> BrokenCases() {
    std::vector<TBroken> cases;
    THeaderFields plain2;
    plain2.osId = 'U';
    // Patched bytes would otherwise be reported as BadHeaderCrc, which would hide the fault each
    // case is about.
    plain2.level2HeaderCrc = false;
    plain2.exts = {{0x01, "name"}};
    plain2.data = "data";
    for (uint32_t size : {1u, 2u}) {
        std::string b = Level2(plain2);
        // Offset 24 is the first extension's size. It counts its own two bytes and the type byte,
        // so 3 is the least; 0 is left out here because it ends the chain.
        Patch16(b, 24, size);
        cases.push_back(
            {size == 1 ? "level2_extension_of_1" : "level2_extension_of_2", b, TLzhErrorCode::BadHeader});
    }
    {
        std::string b = Level2(plain2);
        Patch16(b, 24, 300);
        cases.push_back({"level2_extension_past_the_header", b, TLzhErrorCode::BadHeader});
    }
    {
        std::string b = Level2(plain2);
        // 24 fixed bytes and the two of the first extension size make 26, the smallest level 2
        // header.
        Patch16(b, 0, 20);
        cases.push_back({"level2_header_below_26", b, TLzhErrorCode::BadHeader});
    }
    {
        THeaderFields s = plain2;
        s.level2HeaderCrc = true;
        std::string b = Level2(s);
        // Offset 27 lies behind the first extension's size and type. Flipping a bit there keeps
        // all lengths right, so nothing but the CRC can object.
        b[27] = char(b[27] ^ 1);
        cases.push_back({"level2_header_crc", b, TLzhErrorCode::BadHeaderCrc});
    }
    {
        THeaderFields s = plain2;
        // 2^63 turns negative in a signed 64-bit number, and the maximum below wraps round when an
        // offset is added to it. Both must be found larger than the file without such arithmetic
        // going wrong.
        s.exts.push_back({0x42, Le64(uint64_t(1) << 63) + Le64(4)});
        cases.push_back({"level2_packed_2^63", Level2(s), TLzhErrorCode::Truncated});
        s.exts.back() = {0x42, Le64(~uint64_t(0)) + Le64(4)};
        cases.push_back({"level2_packed_max", Level2(s), TLzhErrorCode::Truncated});
    }
    {
        THeaderFields s;
        s.name = "huge";
        s.data = "tiny";
        // This size stays in s for the three cases below. Their expected codes therefore also show
        // that a fault in the header is reported before the missing data.
        s.packedSize = 0xFFFFFFFF;
        cases.push_back({"level0_packed_past_the_end", Level0(s), TLzhErrorCode::Truncated});
        std::string b = Level0(s);
        // Offset 21 is the name's length; 200 reaches beyond the header, while the new checksum is
        // right.
        b[21] = char(200);
        Reseal01(b);
        cases.push_back({"level0_name_past_the_header", b, TLzhErrorCode::BadHeader});
        b = Level0(s);
        b[1] = char(b[1] ^ 0x40);
        cases.push_back({"level0_checksum", b, TLzhErrorCode::BadChecksum});
        b = Level0(s);
        // Offset 20 is the level, and 0 to 3 are the known ones.
        b[20] = 4;
        Reseal01(b);
        cases.push_back({"unknown_level", b, TLzhErrorCode::BadHeader});
    }
    THeaderFields plain1;
    plain1.name = "one";
    plain1.osId = 'U';
    plain1.data = "data";
    plain1.exts = {{0x3F, "abc"}, {0x54, Le32(1)}};
    {
        std::string b = Level1(plain1);
        // The first extension starts where the base header ends. Its type and abc take the bytes
        // from base to base + 3, so the size of the next one is at base + 4.
        const size_t base = size_t(uint8_t(b[0])) + 2;
        Patch16(b, base + 4, 2);  // the second extension's size, in the first one
        cases.push_back({"level1_extension_of_2", b, TLzhErrorCode::BadHeader});
    }
    {
        // The level 1 size field covers the extensions as well. These take 1 + 3 + 2 and 1 + 4 + 2
        // bytes, 13 in total, so subtracting them from 5 would leave a negative data size.
        THeaderFields s = plain1;
        s.packedSize = 5;  // less than the extensions
        cases.push_back({"level1_extensions_beyond_the_skip_size", Level1(s), TLzhErrorCode::BadHeader});
    }
    {
        std::string b = Level1(plain1);
        // The cut falls three bytes into the first extension, which is six bytes long.
        cases.push_back({"level1_file_ends_in_the_extensions", b.substr(0, size_t(uint8_t(b[0])) + 2 + 3),
                         TLzhErrorCode::Truncated});
    }
    {
        // 17 extensions of 64 KiB: past the 1 MiB cap before the last is read or allocated.
        THeaderFields s = plain1;
        // Each one is 65532 bytes of data plus 3, so 65535. Sixteen make 1048560, just below 1
        // MiB, and the seventeenth goes beyond it.
        s.exts.assign(17, TExt{0x3F, std::string(0xFFFF - 3, 'c')});
        // Kept far above the sum of the extensions, so that the size field is not what refuses
        // them.
        s.packedSize = 0xFFFFFFF0;
        cases.push_back({"level1_extensions_over_1MiB", Level1(s), TLzhErrorCode::BadHeader});
    }
    THeaderFields plain3 = plain2;
    {
        std::string b = Level3(plain3);
        // The file is far shorter than this size, yet BadHeader is expected and not Truncated: the
        // cap is applied before the file's length is looked at.
        Patch32(b, 24, (1u << 20) + 1);
        cases.push_back({"level3_header_over_1MiB", b, TLzhErrorCode::BadHeader});
        b = Level3(plain3);
        // Level 3 sizes have four bytes: the header's at 24 and the first extension's at 28, so 32
        // is the smallest header.
        Patch32(b, 24, 31);
        cases.push_back({"level3_header_below_32", b, TLzhErrorCode::BadHeader});
        b = Level3(plain3);
        // Four bytes are taken by the size itself, which leaves none for the type.
        Patch32(b, 28, 4);
        cases.push_back({"level3_extension_of_4", b, TLzhErrorCode::BadHeader});
        b = Level3(plain3);
        Patch32(b, 28, 0x7FFFFFFF);
        cases.push_back({"level3_extension_past_the_header", b, TLzhErrorCode::BadHeader});
        b = Level3(plain3);
        // A level 3 header opens with its word size, which is 4 in a valid one.
        Patch16(b, 0, 2);
        cases.push_back({"level3_word_size", b, TLzhErrorCode::BadHeader});
    }
    {
        std::string b = Level2(plain2);
        // The fixed part is complete, but the first extension size at offset 24 is gone.
        cases.push_back({"file_ends_in_a_header", b.substr(0, 24), TLzhErrorCode::Truncated});
    }
    return cases;
}

class ArclzhBrokenHeader : public ::testing::TestWithParam<TBroken> {};

// The good member keeps the broken header out of first place, where the search behind a stub could
// come into play. It must also still be delivered although the walk ends in an error.
TEST_P(ArclzhBrokenHeader, IsAnErrorAfterTheGoodMember) {
    const TBroken& c = GetParam();
    const TReadResult read = ReadArchive(StoredMember("good", "good data") + c.bytes);
    EXPECT_EQ(read.status.Code(), c.code) << read.status.Message();
    EXPECT_FALSE(read.status.Message().empty());
    ASSERT_EQ(read.members.size(), 1u);
    EXPECT_EQ(read.members[0].data, "good data");
}

INSTANTIATE_TEST_SUITE_P(Limits, ArclzhBrokenHeader, ::testing::ValuesIn(BrokenCases()),
                         [](const auto& info) {
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so level2_packed_2^63 becomes level2_packed_2_63. The cast below
                             // keeps negative chars away from isalnum.
                             std::string n = info.param.name;
                             for (auto& ch : n)
                                 if (!isalnum(uint8_t(ch))) ch = '_';
                             return n;
                         });

// Every truncation and every byte changed in an archive of all levels and methods: the walk and
// the decoders must end, with or without an error (the sanitizer build watches the memory).
TEST(ArclzhBrokenHeader, EveryTruncationAndByteChangeEnds) {
    std::string archive;
    // The cases carry no end marks, so they form one archive, closed by the zero byte added after
    // the packed member.
    for (const auto& c : LevelCases()) archive += c.bytes;
    const std::string text = SampleText(2000, 70);
    const auto lh5 = EncodeLh5({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    THeaderFields s;
    s.method = "-lh5-";
    s.osId = 'U';
    s.exts = {{0x01, "packed"}};
    s.data.assign(lh5.begin(), lh5.end());
    s.originalSize = uint32_t(text.size());
    // The CRC is taken over the unpacked text, not over the lh5 data.
    s.crc = Crc16(text);
    archive += Level2(s) + '\0';

    size_t errors = 0;
    for (size_t cut = 0; cut < archive.size(); ++cut)
        errors += !ReadArchive(archive.substr(0, cut)).status.Ok();
    // The number of failing cuts is left open; the loop is there to show that each read returns.
    EXPECT_GT(errors, 0u);
    for (size_t at = 0; at < archive.size(); ++at) {
        // All bits cleared, all bits set, and the top bit flipped. A value may equal the byte
        // already there, so an unchanged archive can be among the inputs. The whole archive is
        // read three times per byte, so the time grows with the square of its length.
        for (uint8_t v : {uint8_t(0x00), uint8_t(0xFF), uint8_t(archive[at] ^ 0x80)}) {
            std::string b = archive;
            b[at] = char(v);
            const TReadResult read = ReadArchive(b);
            // Damaged data may end early, so less is allowed, but a decoder must not deliver more
            // than the header announces, even when that number is the byte that was changed.
            for (const auto& m : read.members) EXPECT_LE(m.data.size(), m.member.originalSize);
        }
    }
}

// --- Names ---

struct TNameCase {
    const char* name;
    std::string bytes;
    std::string expectName;
    TNameEncoding encoding;
    // Empty where a case does not look at the stored bytes.
    std::optional<std::string> expectRaw;
};
void PrintTo(const TNameCase& c, std::ostream* os) { *os << c.name; }

std::string Level2Named(uint8_t osId, std::vector<TExt> exts) {
    THeaderFields s;
    s.osId = osId;
    s.exts = std::move(exts);
    s.data = "n";
    return Level2(s);
}

std::string Level0Named(const std::string& name) {
    THeaderFields s;
    s.name = name;
    s.data = "n";
    return Level0(s);
}

// The cases pin an order of precedence: the UTF-16 fields 0x44 and 0x45, then the code page in
// 0x46, then the OS id. For U the bytes are UTF-8 if they are valid as such and CP932 otherwise; M
// and w give CP932. Four cases use the same two bytes, C3 A9, so the resulting name shows which
// rule was applied.
std::vector<TNameCase> NameCases() {
    const std::string cp932Hyo = "\x95\x5C";             // 表: its second byte is "\"
    const std::string cp932Kanji = "\x8A\xBF\x8E\x9A";   // 漢字
    const std::string twoKatakanaOrEAcute = "\xC3\xA9";  // CP932: ﾃｩ, UTF-8: é
    // The raw name keeps its encoding but has its separators turned into slashes. When a UTF-16
    // folder meets a plain 0x01 name, the whole raw name is UTF-16, and the slash between them
    // needs its length given because of its zero byte. In CP932 the second byte of 表 equals a
    // backslash, so separators must be looked for character by character; a search by bytes would
    // cut it in two.
    return {
        {"utf16_file_beats_0x01", Level2Named('M', {{0x01, "_.txt"}, {0x44, U16(u"漢.txt")}}), "漢.txt",
         TNameEncoding::Utf16, U16(u"漢.txt")},
        {"utf16_folder_beats_0x02",
         Level2Named('U', {{0x01, "a.txt"}, {0x02, "dir\xFF"}, {0x45, U16(u"фолдер") + "\xFF\xFF"}}),
         "фолдер/a.txt", TNameEncoding::Utf16, U16(u"фолдер") + std::string("/\0", 2) + U16(u"a.txt")},
        {"code_page_65001_beats_the_os", Level2Named('M', {{0x01, twoKatakanaOrEAcute}, {0x46, Le32(65001)}}),
         "é", TNameEncoding::Utf8, twoKatakanaOrEAcute},
        {"code_page_932_beats_valid_utf8", Level2Named('U', {{0x01, twoKatakanaOrEAcute}, {0x46, Le32(932)}}),
         "ﾃｩ", TNameEncoding::Cp932, twoKatakanaOrEAcute},
        {"unix_valid_utf8", Level2Named('U', {{0x01, twoKatakanaOrEAcute}}), "é", TNameEncoding::Utf8, {}},
        {"msdos_is_cp932_even_when_valid_utf8",
         Level2Named('M', {{0x01, twoKatakanaOrEAcute}}),
         "ﾃｩ",
         TNameEncoding::Cp932,
         {}},
        {"windows_cp932",
         Level2Named('w', {{0x01, cp932Kanji + ".txt"}}),
         "漢字.txt",
         TNameEncoding::Cp932,
         {}},
        {"unix_invalid_utf8_is_cp932", Level2Named('U', {{0x01, cp932Hyo + ".txt"}}), "表.txt",
         TNameEncoding::Cp932, cp932Hyo + ".txt"},
        {"level0_trail_byte_5c_is_no_separator", Level0Named(cp932Hyo + "\\a.txt"), "表/a.txt",
         TNameEncoding::Cp932, cp932Hyo + "/a.txt"},
        {"level0_name_ending_in_trail_byte_5c",
         Level0Named("d\\" + cp932Hyo),
         "d/表",
         TNameEncoding::Cp932,
         {}},
        {"folder_0x02_trail_byte_5c", Level2Named('M', {{0x01, "b.txt"}, {0x02, cp932Hyo + "\xFF"}}),
         "表/b.txt", TNameEncoding::Cp932, cp932Hyo + "/b.txt"},
        {"separators_ff_and_slash",
         Level0Named("a\xFF"
                     "b/c"),
         "a/b/c", TNameEncoding::Cp932, "a/b/c"},
        // Names are reported as stored: refusing them is the extractor's job.
        {"dotdot_and_absolute_as_stored", Level0Named("\\..\\x"), "/../x", TNameEncoding::Cp932, {}},
    };
}

class ArclzhHeaderNames : public ::testing::TestWithParam<TNameCase> {};

TEST_P(ArclzhHeaderNames, EncodingAndUtf8Name) {
    const TNameCase& c = GetParam();
    const TReadResult read = ReadArchive(c.bytes + '\0');
    ASSERT_TRUE(read.status.Ok()) << read.status.Message();
    ASSERT_EQ(read.members.size(), 1u);
    const TLzhMember& m = read.members[0].member;
    EXPECT_EQ(m.name, c.expectName);
    EXPECT_EQ(m.nameEncoding, c.encoding);
    // Cases without an expected raw name are checked by the converted name and the encoding alone.
    if (c.expectRaw) {
        EXPECT_EQ(m.rawName, *c.expectRaw);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ArclzhHeaderNames, ::testing::ValuesIn(NameCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
