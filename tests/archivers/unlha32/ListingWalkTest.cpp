// The listing walk of arclzh alone (what handles list) against the full reader (libarchive
// completed by arclzh): every field of every member the same, and the same end, on headers of
// every level, names in both encodings, the extended headers of times and modes, local times
// across a daylight saving change, links, a member libarchive refuses, and damaged archives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "LzhBytes.h"
#include "LzhFormat.h"
#include "MemberWalk.h"
#include "ScratchFiles.h"

using lzhbytes::Le16;
using lzhbytes::Le32;
using lzhbytes::TExt;
using lzhbytes::THeaderFields;
using lzhbytes::TRawLzh;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

using TWalked = testsupport::TWalkedMembers;

// Both kinds of walk use the same format object, so the flag is the only difference between two
// walks of one file.
TWalked Walk(const std::string& path, bool listingOnly) {
    static const arc::TLzhFormat format;
    return testsupport::WalkMembers(format, path, listingOnly);
}

// Windows file times of 0x41: creation, modification, access.
std::string WindowsTimes(uint64_t created, uint64_t modified, uint64_t accessed) {
    // Each time is stored low half first, then high half, which together make one little-endian
    // 64-bit value.
    std::string data;
    for (uint64_t t : {created, modified, accessed}) data += Le32(uint32_t(t)) + Le32(uint32_t(t >> 32));
    return data;
}

// The date fills the upper 16 bits and the time the lower 16. 2024-10-27 02:30:00 gives
// 0x595B13C0, which the level 0 members below take as the halves 0x595B and 0x13C0. Years before
// 1980 do not fit, and an odd second is rounded down.
uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
    return uint32_t((y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2);
}

struct TCase {
    const char* label;
    std::string bytes;
};

