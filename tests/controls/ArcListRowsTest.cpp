#include "ArcListRows.h"

#include <gtest/gtest.h>

namespace {

WORD DosDate(int year, int month, int day) { return WORD(((year - 1980) << 9) | (month << 5) | day); }
WORD DosTime(int hour, int minute, int second) { return WORD((hour << 11) | (minute << 5) | (second / 2)); }

TEST(ArcListRowsTest, RatioIsTenthsOfAPercentWithoutTrailingZeros) {
    const TListSeparators dot;
    EXPECT_EQ(FormatRatio(523, dot), "52.3%");
    EXPECT_EQ(FormatRatio(500, dot), "50%");
    EXPECT_EQ(FormatRatio(0, dot), "0%");
    EXPECT_EQ(FormatRatio(1, dot), "0.1%");
    EXPECT_EQ(FormatRatio(65535, dot), "6553.5%");
    TListSeparators comma;
    comma.decimal = ",";
    EXPECT_EQ(FormatRatio(523, comma), "52,3%");
}

TEST(ArcListRowsTest, TimeIsYearMonthDayHourMinuteSecond) {
    const TListSeparators plain;
    EXPECT_EQ(FormatDosDateTime(DosDate(2004, 3, 5), DosTime(14, 7, 8), plain), "2004/03/05 14:07:08");
    EXPECT_EQ(FormatDosDateTime(DosDate(1980, 1, 1), DosTime(0, 0, 0), plain), "1980/01/01 00:00:00");
    EXPECT_EQ(FormatDosDateTime(DosDate(2107, 12, 31), DosTime(23, 59, 58), plain), "2107/12/31 23:59:58");
    EXPECT_EQ(FormatDosDateTime(DosDate(2000, 2, 29), 0, plain), "2000/02/29 00:00:00");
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
    EXPECT_EQ(FormatDosDateTime(DosDate(2004, 3, 5), DosTime(14, 7, 8), german), "2004.03.05 14:07:08");
    const TListSeparators japanese = TListSeparators::FromLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(japanese.date, "/");
    EXPECT_EQ(japanese.decimal, ".");
}

TEST(ArcListRowsTest, ComparisonsOutsideTheSixColumnsDoNotExist) {
    EXPECT_EQ(RowComparisonOf(-1), nullptr);
    EXPECT_EQ(RowComparisonOf(6), nullptr);
    for (int column = 0; column < 6; ++column) EXPECT_NE(RowComparisonOf(column), nullptr);
}

}  // namespace
