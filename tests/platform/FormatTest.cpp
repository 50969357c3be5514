/*
 * Pins how Format fills directives from a typed argument list: by position, by explicit index, and
 * with width and precision. Bad pairings must throw instead of printing something.
 */
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>

using namespace arckit;

TEST(Format, DirectivesAndPositionalArguments) {
    struct Case {
        const char* format;
        std::string expected;
    } cases[] = {
        {"%0:s を扱うには %1:s が 必要です。", "LHA 形式書庫 を扱うには UNLHA32.DLL が 必要です。"},
        {"%1:s-%0:s", "UNLHA32.DLL-LHA 形式書庫"},
        {"%s/%s", "LHA 形式書庫/UNLHA32.DLL"},
        {"%1:s %s", "UNLHA32.DLL 7"},  // after an index, the next directive takes the following argument
        {"100%%", "100%"},
    };
    for (const auto& c : cases) {
        // The row with "%1:s %s" needs a third argument, since "%s" after index 1 takes index 2.
        const auto got = std::string(c.format) == "%1:s %s"
                             ? Format(c.format, {"x", "UNLHA32.DLL", "7"})
                             : Format(c.format, {"LHA 形式書庫", "UNLHA32.DLL"});
        EXPECT_EQ(got, c.expected) << c.format;
    }
    // Precision pads a number with zeros (5 becomes 005) but cuts a text (xyz becomes xy); hex
    // digits are upper case.
    EXPECT_EQ(Format("%d|%5d|%-4d|%.3d|%x|%u", {-12, 42, 7, 5, 255, 3}), "-12|   42|7   |005|FF|3");
    EXPECT_EQ(Format("[%6s][%-6s][%.2s]", {"ab", "cd", "xyz"}), "[    ab][cd    ][xy]");
}

TEST(Format, MismatchRaisesConvertError) {
    EXPECT_THROW(Format("%d", {"text"}), EConvertError);
    EXPECT_THROW(Format("%s", {5}), EConvertError);
    EXPECT_THROW(Format("%2:s", {"a", "b"}), EConvertError);
    EXPECT_THROW(Format("%s", {}), EConvertError);
}
