/*
 * Checks the helpers that turn archive member records into list row texts and put rows in order:
 * ratio and time formatting, locale separators, comparison by date and the look-up of a comparison
 * per column. No view or archive is involved; Record builds members from DOS fields and an
 * optional write time, and rows merely point at them. Tests that turn write times into text pin TZ
 * first, because the conversion passes through local time.
 */
#include <arckit/controls/ArcListRows.h>
#include <arckit/platform/FileTime.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "ScopedEnvironment.h"

using namespace arckit;

namespace {

// Packs years since 1980 above bit 9, the month in bits 5 to 8 and the day in bits 0 to 4:
// 2004-03-05 gives 24<<9 | 3<<5 | 5 = 12389. Nothing is range-checked, so tests can build month 13
// or day 0.
WORD DosDate(int year, int month, int day) { return WORD(((year - 1980) << 9) | (month << 5) | day); }
// Seconds are stored halved, so an odd second is lost: 7 becomes 3 and reads back as 6. Minute 60
// still fits the six-bit field, which lets a test build it.
WORD DosTime(int hour, int minute, int second) { return WORD((hour << 11) | (minute << 5) | (second / 2)); }

TEST(ArcListRowsTest, RatioIsTenthsOfAPercentWithoutTrailingZeros) {
    const TListSeparators dot;
    EXPECT_EQ(FormatRatio(523, dot), "52.3%");
    EXPECT_EQ(FormatRatio(500, dot), "50%");
    EXPECT_EQ(FormatRatio(0, dot), "0%");
    EXPECT_EQ(FormatRatio(1, dot), "0.1%");
    // No cap at 100%: the largest WORD gives 6553 whole percent and 5 tenths.
    EXPECT_EQ(FormatRatio(65535, dot), "6553.5%");
    TListSeparators comma;
    comma.decimal = ",";
    EXPECT_EQ(FormatRatio(523, comma), "52,3%");
}

TEST(ArcListRowsTest, TimeIsYearMonthDayHourMinuteSecond) {
    const TListSeparators plain;
    EXPECT_EQ(FormatDosDateTime(DosDate(2004, 3, 5), DosTime(14, 7, 8), plain), "2004/03/05 14:07:08");
    EXPECT_EQ(FormatDosDateTime(DosDate(1980, 1, 1), DosTime(0, 0, 0), plain), "1980/01/01 00:00:00");
    // The latest moment the fields can hold: seven year bits reach 1980 + 127, and 58 is the last
    // even second.
    EXPECT_EQ(FormatDosDateTime(DosDate(2107, 12, 31), DosTime(23, 59, 58), plain), "2107/12/31 23:59:58");
    EXPECT_EQ(FormatDosDateTime(DosDate(2000, 2, 29), 0, plain), "2000/02/29 00:00:00");
    // One field is out of range in each pair. The raw 30 is a seconds field meaning 60 seconds.
    // The first entry spells out std::pair so that the element type can be deduced for the braced
    // ones after it.
    for (const auto& [date, time] : {std::pair{DosDate(2001, 2, 29), DosTime(0, 0, 0)},
                                     {DosDate(2004, 13, 1), 0},
                                     {DosDate(2004, 1, 0), 0},
                                     {DosDate(2004, 1, 1), WORD(DosTime(23, 60, 0))},
                                     {DosDate(2004, 1, 1), WORD(30)}})
        EXPECT_EQ(FormatDosDateTime(date, time, plain), std::nullopt) << date << " " << time;
}

TEST(ArcListRowsTest, SeparatorsComeFromTheLocale) {
    const TListSeparators german = TListSeparators::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.date, ".");
    EXPECT_EQ(german.time, ":");
    EXPECT_EQ(german.decimal, ",");
    // Only the separators follow the locale; the order and the zero padding stay.
    EXPECT_EQ(FormatDosDateTime(DosDate(2004, 3, 5), DosTime(14, 7, 8), german), "2004.03.05 14:07:08");
    const TListSeparators japanese = TListSeparators::FromLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(japanese.date, "/");
    EXPECT_EQ(japanese.decimal, ".");
}

// A record as the binding completes it: the DOS fields, and the write time the DLL answered (or
// none, when the binding made it from the DOS fields).
TArcMemberInfo Record(WORD dosDate, WORD dosTime, std::optional<FILETIME> exact) {
    TArcMemberInfo m{};
    m.Info.wDate = dosDate;
    m.Info.wTime = dosTime;
    FILETIME fromDos{};
    // When a conversion fails, as for month 13, fromDos stays zero, and that stands for a member
    // without any time.
    if (!exact) {
        FILETIME local;
        if (DosDateTimeToFileTime(dosDate, dosTime, &local)) LocalFileTimeToFileTime(&local, &fromDos);
    }
    m.ftLastWriteTime = exact.value_or(fromDos);
    return m;
}

