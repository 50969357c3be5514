/*
 * Tests the option set that drivers read: its defaults, what Reset and Assign touch, and how it
 * travels through form text. A property table with member pointers lets one helper check the
 * integer and string options without naming them. The jx list belongs to its option set, so
 * copying and loading must refill that list in place instead of replacing it. The last test feeds
 * malformed form text to the reader.
 */
#include <arckit/core/ArchiverOptions.h>
#include <arckit/core/ArchiverOptionsTable.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FormFile.h>
#include <gtest/gtest.h>

using namespace arckit;

namespace {

// The two stream settings are parameters because Reset leaves them alone, while a new set starts
// with ";#" and true.
void ExpectFreshValues(const TArchiverOptions& o, const std::string& separator, bool includeStreams) {
    // Counted so that a row missing from the table, or listed under the wrong kind, fails even
    // when the visited values are right.
    int smallInts = 0, strings = 0;
    for (const auto& p : OptionProperties()) {
        if (p.kind == TOptionProperty::Kind::SmallInt) {
            ++smallInts;
            // The row holds a pointer to member, which picks the field out of the set under test;
            // -1 stands for not set.
            EXPECT_EQ(o.*p.smallInt, -1) << p.name;
        }
        // find_first_of gives 0 just when the first character is U or R: "UserOptions" is skipped,
        // while "gr" gives npos and is checked. The skipped strings do not start as UnsetString,
        // so they are compared by name below.
        if (p.kind == TOptionProperty::Kind::String && std::string(p.name).find_first_of("UR") != 0 &&
            std::string(p.name) != "StreamSeparator") {
            ++strings;
            EXPECT_EQ(o.*p.string, UnsetString) << p.name;
        }
    }
    EXPECT_EQ(smallInts, kSmallIntegerOptionCount);
    EXPECT_EQ(strings, kStringOptionCount);
    EXPECT_EQ(o.jx().Count(), 0);
    EXPECT_EQ(o.UserOptions, "");
    EXPECT_EQ(o.UserFileList, "");
    EXPECT_EQ(o.ResFileName, "");
    EXPECT_EQ(o.PackFilter, TPackFilter::pfComponent);
    EXPECT_EQ(o.ResFileUsage,
              (TResFileUsage{TResFileUse::ruOnPack, TResFileUse::ruOnUnpack, TResFileUse::ruOnRemoveItem}));
    EXPECT_EQ(o.IncludeExtraStreams, includeStreams);
    EXPECT_EQ(o.StreamSeparator, separator);
}

// A component-like holder, as the archive file component publishes its option set.
struct Holder : IStreamable {
    TArchiverOptions options;
    // Published as a nested object, which gives the properties their "Options." prefix in the form
    // text.
    void DefineProperties(TFiler& filer) override { filer.Object("Options", options); }
};

}  // namespace

TEST(TArchiverOptions, TableHoldsTheEightyPropertiesInDeclarationOrder) {
    const auto& t = OptionProperties();
    // ASSERT, because the indexing below would run past the end of a shorter table.
    ASSERT_EQ(t.size(), 80u);
    EXPECT_STREQ(t[0].name, "a");
    EXPECT_STREQ(t[15].name, "w");
    EXPECT_STREQ(t[43].name, "jx");
    EXPECT_STREQ(t[44].name, "jyc");
    EXPECT_STREQ(t[72].name, "gyx");
    EXPECT_STREQ(t[79].name, "StreamSeparator");
    EXPECT_EQ(UnsetString, std::string(1, '\0'));
}

TEST(TArchiverOptions, NewSetHasItsDefaults) { ExpectFreshValues(TArchiverOptions(), ";#", true); }

TEST(TArchiverOptions, ResetKeepsStreamSettings) {
    TArchiverOptions o;
    o.x = 0;
    o.jso = 1;
    o.w = "/work";
    o.jx().Add("*.bak");
    o.UserOptions = "-q";
    o.ResFileName = "/tmp/r";
    o.PackFilter = TPackFilter::pfArchiver;
    o.ResFileUsage = {TResFileUse::ruOnUpdate};
    o.StreamSeparator = "|";
    o.IncludeExtraStreams = false;
    o.Reset();
    ExpectFreshValues(o, "|", false);
}

TEST(TArchiverOptions, AssignCopiesEverythingIntoTheTargetsOwnList) {
    TArchiverOptions source, target;
    source.jx().Add("*.bak");
    source.jx().Add("*.tmp");
    // Five entries against the source's two, so that leftovers would show if the list were not
    // emptied before copying.
    for (const char* p : {"1", "2", "3", "4", "5"}) target.jx().Add(p);
    source.x = 0;
    source.gyx = 9;
    source.jo = "";
    source.gyw = "w";
    source.UserFileList = "u";
    source.PackFilter = TPackFilter::pfArchiver;
    source.ResFileUsage = {TResFileUse::ruOnUpdate};
    source.IncludeExtraStreams = false;
    source.StreamSeparator = "|";
    // Remembered to prove that Assign keeps the list object, so a reference taken from jx()
    // earlier stays valid.
    TStringList* targetList = &target.jx();
    target.Assign(&source);
    EXPECT_EQ(&target.jx(), targetList);
    EXPECT_EQ(target.jx().ToVector(), (std::vector<std::string>{"*.bak", "*.tmp"}));
    EXPECT_EQ(target.x, 0);
    EXPECT_EQ(target.gyx, 9);
    EXPECT_EQ(target.jo, "");
    EXPECT_EQ(target.gyw, "w");
    EXPECT_EQ(target.UserFileList, "u");
    EXPECT_EQ(target.PackFilter, TPackFilter::pfArchiver);
    EXPECT_EQ(target.ResFileUsage, TResFileUsage{TResFileUse::ruOnUpdate});
    EXPECT_FALSE(target.IncludeExtraStreams);
    EXPECT_EQ(target.StreamSeparator, "|");
}