std::vector<TCase> Cases() {
    THeaderFields level1;
    level1.name = "l1\\file.txt";
    level1.data = "level one";
    level1.timeField = Dos(2024, 10, 27, 2, 30, 0);  // twice on Berlin's clocks
    // The Unix time in 0x54 is years away from the header's own time, so a walk that takes the
    // other source gives a visibly different record.
    level1.exts = {{0x50, Le16(0100600)}, {0x54, Le32(1600000000)}};
    THeaderFields windows;
    windows.name = "w.txt";
    windows.data = "times";
    windows.osId = 'w';
    // The three times differ, down to their last digit, so swapped or rounded fields show up in
    // the comparison.
    windows.exts = {
        {0x41, WindowsTimes(133000000000000000ull, 133100000000000001ull, 133200000000000002ull)}};
    // Carries Windows and Unix times that disagree, so both walks must prefer the same one.
    THeaderFields windowsUnix = windows;
    windowsUnix.name = "wu.txt";
    windowsUnix.exts.push_back({0x54, Le32(1600000000)});
    THeaderFields windows2 = windows;
    windows2.name = "w2.txt";
    // A level 2 header holds Unix seconds here instead of a DOS time, and its name travels in the
    // extended header 0x01.
    windows2.timeField = 1700000000;
    windows2.exts.push_back({0x01, "w2.txt"});
    THeaderFields cp932;
    cp932.name = "\x93\xfa\x96\x7b\\\x95\x5c.txt";  // 日本\表.txt, a "\" as trail byte
    cp932.data = "sjis";
    cp932.timeField = Dos(2024, 3, 31, 2, 30, 0);  // not on Berlin's clocks
    THeaderFields readOnly;
    readOnly.name = "ro.txt";
    readOnly.data = "r";
    // Read-only (0x01) together with the archive bit (0x20).
    readOnly.attribute = 0x21;
    THeaderFields level2Crc;
    level2Crc.name = "crc.txt";
    level2Crc.data = "x";
    const std::string badCrc = [&] {
        std::string h = lzhbytes::Level2(level2Crc);
        h[h.size() - 2] ^= 0x55;  // a byte of the header under its CRC
        return h;
    }();

    // Zero dates and month 13 name no real day, and 02:30 on the October night names two moments;
    // what matters is that both walks settle on the same value, not which one.
    TRawLzh all;
    all.Level0("dos\\name.txt", "zero", 0x5A21, 0x6000)
        .Level0("ambiguous.txt", "twice", uint16_t(Dos(2024, 10, 27, 2, 30, 0) >> 16),
                uint16_t(Dos(2024, 10, 27, 2, 30, 0)))
        .Level0("no-date.txt", "zero date", 0, 0)
        .Level0("month-13.txt", "odd date", uint16_t(44 << 9 | 13 << 5 | 1), 0)
        .Raw(lzhbytes::Level1(level1))
        .Raw(lzhbytes::Level1(windows))
        .Raw(lzhbytes::Level1(windowsUnix))
        .Raw(lzhbytes::Level2(windows2))
        .Raw(lzhbytes::Level0(cp932))
        .Raw(lzhbytes::Level0(readOnly))
        .Level2("unix/a.txt", "two")
        .Level3("three.txt", "three")
        .Folder("folder/")
        .Symlink("link", "unix/a.txt")
        .Level2("empty|", "", 1700000000, 0120777)
        .Level2("odd.bin", "odd", 1700000000, 0100644, "-lh9-");
    THeaderFields refusedWithTimes = windows2;  // its write time is arclzh's: libarchive read none
    refusedWithTimes.name = "bad2";
    // The new list replaces the copied one but the data "times" stays, so this link has bytes
    // behind its header. The mode 0120777 makes it a link, and the name gives no target.
    refusedWithTimes.exts = {{0x01, "bad2"}, {0x50, Le16(0120777)}, windows.exts[0]};
    TRawLzh refused;
    refused.Level2("good.txt", "good").Level2("bad", "", 1700000000, 0120777).Level2("after.txt", "after");
    TRawLzh refusedWithData;  // the full reader loses its place after it
    refusedWithData.Level2("good.txt", "good")
        .Raw(lzhbytes::Level2(refusedWithTimes))
        .Level2("after.txt", "after");
    // Its end mark is taken off below and the start of another header put in its place. The
    // explicit length 8 is needed there because the piece contains a zero byte.
    TRawLzh cut;
    cut.Level2("good.txt", "good");
    TRawLzh absurd;
    absurd.Level2("good.txt", "good").AbsurdSize("huge.bin");
    TRawLzh crc;
    crc.Level2("good.txt", "good").Raw(badCrc + "x");
    // Stores 3 bytes but declares an original size of 10.
    TRawLzh declared;
    declared.Level2Declaring("short.txt", "abc", 10);
    return {
        {"every level and field", all.Bytes()},
        {"a link without its target", refused.Bytes()},
        {"a link without its target, with data", refusedWithData.Bytes()},
        {"a header cut short",
         cut.Bytes().substr(0, cut.Bytes().size() - 1) + std::string("\x30\x00-lh0-\x05", 8)},
        {"a size past the end", absurd.Bytes()},
        {"a header CRC that does not match", crc.Bytes()},
        {"garbage after the end mark", all.Bytes() + "garbage"},
        {"no end mark", all.Bytes().substr(0, all.Bytes().size() - 1)},
        {"an original size the data does not have", declared.Bytes()},
    };
}

}  // namespace

TEST(LzhListingWalk, GivesWhatTheFullReaderGives) {
    const char* old = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer is only tested for null, which tells an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes up the changed variable here, before any local time is converted.
    tzset();
    TTempDir dir;
    for (const TCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        const std::string path = dir / "a.lzh";
        WriteFile(path, c.bytes);
        const TWalked full = Walk(path, false), listing = Walk(path, true);
        EXPECT_EQ(listing.outcome, full.outcome);
        EXPECT_EQ(listing.records, full.records);
        // Prints the pairs that differ, up to the shorter list; records that only one walk gives
        // are caught by the comparison above.
        for (size_t i = 0; i < listing.records.size() && i < full.records.size(); ++i)
            if (listing.records[i] != full.records[i])
                ADD_FAILURE() << "walk " << listing.records[i] << "\nfull " << full.records[i];
    }
    // The zone belongs to the whole process, so it is put back for the tests that follow. The loop
    // uses only checks that carry on after a failure; an ASSERT there would return before this
    // point.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
