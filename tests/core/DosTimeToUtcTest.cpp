#include <arckit/core/D2Utils.h>
#include <arckit/core/DosTimeToUtc.h>
#include <arckit/platform/FileTime.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "ScopedEnvironment.h"

using namespace arckit;

namespace {

using ScopedTimeZone = testsupport::TScopedTimeZone;

WORD DosDate(int y, int m, int d) { return WORD(((y - 1980) << 9) | (m << 5) | d); }
WORD DosTime(int h, int mi, int s) { return WORD((h << 11) | (mi << 5) | (s / 2)); }

std::tm Fields(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return tm;
}

// glibc's mktime starts from the offset of its last call, so a time the clock passes twice can
// come out either way; each conversion and its reference start from the same call.
void PrimeMktime() {
    std::tm tm = Fields(2024, 1, 15, 12, 0, 0);
    mktime(&tm);
}

int64_t MktimeOf(int y, int mo, int d, int h, int mi, int s) {
    PrimeMktime();
    std::tm tm = Fields(y, mo, d, h, mi, s);
    return int64_t(mktime(&tm));
}

int64_t Converted(TDosTimeToUtc& converter, int y, int mo, int d, int h, int mi, int s) {
    PrimeMktime();
    FILETIME utc{};
    EXPECT_TRUE(converter.Convert(DosDate(y, mo, d), DosTime(h, mi, s), utc));
    return FileTimeToUnixTime(utc);
}

struct TDay {
    const char* zone;
    int year, month, day;
};

// The days a zone's offset changes: forward and back an hour, half an hour (Lord Howe), a whole
// day (Samoa left out 2011-12-30), and a plain day beside them.
const TDay kChangeDays[] = {
    {"Europe/Berlin", 2024, 3, 31},       {"Europe/Berlin", 2024, 10, 27},
    {"Europe/Berlin", 2024, 6, 2},        {"America/New_York", 2023, 3, 12},
    {"America/New_York", 2023, 11, 5},    {"Australia/Lord_Howe", 2024, 4, 7},
    {"Australia/Lord_Howe", 2024, 10, 6}, {"Pacific/Apia", 2011, 12, 30},
    {"Asia/Tokyo", 2024, 5, 6},
};

}  // namespace

// Every wall-clock time of the day before, the day itself and the day after, at the hour's first
// and last DOS second and every ten minutes between, in the order a listing meets them and then
// again from what was kept: each what mktime gives.
TEST(DosTimeToUtc, GivesWhatMktimeGivesAcrossOffsetChanges) {
    for (const TDay& day : kChangeDays) {
        ScopedTimeZone zone(day.zone);
        TDosTimeToUtc converter;
        converter.Refresh();
        for (int pass = 0; pass < 2; ++pass)
            for (int delta = -1; delta <= 1; ++delta)
                for (int h = 0; h < 24; ++h)
                    for (int m = 0; m <= 60; m += 10) {
                        const int minute = m == 60 ? 59 : m;
                        const int second = m == 60 ? 58 : 0;
                        const std::chrono::year_month_day date{
                            std::chrono::sys_days{std::chrono::year{day.year} / day.month / day.day} +
                            std::chrono::days{delta}};
                        const int y = int(date.year()), mo = int(unsigned(date.month())),
                                  d = int(unsigned(date.day()));
                        const int64_t expected = MktimeOf(y, mo, d, h, minute, second);
                        EXPECT_EQ(Converted(converter, y, mo, d, h, minute, second), expected)
                            << day.zone << " " << y << "-" << mo << "-" << d << " " << h << ":" << minute
                            << ":" << second << " pass " << pass;
                    }
    }
}

TEST(DosTimeToUtc, HourBoundariesOfADaylightSavingChange) {
    ScopedTimeZone zone("Europe/Berlin");
    TDosTimeToUtc converter;
    converter.Refresh();
    struct Case {
        int month, day, hour, minute, second;
        int64_t utc;
    } cases[] = {
        {3, 31, 1, 59, 58, 1711846798},  // 00:59:58 UTC, still CET
        {3, 31, 3, 0, 0, 1711846800},    // 01:00:00 UTC, CEST from here
        {3, 31, 3, 59, 58, 1711850398},  {3, 31, 4, 0, 0, 1711850400},
        {10, 27, 1, 59, 58, 1729987198},  // 23:59:58 UTC the day before, CEST
        {10, 27, 3, 0, 0, 1729994400},    // 02:00:00 UTC, CET again
        {10, 27, 3, 59, 58, 1729997998},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Converted(converter, 2024, c.month, c.day, c.hour, c.minute, c.second), c.utc)
            << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
}

TEST(DosTimeToUtc, ReadsTheZoneAgainWhenTzChanges) {
    TDosTimeToUtc converter;
    const WORD date = DosDate(2024, 5, 6), time = DosTime(7, 8, 10);
    FILETIME utc{};
    {
        ScopedTimeZone zone("Asia/Tokyo");
        converter.Refresh();
        ASSERT_TRUE(converter.Convert(date, time, utc));
        EXPECT_EQ(FileTimeToUnixTime(utc), 1714946890);  // 2024-05-05 22:08:10 UTC
    }
    ScopedTimeZone zone("Europe/Berlin");
    converter.Refresh();
    ASSERT_TRUE(converter.Convert(date, time, utc));
    EXPECT_EQ(FileTimeToUnixTime(utc), 1714972090);  // 2024-05-06 05:08:10 UTC
}

TEST(DosTimeToUtc, ZeroAndInvalidFieldsAnswerAsBefore) {
    ScopedTimeZone zone("Europe/Berlin");
    TDosTimeToUtc converter;
    FILETIME ft{123, 456};
    EXPECT_TRUE(converter.Convert(0, 0, ft));
    EXPECT_EQ(FileTimeToUInt64(ft), 0u);
    EXPECT_FALSE(converter.Convert(DosDate(2023, 2, 29), 0, ft));
    EXPECT_FALSE(converter.Convert(0, DosTime(12, 0, 0), ft));
    EXPECT_FALSE(DosDateTimeToUtc(DosDate(2024, 1, 1), WORD(24 << 11), ft));
}