TEST(TArchiverOptions, AssigningToAnotherClassFailsAndChangesNothing) {
    TArchiverOptions options;
    options.x = 3;
    TStringList list;
    list.Add("keep");
    try {
        list.Assign(&options);
        FAIL();
    } catch (const EConvertError& e) {
        // The source's class is named first, then the target's.
        EXPECT_EQ(e.Message, "Cannot assign a TArchiverOptions to a TStringList");
    }
    EXPECT_EQ(list.ToVector(), std::vector<std::string>{"keep"});
    EXPECT_THROW(options.Assign(&list), EConvertError);
    EXPECT_EQ(options.x, 3);
}

TEST(TArchiverOptions, FormFileWritesJycAlwaysAndLeavesOutUnsetSmallIntegers) {
    Holder h;
    h.options.x = 0;
    h.options.jx().Add("*.bak");
    h.options.jx().Add("it's");
    const std::string text = WriteFormText("ArchiveFile1", "TArchiveFile", h);
    // The line break is part of the search, so that a longer number starting with -1 would not
    // pass. The option a is at -1 too, yet leaves no line.
    EXPECT_NE(text.find("  Options.jyc = -1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Options.x = 0\n"), std::string::npos);
    EXPECT_EQ(text.find("Options.a ="), std::string::npos);
    EXPECT_EQ(text.find("Options.IncludeExtraStreams"), std::string::npos);  // at its default
    EXPECT_EQ(text.find("Options.w ="), std::string::npos);  // unset strings are at their default
    // Written even though it still holds the value of a new set, unlike IncludeExtraStreams above.
    EXPECT_NE(text.find("  Options.StreamSeparator = ';#'\n"), std::string::npos);
    EXPECT_NE(text.find("  Options.ResFileUsage = [ruOnPack, ruOnUnpack, ruOnRemoveItem]\n"),
              std::string::npos);
    // One quoted string per line, with the closing parenthesis right after the last. A quote
    // inside a string is doubled, so it's becomes 'it''s'.
    EXPECT_NE(text.find("  Options.jx.Strings = (\n    '*.bak'\n    'it''s')\n"), std::string::npos) << text;
}

TEST(TArchiverOptions, FormFileRoundTripReadsJxIntoTheExistingList) {
    Holder source;
    source.options.x = 0;
    source.options.jso = 1;
    source.options.jo = "";
    // Joined from parts because a single literal would be cut at the NUL when converted to a
    // string. Both the NUL and the quote have to survive the trip.
    source.options.gr = std::string("a") + '\0' + "b'c";
    source.options.jx().Add("*.bak");
    source.options.IncludeExtraStreams = false;
    source.options.PackFilter = TPackFilter::pfArchiver;
    // Left empty so that reading has to clear the three uses a new target starts with, not add to
    // them.
    source.options.ResFileUsage = {};
    source.options.UserOptions = "-q 表";
    const std::string text = WriteFormText("A", "TArchiveFile", source);

    Holder target;
    target.options.jx().Add("old");
    TStringList* list = &target.options.jx();
    EXPECT_EQ(ReadFormText(text, target), "A");
    EXPECT_EQ(&target.options.jx(), list);
    EXPECT_EQ(target.options.jx().ToVector(), std::vector<std::string>{"*.bak"});
    EXPECT_EQ(target.options.x, 0);
    EXPECT_EQ(target.options.jso, 1);
    EXPECT_EQ(target.options.a, -1);
    EXPECT_EQ(target.options.jo, "");  // an empty string is a set value and survives
    EXPECT_EQ(target.options.gr, source.options.gr);
    EXPECT_FALSE(target.options.IncludeExtraStreams);
    EXPECT_EQ(target.options.PackFilter, TPackFilter::pfArchiver);
    EXPECT_TRUE(target.options.ResFileUsage.Empty());
    EXPECT_EQ(target.options.UserOptions, "-q 表");
    // Writing the loaded set again must give identical text, which also covers written properties
    // not compared above.
    EXPECT_EQ(WriteFormText("A", "TArchiveFile", target), text);
}

TEST(FormFile, BrokenTextIsRefused) {
    Holder h;
    // In order: no text, no object header, a missing end, a missing equals sign, a word where an
    // integer belongs, and an unknown enumeration name.
    for (const char* text :
         {"", "garbage", "object A: T\n  Options.x = 1\n", "object A: T\n  Options.x 1\nend\n",
          "object A: T\n  Options.x = abc\nend\n", "object A: T\n  Options.PackFilter = pfNo\nend\n"})
        EXPECT_THROW(ReadFormText(text, h), EFormFileError) << text;
}
