/*
 * Checks conversions between packed DOS date and time words, Unix seconds, FILETIME ticks, and
 * wall-clock and UTC values. DOS words turn into a FILETIME that still holds wall-clock time, and
 * the tests read it back as if it were UTC, so the zone matters only once a local/UTC conversion
 * is called. The zone comes from TZ, which the whole process shares, so tests that depend on it
 * set it through a scoped object.
 */
#include <arckit/platform/FileTime.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "ScopedEnvironment.h"

using namespace arckit;

namespace {

using ScopedTimeZone = testsupport::TScopedTimeZone;

// The year since 1980 sits above bit 9, the month in bits 5 to 8 and the day in bits 0 to 4:
// 2024-02-29 is 44, 2, 29 and packs to 0x585D. Nothing is range-checked, so month 13 or day 0 can
// be built on purpose.
WORD DosDate(int y, int m, int d) { return WORD(((y - 1980) << 9) | (m << 5) | d); }
// Seconds are stored halved, so an odd second is lost; round trips therefore use 58, stored as 29.
WORD DosTime(int h, int mi, int s) { return WORD((h << 11) | (mi << 5) | (s / 2)); }

int64_t UnixOf(const FILETIME& ft) { return FileTimeToUnixTime(ft); }

}  // namespace

TEST(FileTime, DosDateTimeFieldsAreValidated) {
    FILETIME ft;
    ASSERT_TRUE(DosDateTimeToFileTime(DosDate(2024, 2, 29), DosTime(23, 59, 58), &ft));
    // Two seconds short of 1709251200, which is 2024-03-01 00:00 UTC, whatever zone the machine
    // runs in.
    EXPECT_EQ(UnixOf(ft), 1709251198);  // 2024-02-29 23:59:58 on the wall clock
    // A row spoils one word and leaves the other valid, so the refusal can be traced to it. The
    // bad times are shifted in by hand: 30 in the two-second field means second 60.
    struct Bad {
        WORD date, time;
    } bad[] = {
        {DosDate(2023, 2, 29), 0},              // no such day
        {DosDate(2024, 13, 1), 0},              // month 13
        {DosDate(2024, 0, 1), 0},               // month 0
        {DosDate(2024, 1, 0), 0},               // day 0
        {DosDate(2024, 1, 1), WORD(24 << 11)},  // hour 24
        {DosDate(2024, 1, 1), WORD(60 << 5)},   // minute 60
        {DosDate(2024, 1, 1), WORD(30)},        // second 60
        {0, DosTime(12, 0, 0)},                 // date 0 is month 0
    };
    for (const auto& b : bad)
        EXPECT_FALSE(DosDateTimeToFileTime(b.date, b.time, &ft)) << b.date << " " << b.time;
}

TEST(FileTime, DosRoundTrip) {
    FILETIME ft;
    // The last moment the DOS words can hold: the seven-bit year field is full at 127, and 1980 +
    // 127 = 2107.
    ASSERT_TRUE(DosDateTimeToFileTime(DosDate(2107, 12, 31), DosTime(23, 59, 58), &ft));
    WORD d, t;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &d, &t));
    EXPECT_EQ(d, DosDate(2107, 12, 31));
    EXPECT_EQ(t, DosTime(23, 59, 58));
    // 1970 would need a negative year field, so the conversion has to fail.
    const FILETIME before1980 = UnixTimeToFileTime(0);
    EXPECT_FALSE(FileTimeToDosDateTime(&before1980, &d, &t));
}

TEST(FileTime, LocalToUtcFollowsTheZoneRulesOfTheDate) {
    struct Case {
        const char* tz;
        int month;
        int64_t offsetSeconds;  // UTC minus wall clock
    } cases[] = {
        {"UTC", 1, 0},
        {"UTC", 7, 0},
        {"Asia/Tokyo", 1, -9 * 3600},
        {"Asia/Tokyo", 7, -9 * 3600},
        {"America/New_York", 1, 5 * 3600},  // EST
        {"America/New_York", 7, 4 * 3600},  // EDT
        {"Europe/Berlin", 7, -2 * 3600},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.tz);
        FILETIME local, utc, back;
        // One wall-clock time serves all rows. For Tokyo 12:30 local is 03:30 UTC, hence -32400;
        // New York differs by an hour between January and July, so an offset taken from today's
        // date would fail one of its rows.
        ASSERT_TRUE(DosDateTimeToFileTime(DosDate(2023, c.month, 15), DosTime(12, 30, 0), &local));
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
        EXPECT_EQ(UnixOf(utc) - UnixOf(local), c.offsetSeconds) << c.tz << " month " << c.month;
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &back));
        EXPECT_EQ(FileTimeToUInt64(back), FileTimeToUInt64(local)) << c.tz;
    }
}

