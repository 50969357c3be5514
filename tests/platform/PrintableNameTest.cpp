#include <arckit/platform/PrintableName.h>
#include <gtest/gtest.h>

using namespace arckit;

TEST(PrintableName, EscapesWhatATerminalActsOnAndBytesThatAreNoText) {
    struct Case {
        std::string name, shown;
    } cases[] = {
        {"plain/a.txt", "plain/a.txt"},
        {"\xE8\xA1\xA8\xE7\xA4\xBA.txt", "\xE8\xA1\xA8\xE7\xA4\xBA.txt"},  // 表示.txt stays as it is
        {"a\x1b]2;owned\x07"
         "b",
         "a\\033]2;owned\\007b"},
        {"line\nbreak\rback\ttab", "line\\nbreak\\rback\\ttab"},
        {"del\x7f", "del\\177"},
        {"c1\xC2\x9B"
         "2J",
         "c1\\302\\2332J"},  // U+009B, the one-byte CSI
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
        {"a\xFE", "a\\xFE"},
        {"cut\xE8\xA1", "cut\\xE8\\xA1"},
        {"over\xC0\xAE", "over\\xC0\\xAE"},  // an overlong "."
        {"back\\slash", "back\\\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableName(c.name), c.shown) << c.shown;
}

TEST(PrintableName, DifferentNamesStayDifferent) {
    // The raw byte and the text that shows it must not look alike.
    EXPECT_NE(PrintableName("a\xFE"), PrintableName("a\\xFE"));
    EXPECT_NE(PrintableName("a\x1b"), PrintableName("a\\033"));
}

// Messages name members already shown by PrintableName: their "\\" stays single, the rest as above.
TEST(PrintableText, KeepsBackslashesAndEscapesTheRest) {
    EXPECT_EQ(PrintableText("not added: back\\\\slash.txt"), "not added: back\\\\slash.txt");
    EXPECT_EQ(PrintableText("a\x1b[2Jb\n\xff"), "a\\033[2Jb\\n\\xFF");
}
