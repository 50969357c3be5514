// The listing's hand-made fields must print what printf, strftime and PrintableName print: the
// arctool listings are compared byte for byte by scripts and by the program tests.
#include <arckit/platform/FileTime.h>
#include <arckit/platform/PrintableName.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "ListingText.h"

using namespace arckit;
using namespace arckit::arctool;

namespace {

std::string StrftimeText(int64_t seconds, bool utc) {
    const time_t t = time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, utc ? "%Y-%m-%dT%H:%M:%SZ" : "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

TEST(ListingText, TimeAsStrftimePrintsIt) {
    // The ends of what a FILETIME holds, both sides of 1970, leap days and the ends of a day.
    const int64_t cases[] = {
        -11644473600,  // 1601-01-01 00:00:00
        -1,            // 1969-12-31 23:59:59
        0,             // 1970-01-01
        951782400,     // 2000-02-29
        951868799,     // 2000-02-29 23:59:59
        4107542400,    // 2100-03-01 (2100 has no leap day)
        253402300799,  // 9999-12-31 23:59:59
        253402300800,  // 10000-01-01: five digits, as strftime
        910692730085,  // 30828-09-14 02:48:05, the largest FILETIME
        1767225600 + 3723,
    };
    for (const int64_t seconds : cases)
        for (const bool utc : {false, true}) {
            std::string text = "x";
            AppendTime(text, seconds, utc);
            EXPECT_EQ(text, "x" + StrftimeText(seconds, utc)) << seconds;
        }
}

TEST(ListingText, RightAlignedAsPrintfPrintsIt) {
    const uint64_t cases[] = {0, 7, 999999999999, 1000000000000, std::numeric_limits<uint64_t>::max()};
    for (const uint64_t value : cases)
        for (const size_t width : {size_t{3}, size_t{12}}) {
            char expected[32];
            std::snprintf(expected, sizeof expected, "%*" PRIu64, int(width), value);
            std::string text;
            AppendRightAligned(text, value, width);
            EXPECT_EQ(text, expected) << value;
        }
}

TEST(ListingText, NamesAsPrintableNameShowsThem) {
    const std::string cases[] = {"d000/f00001.txt",
                                 "",
                                 "a\\b",
                                 "tab\there",
                                 "esc\x1b[2J",
                                 "del\x7f",
                                 "caf\xc3\xa9",
                                 "c1\xc2\x85",
                                 "bad\xff",
                                 "~ !#$%&'()*+,-./:;<=>?@[]^_`{|}"};
    for (const std::string& name : cases) {
        std::string text = "> ";
        AppendPrintableName(text, name);
        EXPECT_EQ(text, "> " + PrintableName(name)) << name;
    }
}

// The kept offset must follow the zone across its changes, in a run of times going both ways.
TEST(ListingText, LocalTimesAsTheZoneGivesThem) {
    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // summer time from 2026-03-29 01:00 UTC
    const int64_t change = 1774746000;
    const int64_t cases[] = {
        change - 1,   change, change + 1, change - 1800, change - 1, change + 3600 * 24 * 200,
        -11644473600, 0,      change,     1800 * 3 - 1,  1800 * 3};
    LocalTimeMemo memo;
    for (const int64_t seconds : cases)
        EXPECT_EQ(memo.ToLocal(seconds), UtcSecondsToLocal(seconds)) << seconds;
    EXPECT_EQ(memo.ToLocal(change) - change, 7200);
    EXPECT_EQ(memo.ToLocal(change - 1) - (change - 1), 3600);
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
}

}  // namespace