// One local value is converted under two zones in the same process, so an offset remembered from
// the first call would show in the second. The differences here are local minus UTC, the opposite
// sign to the table above.
TEST(FileTime, ZoneChangeIsSeenAtOnce) {
    FILETIME local, utc;
    ASSERT_TRUE(DosDateTimeToFileTime(DosDate(2023, 7, 1), DosTime(0, 0, 0), &local));
    {
        ScopedTimeZone zone("Asia/Tokyo");
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
        EXPECT_EQ(UnixOf(local) - UnixOf(utc), 9 * 3600);
    }
    {
        ScopedTimeZone zone("America/New_York");
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
        EXPECT_EQ(UnixOf(local) - UnixOf(utc), -4 * 3600);
    }
}

TEST(FileTime, UnixConversionAndComparison) {
    const FILETIME epoch = UnixTimeToFileTime(0);
    // 11644473600 seconds lie between 1601-01-01 and 1970-01-01, at 10000000 ticks of 100 ns each.
    EXPECT_EQ(FileTimeToUInt64(epoch), 116444736000000000ull);
    const FILETIME later = UnixTimeToFileTime(1, 500);
    // The second argument is in nanoseconds: 500 ns make 5 ticks.
    EXPECT_EQ(FileTimeToUInt64(later) - FileTimeToUInt64(epoch), 10000000ull + 5);
    EXPECT_EQ(CompareFileTime(&epoch, &later), -1);
    EXPECT_EQ(CompareFileTime(&later, &epoch), 1);
    EXPECT_EQ(CompareFileTime(&epoch, &epoch), 0);
}

// Archive times are outside input: 64-bit fields of any value convert without overflow, clamped
// to what a FILETIME holds.
TEST(FileTime, ExtremeTimesAreClamped) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(FileTimeToUInt64(UnixTimeToFileTime(kMin)), 0u);
    // The upper clamp is the signed 64-bit maximum, although the unsigned tick count could go on
    // to twice that.
    EXPECT_EQ(FileTimeToUInt64(UnixTimeToFileTime(kMax, 999999999)), uint64_t(kMax));
    EXPECT_EQ(FileTimeToUInt64(UnixTimeToFileTime(-kFileTimeUnixEpochSeconds - 1)), 0u);
    // The values sit at both ends and on either side of the signed limit, where a cast to int64_t
    // would turn negative.
    for (const uint64_t ticks : {uint64_t(0), uint64_t(kMax), uint64_t(kMax) + 1, ~uint64_t(0)}) {
        const FILETIME in = UInt64ToFileTime(ticks);
        // Starts at zero so that the bound below also holds if a conversion refuses the input and
        // leaves it untouched.
        FILETIME out{};
        (void)LocalFileTimeToFileTime(&in, &out);
        (void)FileTimeToLocalFileTime(&in, &out);
        EXPECT_LE(FileTimeToUInt64(out), uint64_t(kMax));
        WORD date = 0, time = 0;
        // Only success above the limit is an error; for the smaller values either answer passes.
        EXPECT_FALSE(FileTimeToDosDateTime(&in, &date, &time) && ticks > uint64_t(kMax));
        (void)FileTimeToUnixTime(in);
    }
}

// Pinning must name the system zone file (so conversions stay what they were with TZ unset) and
// never replace a zone the user chose.
TEST(FileTime, PinningTheZoneKeepsTheSystemZoneAndAChosenOne) {
    if (access("/etc/localtime", R_OK) != 0) GTEST_SKIP() << "no /etc/localtime on this machine";
    const int64_t summer = 1688169600;  // 2023-07-01 00:00 UTC
    {
        ScopedTimeZone zone("Europe/Berlin");
        PinSystemTimeZone();
        EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
    }
    ScopedTimeZone restore("UTC");
    unsetenv("TZ");
    // Makes the C library read TZ again after the direct unsetenv.
    tzset();
    // Taken before pinning; afterwards there would be no unpinned result to compare with.
    const int64_t unset = UtcSecondsToLocal(summer);
    PinSystemTimeZone();
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    EXPECT_EQ(UtcSecondsToLocal(summer), unset);
}
