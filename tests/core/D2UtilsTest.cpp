#include <arckit/core/D2Utils.h>
#include <arckit/platform/CodePage.h>
#include <arckit/platform/FileTime.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace arckit;

TEST(DosDateTimeToUtc, ZeroDateAndTimeGiveZeroFileTime) {
    // Non-zero start values prove that the zeros are written.
    FILETIME ft{123, 456};
    EXPECT_TRUE(DosDateTimeToUtc(0, 0, ft));
    EXPECT_EQ(ft.dwLowDateTime, 0u);
    EXPECT_EQ(ft.dwHighDateTime, 0u);
}

TEST(DosDateTimeToUtc, DateZeroWithATimeFailsInTheConversion) {
    FILETIME ft{};
    // Noon with date 0: month and day are 0, so there is no valid date to convert.
    EXPECT_FALSE(DosDateTimeToUtc(0, WORD(12 << 11), ft));
}

TEST(DosDateTimeToUtc, ConvertsLocalToUtc) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    // The date counts years from 1980, so 44 is 2024; seconds are stored halved, so 5 is 10.
    FILETIME ft{};
    // 2024-05-06 07:08:10 in Tokyo is 2024-05-05 22:08:10 UTC.
    ASSERT_TRUE(DosDateTimeToUtc(WORD((44 << 9) | (5 << 5) | 6), WORD((7 << 11) | (8 << 5) | 5), ft));
    EXPECT_EQ(FileTimeToUnixTime(ft), 1714946890);
    // An unset TZ is not the same as an empty one, so it is removed rather than set to "".
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(JoinPath, UsesTheHostDelimiterOnce) {
    struct Case {
        std::string dir, file, expected;
    } cases[] = {
        {"", "a.dat", "a.dat"},
        {"/x", "a.dat", "/x/a.dat"},
        {"/x/", "a.dat", "/x/a.dat"},
        {"C:\\x", "a.dat", "C:\\x/a.dat"},  // "\" is no delimiter on this host
        {"/dir/\x95\x5C", "a.dat", "/dir/\x95\x5C/a.dat"},
    };
    for (const auto& c : cases) EXPECT_EQ(JoinPath(c.dir, c.file), c.expected) << c.dir;
}

TEST(JoinPath, DoubleByteLastCharacterIsWhole) {
    // With CP932 as the system code page, a trail byte never counts as a delimiter.
    SetSystemCodePage(TCodePage::cpCp932);
    EXPECT_EQ(JoinPath("/d\x95\x5C", "a"), "/d\x95\x5C/a");
    EXPECT_EQ(JoinPath("/d/", "a"), "/d/a");
    SetSystemCodePage(TCodePage::cpUtf8);
}