TEST(ArcListRowsTest, TheExactWriteTimeIsShownWhereTheRecordHasIt) {
    const testsupport::TScopedEnv utc("TZ", "UTC0");  // expected texts do not depend on the zone
    const TListSeparators plain;
    struct Case {
        const char* what;
        TArcMemberInfo record;
        std::optional<std::string> shown;
    };
    // Records with zero DOS fields prove that the text comes from the write time alone. FILETIME
    // counts 100-nanosecond steps from 1601, so 10'000'000 is one second into that year.
    const Case cases[] = {
        // DOS time has two-second steps: the field says 05:06:06.
        {"odd second", Record(DosDate(2021, 3, 4), DosTime(5, 6, 6), UnixTimeToFileTime(1614834367)),
         "2021/03/04 05:06:07"},
        {"before 1980", Record(0, 0, UnixTimeToFileTime(170858097)), "1975/06/01 12:34:57"},
        {"far future", Record(0, 0, UnixTimeToFileTime(253402300799)), "9999/12/31 23:59:59"},
        {"first second of 1601", Record(0, 0, UInt64ToFileTime(10'000'000)), "1601/01/01 00:00:01"},
        {"only the DOS fields", Record(DosDate(2004, 3, 5), DosTime(14, 7, 8), std::nullopt),
         "2004/03/05 14:07:08"},
        {"no time at all", Record(DosDate(2004, 13, 5), 0, std::nullopt), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatMemberTime(c.record, plain), c.shown) << c.what;
        // The expected flag is keyed on the label text, so renaming either of these two cases
        // turns its expectation round.
        EXPECT_EQ(HasExactWriteTime(c.record),
                  std::string(c.what) != "only the DOS fields" && std::string(c.what) != "no time at all")
            << c.what;
    }
    // The largest FILETIME: whatever the zone conversion makes of it, the text is a date or nothing.
    const auto extreme = FormatMemberTime(Record(0, 0, UInt64ToFileTime(~uint64_t(0))), plain);
    if (extreme) {
        EXPECT_THAT(*extreme,
                    ::testing::MatchesRegex("[0-9]+/[0-9][0-9]/[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));
    }
}

TEST(ArcListRowsTest, RowsSortByTheExactTimeWhereTheyHaveIt) {
    const testsupport::TScopedEnv utc("TZ", "UTC0");  // expected texts do not depend on the zone
    // even and odd share their DOS fields and differ by one second in the write time, so only the
    // exact time can order them.
    const TArcMemberInfo even = Record(DosDate(2021, 3, 4), DosTime(5, 6, 6), UnixTimeToFileTime(1614834366));
    const TArcMemberInfo odd = Record(DosDate(2021, 3, 4), DosTime(5, 6, 6), UnixTimeToFileTime(1614834367));
    const TArcMemberInfo old = Record(0, 0, UnixTimeToFileTime(170858097));
    const TArcMemberInfo dosOnly = Record(DosDate(1980, 1, 2), 0, std::nullopt);
    const TArcMemberInfo none = Record(DosDate(2004, 13, 5), 0, std::nullopt);
    // The row keeps a pointer to the record, which must outlive it.
    auto row = [](const TArcMemberInfo& m) {
        TArcListRow r;
        r.member = &m;
        return r;
    };
    // In ascending order; each pair is checked both ways round.
    const TArcMemberInfo* ascending[] = {&none, &old, &dosOnly, &even, &odd};
    for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
        // The last argument is the direction: -1 turns the sign of the result round.
        EXPECT_LT(CompareByDate(row(*ascending[i]), row(*ascending[i + 1]), 1), 0) << i;
        EXPECT_GT(CompareByDate(row(*ascending[i + 1]), row(*ascending[i]), 1), 0) << i;
        EXPECT_GT(CompareByDate(row(*ascending[i]), row(*ascending[i + 1]), -1), 0) << i;
    }
}

TEST(ArcListRowsTest, ComparisonsOutsideTheSixColumnsDoNotExist) {
    EXPECT_EQ(RowComparisonOf(-1), nullptr);
    EXPECT_EQ(RowComparisonOf(6), nullptr);
    for (int column = 0; column < 6; ++column) EXPECT_NE(RowComparisonOf(column), nullptr);
}

}  // namespace
