#include <gtest/gtest.h>

#include <cstring>

#include "OutputText.h"

TEST(OutputText, CutsOnACharacterBoundaryAndAlwaysTerminates) {
    arc::TOutputText text;
    text.Line("日本");  // 6 bytes + LF
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    text.CopyTo(buffer, 5);  // room for 4 bytes: one whole character only
    EXPECT_STREQ(buffer, "日");
    EXPECT_EQ(buffer[5], 'X');
    text.CopyTo(buffer, 1);
    EXPECT_STREQ(buffer, "");
    text.CopyTo(nullptr, 0);  // nothing to write to, nothing written
    text.CopyTo(buffer, 8);
    EXPECT_STREQ(buffer, "日本\n");
}

TEST(OutputText, FieldsOfRecordsAreCutTheSameWay) {
    char field[4];
    arc::CopyField("aé", field, 3);  // "a" + the two bytes of é would need 4
    EXPECT_STREQ(field, "a");
    arc::CopyField("abc", field, sizeof field);
    EXPECT_STREQ(field, "abc");
}
