#include <arckit/platform/CodePage.h>
#include <gtest/gtest.h>

using namespace arckit;

namespace {
// "表" in CP932 is 0x95 0x5C: its trail byte is the code of the backslash.
const std::string kHyouCp932 = "\x95\x5C";
}  // namespace

TEST(CodePage, Cp932TrailByteIsNeverABackslash) {
    EXPECT_FALSE(EndsWithChar("dir" + kHyouCp932, '\\', TCodePage::cpCp932));
    EXPECT_TRUE(EndsWithChar("dir" + kHyouCp932 + "\\", '\\', TCodePage::cpCp932));
    EXPECT_TRUE(EndsWithChar("dir\\", '\\', TCodePage::cpCp932));
    EXPECT_FALSE(EndsWithChar("", '\\', TCodePage::cpCp932));
    // Read as single bytes the same string does end in a backslash.
    EXPECT_TRUE(EndsWithChar("dir" + kHyouCp932, '\\', TCodePage::cpUtf8));
    EXPECT_EQ(LastCharStart("a" + kHyouCp932, TCodePage::cpCp932), 1u);
}

TEST(CodePage, LeadByteRanges) {
    for (int b = 0; b < 256; ++b) {
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b), TCodePage::cpCp932), lead) << b;
        EXPECT_FALSE(IsLeadByte(static_cast<unsigned char>(b), TCodePage::cpUtf8));
    }
}

TEST(CodePage, SubstringSearchStaysOnCharacterBoundaries) {
    // ";" is never a trail byte, but "\\" is: a search for "\\#" must not match inside 表#.
    const std::string name = "a" + kHyouCp932 + "#b\\#c";
    EXPECT_EQ(AnsiPos("\\#", name, TCodePage::cpCp932), 5u);
    EXPECT_EQ(AnsiPos("\\#", name, TCodePage::cpUtf8), 2u);
    EXPECT_EQ(AnsiPos(";#", "doc.txt;#info"), 7u);
    EXPECT_EQ(AnsiPos(";#", "doc.txt"), std::string::npos);
    // In UTF-8 the bytes of a multi-byte character are not split either.
    EXPECT_EQ(AnsiPos("\xA1", "\xE3\x81\xA1", TCodePage::cpUtf8), std::string::npos);
}

TEST(CodePage, Utf8LastCharacter) {
    const std::string s = "x\xE8\xA1\xA8";  // x表
    EXPECT_EQ(LastCharStart(s, TCodePage::cpUtf8), 1u);
    EXPECT_EQ(CharByteLength(s, 1, TCodePage::cpUtf8), 3u);
    EXPECT_EQ(CharByteLength("\xE8\xA1", 0, TCodePage::cpUtf8), 1u);  // truncated sequence
}

TEST(CodePage, ConvertsShiftJisNames) {
    const std::string sjis = "\x95\x5C\x8E\xA6.txt";  // 表示.txt
    EXPECT_EQ(ConvertCharset(sjis, "CP932", "UTF-8"), "\xE8\xA1\xA8\xE7\xA4\xBA.txt");
    EXPECT_EQ(ConvertCharset("\xE8\xA1\xA8\xE7\xA4\xBA.txt", "UTF-8", "CP932"), sjis);
    EXPECT_EQ(ConvertCharset("a\xFF"
                             "b",
                             "UTF-8", "CP932"),
              "a?b");
    EXPECT_TRUE(IsValidUtf8("\xE8\xA1\xA8"));
    EXPECT_FALSE(IsValidUtf8(sjis));
}

// A name that is not UTF-8 is converted only when the whole of it reads in the charset and converts
// back to the same bytes; any other name keeps its stored bytes (two names must never merge).
TEST(CodePage, LegacyNamesConvertOnlyWhenTheyRoundTrip) {
    struct Case {
        const char* what;
        std::string raw;
        const char* charset;
        std::string expected;
    } cases[] = {
        {"Shift-JIS", "\x95\x5C\x8E\xA6.txt", "CP932", "\xE8\xA1\xA8\xE7\xA4\xBA.txt"},
        {"half-width katakana", "\xC3\xBD\xC4", "CP932", "\xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84"},
        {"stray byte", "a\xFE", "CP932", "a\xFE"},
        {"other stray byte", "a\xFF", "CP932", "a\xFF"},
        // 0x80 is no CP932 character: the "b" must not be eaten as the trail byte of 0x83.
        {"no character at 0x80",
         "hi\x80\x81\x82\x83"
         "bye",
         "CP932",
         "hi\x80\x81\x82\x83"
         "bye"},
        {"lead byte at the end", "caf\xE9", "CP932", "caf\xE9"},
        {"no charset assumed", "\x95\x5C\x8E\xA6.txt", nullptr, "\x95\x5C\x8E\xA6.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(LegacyNameToUtf8(c.raw, c.charset), c.expected) << c.what;
    EXPECT_NE(LegacyNameToUtf8("a\xFE", "CP932"), LegacyNameToUtf8("a\xFF", "CP932"));
}

TEST(CodePage, ExactConversionRefusesWhatDoesNotComeBack) {
    EXPECT_EQ(ConvertCharsetExactly("\x82\xA0", "CP932", "UTF-8"),
              std::optional<std::string>("\xE3\x81\x82"));
    EXPECT_FALSE(ConvertCharsetExactly("a\x80", "CP932", "UTF-8"));
    EXPECT_FALSE(ConvertCharsetExactly("\x82", "CP932", "UTF-8"));  // cut in a character
    EXPECT_EQ(ConvertCharsetExactly("", "CP932", "UTF-8"), std::optional<std::string>(""));
}
