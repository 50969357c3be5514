#include <arckit/controls/MemberNames.h>
#include <arckit/platform/CodePage.h>
#include <gtest/gtest.h>

using namespace arckit;

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(MemberNamesTest, CompareFoldsOnlyAsciiLettersAndPutsPrefixesFirst) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"a/", "a/b", -1},            // prefix first
        {"A_", "a`", -1},             // "_" (0x5F) against "`" (0x60); "a" folded to "A" before comparing
        {"z", "[", -1},               // "Z" (0x5A) before "[" (0x5B): lower case sorts as upper case
        {"\xc3\xa4", "\xc3\x84", 1},  // no folding beyond ASCII: bytes compare unsigned
        {"", "", 0},
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sign(CompareMemberNames(c.a, c.b)), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(Sign(CompareMemberNames(c.b, c.a)), -c.order) << c.b << " / " << c.a;
    }
}

TEST(MemberNamesTest, ExtensionRunsFromTheLastDotUnlessABackslashOrColonFollows) {
    struct Case {
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"readme.txt", ".txt"}, {"docs.old/readme", ".old/readme"},
        {"a.b\\c", ""},         {"c:x.txt", ".txt"},
        {"a.b:c", ""},          {"archive.tar.gz", ".gz"},
        {"README", ""},         {"dir/", ""},
        {".hidden", ".hidden"}, {"name.", "."},
    };
    for (const Case& c : cases) EXPECT_EQ(MemberExtension(c.name), c.extension) << c.name;
}

TEST(MemberNamesTest, Cp932TrailBytesAreNoSeparatorsOrLetters) {
    SetSystemCodePage(TCodePage::cpCp932);
    // "表" is 0x95 0x5C: its trail byte is the code of "\" and must not stop the extension search.
    EXPECT_EQ(MemberExtension("a.\x95\x5C"), ".\x95\x5C");
    EXPECT_EQ(MemberExtension("a.b\\c"), "");
    // "ａ"/"Ａ" differ only in their trail bytes 0x81/0x60; folding those would make them one.
    EXPECT_NE(CaptionCaseKey("\x82\x81"), CaptionCaseKey("\x82\x60"));
    EXPECT_EQ(CaptionCaseKey("Docs"), CaptionCaseKey("DOCS"));
    EXPECT_EQ(DisplayText("\x95\x5C").toStdString(), "表");
    SetSystemCodePage(TCodePage::cpUtf8);
}

TEST(MemberNamesTest, CaptionKeysIgnoreLetterCaseOnly) {
    EXPECT_EQ(CaptionCaseKey("Docs"), CaptionCaseKey("dOCS"));
    EXPECT_EQ(CaptionCaseKey("Ärger"), CaptionCaseKey("ärger"));
    EXPECT_NE(CaptionCaseKey("docs"), CaptionCaseKey("docs2"));
    // Bytes that are no UTF-8 stay apart from each other.
    EXPECT_NE(CaptionCaseKey("\xff"), CaptionCaseKey("\xfe"));
}

TEST(MemberNamesTest, BytesThatAreNoTextAreShownEscaped) {
    EXPECT_EQ(DisplayText("a\xFE").toStdString(), "a\\xFE");
    EXPECT_NE(DisplayText("a\xFE"), DisplayText("a\xFF"));
    EXPECT_EQ(DisplayText("\xE8\xA1\xA8").toStdString(), "\xE8\xA1\xA8");
}

TEST(MemberNamesTest, BaseNameIsTheTextAfterTheLastSlash) {
    EXPECT_EQ(MemberBaseName("a/b/c.txt"), "c.txt");
    EXPECT_EQ(MemberBaseName("c.txt"), "c.txt");
    EXPECT_EQ(MemberBaseName("a\\b.txt"), "a\\b.txt");
}

}  // namespace
