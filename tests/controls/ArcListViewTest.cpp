#include <arckit/abi/ResultCodes.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/platform/FileTime.h>

#include <QHeaderView>
#include <map>

#include "ScopedEnvironment.h"
#include "ViewFixture.h"

using namespace arckit;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

class ListViewTest : public ViewTest {
protected:
    // Loaded, with the list showing the path.
    void Show(const std::string& path, bool showFolder = true) {
        // Loading selects a node and fills the list for it, so the path has to be set after Load
        // or it would be replaced.
        list->SetShowFolder(showFolder);
        Load();
        list->ShowPath(path);
    }
    void ClickColumn(int column) { emit list->header()->sectionClicked(column); }
    // The casts keep only the low 32 bits, 5000000000 becoming 705032704, so a row made from the
    // 32-bit fields would show a wrong size.
    static DoubleMember Sized(const std::string& name, uint64_t size, uint64_t packed) {
        DoubleMember m = ArchiverDouble::Member(name, DWORD(size), DWORD(packed));
        m.hasEx = 1;
        m.size64 = size;
        m.packed64 = packed;
        return m;
    }
    static DoubleMember Dated(const std::string& name, WORD dosDate, WORD dosTime) {
        DoubleMember m = ArchiverDouble::Member(name);
        m.dosDate = dosDate;
        m.dosTime = dosTime;
        return m;
    }
};

// The docs/ entry gives no row, equal names from two folders give two, and a backslash stays part
// of the name.
TEST_F(ListViewTest, ArchivePathListsEveryFileByItsBareName) {
    AddAll({"docs/readme.txt", "docs/", "img/readme.txt", "top.txt", "a\\b.txt"});
    Show("data.lzh/");  // folder rows play no part here
    EXPECT_THAT(Rows(), ElementsAre("readme.txt", "readme.txt", "top.txt", "a\\b.txt"));
    EXPECT_EQ(tree->GetSelectedPath(), "data.lzh/");
}

TEST_F(ListViewTest, RootListsTopLevelFilesAndFirstLevelFolders) {
    // No separate entry for "a": its folder row comes from the member below it.
    AddAll({"a/b/c.txt", "x.txt", "docs/", "docs/1.txt", "a/2.txt", "a\\b.txt"});
    Show("Root/");
    EXPECT_THAT(Rows(), ElementsAre("a/", "docs/", "x.txt", "a\\b.txt"));
    EXPECT_EQ(tree->GetSelectedPath(), "Root/");

    list->ShowPath("Root/a/");
    EXPECT_THAT(Rows(), ElementsAre("b/", "2.txt"));
    EXPECT_EQ(tree->GetSelectedPath(), "Root/a/");

    // The folder's own entry gives no row.
    list->ShowPath("Root/docs/");
    EXPECT_THAT(Rows(), ElementsAre("1.txt"));
}

TEST_F(ListViewTest, WithoutFolderRowsOnlyTheFolderFilesShow) {
    AddAll({"a/b/c.txt", "x.txt", "a/2.txt"});
    Show("Root/", false);
    EXPECT_THAT(Rows(), ElementsAre("x.txt"));
    list->ShowPath("Root/a/");
    EXPECT_THAT(Rows(), ElementsAre("2.txt"));
}

// The look for an existing row ignores case: Docs is there when docs/1.txt asks for a folder row,
// so none is made.
TEST_F(ListViewTest, FileNamedLikeAFolderKeepsTheFolderRowOut) {
    // The file comes first, so its row is there when the folder's members are checked.
    AddAll({"Docs", "docs/1.txt", "docs/2.txt", "other/1.txt"});
    Show("Root/");
    EXPECT_THAT(Rows(), ElementsAre("other/", "Docs"));
}

// The look for an equal name happens only when a folder row is due, so a file that comes later
// still gets its row.
TEST_F(ListViewTest, FolderAheadOfTheFileGivesBothRows) {
    AddAll({"docs/1.txt", "Docs"});
    Show("Root/");
    EXPECT_THAT(Rows(), ElementsAre("docs/", "Docs"));
}

// Unlike the check for an existing row, matching members to the path is exact, so docs/1.txt stays
// out.
TEST_F(ListViewTest, FolderPrefixIsCaseSensitive) {
    AddAll({"docs/1.txt", "Docs/2.txt"});
    Show("Root/Docs/");
    EXPECT_THAT(Rows(), ElementsAre("2.txt"));
}

TEST_F(ListViewTest, PathsOutsideTheArchiveGiveNoRows) {
    Add("a.txt");
    // An empty path, the wrong case, another archive's name and a missing final slash. Each Show
    // loads again and so fills the list first, which makes zero rows the work of the path.
    for (const std::string path : {"", "root/", "other.lzh/", "data.lzh"}) {
        Show(path);
        EXPECT_EQ(list->RowCount(), 0) << path;
        // No node has the path, so the tree's selection is cleared, which empties the list again.
        EXPECT_EQ(tree->currentItem(), nullptr) << path;
        EXPECT_EQ(list->CurrentPath(), "") << path;
    }
}

TEST_F(ListViewTest, FileRowsCarryTheirMemberAndFolderRowsNone) {
    AddAll({"a/1.txt", "x.dat"});
    Show("Root/");
    ASSERT_THAT(Rows(), ElementsAre("a/", "x.dat"));
    EXPECT_EQ(list->Row(0).member, nullptr);
    EXPECT_EQ(list->Row(0).imageIndex, GetFolderIconIndex());
    EXPECT_THAT(list->Row(0).subItems, ElementsAre("", "", "", "", ""));
    ASSERT_EQ(list->Members().size(), 2u);
    // Points into the list's own members, not at a copy, so a row's pointer is not to be kept past
    // the next load.
    EXPECT_EQ(list->Row(1).member, &list->Members()[1]);
    EXPECT_EQ(list->Row(1).imageIndex, TShellIcons::Instance().ExtensionType(".dat").iconIndex);
}

TEST_F(ListViewTest, TypeNameComesFromTheExtensionUpToTheLastDot) {
    AddAll({"docs.old/readme", "a.b\\c", "archive.tar.gz", "README"});
    Show("data.lzh/");
    const auto typeOf = [](const std::string& extension) {
        return TShellIcons::Instance().ExtensionType(extension).typeName;
    };
    // The last dot is looked for in the whole path, so docs.old/readme yields .old/readme. A
    // backslash after the last dot means no extension, so a.b\c has the same type as README.
    EXPECT_THAT(ColumnTexts(1), ElementsAre(typeOf(""), typeOf(""), typeOf(".gz"), typeOf(".old/readme")));
    EXPECT_NE(typeOf(".old/readme"), typeOf(""));
}

TEST_F(ListViewTest, TypeLookupRunsOncePerExtension) {
    for (int i = 0; i < 500; ++i) Add("dir/file" + std::to_string(i) + (i % 2 ? ".txt" : ".c"));
    Show("data.lzh/");
    list->ShowPath("Root/dir/");
    ASSERT_EQ(list->RowCount(), 500);
    // One look-up for the archive node and one per extension, however many rows and fills.
    EXPECT_THAT(typeLookups, ::testing::UnorderedElementsAre("data.lzh", "file.txt", "file.c"));
}

TEST_F(ListViewTest, SizesAndRatioAreShownFromTheFullRecord) {
    Add(Sized("half.bin", 1000, 523));  // ratio 523 from the double's member helper
    Add(Sized("big.bin", 2147483648ull, 2147483648ull));
    Add(Sized("max32.bin", 4294967295ull, 0));
    Add(Sized("huge.bin", 5000000000ull, 4294967296ull + 7));
    Show("Root/");
    ClickColumn(0);  // by name
    EXPECT_THAT(ColumnTexts(0), ElementsAre("big.bin", "half.bin", "huge.bin", "max32.bin"));
    EXPECT_THAT(ColumnTexts(2), ElementsAre("2147483648", "1000", "5000000000", "4294967295"));
    EXPECT_THAT(ColumnTexts(3), ElementsAre("2147483648", "523", "4294967303", "0"));
    EXPECT_EQ(list->Row(1).subItems[3], "52.3%");
    // Sorted by the 64-bit sizes, not their low halves.
    ClickColumn(2);
    // By low halves huge.bin would count as 705032704 and land ahead of big.bin.
    EXPECT_THAT(ColumnTexts(0), ElementsAre("half.bin", "big.bin", "max32.bin", "huge.bin"));
    ClickColumn(3);
    // Here the low half of huge.bin is 7, which would come before half.bin's 523.
    EXPECT_THAT(ColumnTexts(0), ElementsAre("max32.bin", "half.bin", "big.bin", "huge.bin"));
}

TEST_F(ListViewTest, TimeShowsHourMinuteSecond) {
    // 2004-03-05 14:07:08
    Add(Dated("a.txt", WORD(((2004 - 1980) << 9) | (3 << 5) | 5), WORD((14 << 11) | (7 << 5) | 4)));
    Show("Root/");
    EXPECT_EQ(list->Row(0).subItems[4], "2004/03/05 14:07:08");
}

TEST_F(ListViewTest, TimeComesFromTheWriteTimeTheDllAnswers) {
    // 2004-03-05 14:07:08 in the DOS fields, one second later from the Ex entry.
    DoubleMember m =
        Dated("a.txt", WORD(((2004 - 1980) << 9) | (3 << 5) | 5), WORD((14 << 11) | (7 << 5) | 4));
    m.hasEx = 1;
    m.size64 = m.size32;
    m.packed64 = m.packed32;
    // DOS fields are local time and the write time is UTC, so going through both conversions keeps
    // the expected text the same in any zone. Adding 10,000,000 steps of 100 ns is one second,
    // giving 09, an odd second that DOS fields can't hold.
    FILETIME local, utc;
    ASSERT_TRUE(DosDateTimeToFileTime(m.dosDate, m.dosTime, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    m.writeTime = UInt64ToFileTime(FileTimeToUInt64(utc) + 10'000'000);
    Add(m);
    Show("Root/");
    EXPECT_EQ(list->Row(0).subItems[4], "2004/03/05 14:07:09");
}

TEST_F(ListViewTest, InvalidTimesGiveEmptyDatesAndSortFirst) {
    const WORD validDate = WORD(((2004 - 1980) << 9) | (3 << 5) | 5);
    const WORD validTime = WORD((14 << 11) | (7 << 5) | 4);
    Add(Dated("late.txt", WORD(validDate + 1), validTime));
    // 24 is 2004 less 1980. The four bad members fail in different ways: month 0, 30 February,
    // hour 24, and a seconds field of 31, which means 62.
    Add(Dated("month0.txt", WORD((24 << 9) | (0 << 5) | 5), validTime));
    Add(Dated("feb30.txt", WORD((24 << 9) | (2 << 5) | 30), validTime));
    Add(Dated("hour24.txt", validDate, WORD(24 << 11)));
    Add(Dated("sec62.txt", validDate, WORD(31)));
    Add(Dated("early.txt", validDate, validTime));
    Show("Root/");
    // The fill goes on past every bad member.
    ASSERT_EQ(list->RowCount(), 6);
    ClickColumn(5);
    EXPECT_THAT(ColumnTexts(0),
                ElementsAre("month0.txt", "feb30.txt", "hour24.txt", "sec62.txt", "early.txt", "late.txt"));
    EXPECT_THAT(ColumnTexts(5), ElementsAre("", "", "", "", "2004/03/05 14:07:08", "2004/03/06 14:07:08"));
    ClickColumn(5);
    // Turning the order moves the undated rows to the end as a block, but among themselves they
    // stay as added, since equal rows keep their places.
    EXPECT_THAT(ColumnTexts(0),
                ElementsAre("late.txt", "early.txt", "month0.txt", "feb30.txt", "hour24.txt", "sec62.txt"));
}

// The rows hold no texts but their type: the model makes the others from each row's member when
// painted. Whatever order a sort leaves, each row shows its own member's texts, in the display
// role the view paints, with a folder row's texts empty.
TEST_F(ListViewTest, PaintedTextsFollowTheirRowsInEverySortBothWays) {
    const testsupport::TScopedEnv utc("TZ", "UTC0");  // the expected times do not depend on the zone
    const WORD date2004 = WORD(((2004 - 1980) << 9) | (3 << 5) | 5),
               time1407 = WORD((14 << 11) | (7 << 5) | 4);
    DoubleMember half = Sized("half.bin", 1000, 523);
    half.dosDate = date2004;
    half.dosTime = time1407;
    Add(half);
    Add(Sized("big.TXT", 5000000000ull, 4294967296ull + 7));
    DoubleMember exact = Sized("exact.c", 7, 7);
    exact.dosDate = date2004;
    exact.dosTime = time1407;
    FILETIME local, utcTime;
    ASSERT_TRUE(DosDateTimeToFileTime(exact.dosDate, exact.dosTime, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utcTime));
    exact.writeTime = UInt64ToFileTime(FileTimeToUInt64(utcTime) + 10'000'000);
    Add(exact);
    Add(Dated("nodate.c", date2004, WORD(24 << 11)));
    Add("sub/inner.txt");
    Show("Root/");
    // caption: type, size, compressed size, ratio, time
    const std::map<std::string, std::vector<std::string>> expected = {
        {"half.bin", {"type file.bin", "1000", "523", "52.3%", "2004/03/05 14:07:08"}},
        {"big.TXT", {"type file.TXT", "5000000000", "4294967303", "0%", "2024/05/06 07:08:10"}},
        {"exact.c", {"type file.c", "7", "7", "100%", "2004/03/05 14:07:09"}},
        {"nodate.c", {"type file.c", "100", "50", "50%", ""}},
        {"sub", {"", "", "", "", ""}},
    };
    QAbstractItemModel* model = list->model();
    for (int column = 0; column < lcColumnCount; ++column) {
        for (int click = 0; click < 2; ++click) {
            ClickColumn(column);
            ASSERT_EQ(list->RowCount(), int(expected.size()));
            for (int row = 0; row < list->RowCount(); ++row) {
                const std::string caption = list->Row(row).caption;
                ASSERT_TRUE(expected.count(caption)) << caption;
                const std::vector<std::string>& texts = expected.at(caption);
                EXPECT_EQ(model->data(model->index(row, 0)).toString().toStdString(), caption);
                for (int sub = 1; sub < lcColumnCount; ++sub) {
                    EXPECT_EQ(model->data(model->index(row, sub)).toString().toStdString(),
                              texts[size_t(sub - 1)])
                        << caption << " column " << sub << " sorted by " << column << " click " << click;
                    EXPECT_EQ(list->Row(row).subItems[size_t(sub - 1)], texts[size_t(sub - 1)]);
                }
            }
        }
    }
}

// Rows sharing DOS fields, some with an exact write time from the Ex entry: each row's time is
// looked at once per sort, and the order is still by the exact time where a row has one.
TEST_F(ListViewTest, DateOrderMixesExactTimesAndSharedDosFields) {
    const testsupport::TScopedEnv utc("TZ", "UTC0");
    const WORD date = WORD(((2004 - 1980) << 9) | (3 << 5) | 5);
    const auto at = [](int hour, int minute, int second) {
        return WORD((hour << 11) | (minute << 5) | (second / 2));
    };
    const auto exactly = [&](const std::string& name, int offsetSeconds) {
        DoubleMember m = Dated(name, date, at(14, 7, 8));
        m.hasEx = 1;
        m.size64 = m.size32;
        m.packed64 = m.packed32;
        FILETIME local, utcTime;
        EXPECT_TRUE(DosDateTimeToFileTime(m.dosDate, m.dosTime, &local));
        EXPECT_TRUE(LocalFileTimeToFileTime(&local, &utcTime));
        m.writeTime =
            UInt64ToFileTime(uint64_t(int64_t(FileTimeToUInt64(utcTime)) + offsetSeconds * 10'000'000ll));
        return m;
    };
    Add(Dated("a.txt", date, at(14, 7, 8)));
    Add(exactly("b.txt", 1));  // 14:07:09
    Add(Dated("c.txt", date, at(10, 0, 0)));
    Add(exactly("d.txt", -3));                  // 14:07:05
    Add(Dated("e.txt", date, WORD(24 << 11)));  // no time
    Add(Dated("f.txt", date, at(14, 7, 6)));
    Add(Dated("g.txt", date, at(14, 7, 8)));  // the same fields as a.txt: keeps its place after it
    Show("Root/");
    ClickColumn(5);
    EXPECT_THAT(ColumnTexts(0), ElementsAre("e.txt", "c.txt", "d.txt", "f.txt", "a.txt", "g.txt", "b.txt"));
    ClickColumn(5);
    EXPECT_THAT(ColumnTexts(0), ElementsAre("b.txt", "a.txt", "g.txt", "f.txt", "d.txt", "c.txt", "e.txt"));
}

TEST_F(ListViewTest, ColumnClicksTurnTheOrderAndKeepFoldersTogether) {
    Add("b/1.txt");
    Add("m.txt", 10);
    Add("a/1.txt");
    Add("z.txt", 300);
    Add("c.txt", 20);
    Show("Root/");
    // Before any click: by type, ascending, folder rows first.
    EXPECT_EQ(list->SortColumn(), 1);
    EXPECT_EQ(list->SortDirection(), 1);
    // Rows of equal type keep the archive's order, hence b/ before a/.
    EXPECT_THAT(Rows(), ElementsAre("b/", "a/", "m.txt", "z.txt", "c.txt"));

    std::vector<std::string> rowsAtClick;
    list->OnColumnClick = [&](TCustomArcListView*, int) { rowsAtClick = Rows(); };
    ClickColumn(2);
    EXPECT_THAT(rowsAtClick, ElementsAre("b/", "a/", "m.txt", "z.txt", "c.txt"));  // raised before the sort
    EXPECT_THAT(Rows(), ElementsAre("b/", "a/", "m.txt", "c.txt", "z.txt"));
    ClickColumn(2);
    EXPECT_EQ(list->SortDirection(), -1);
    // By size this is 300, 20, 10, then the folders, still b/ before a/ because they compare
    // equal.
    EXPECT_THAT(Rows(), ElementsAre("z.txt", "c.txt", "m.txt", "b/", "a/"));
    EXPECT_EQ(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickColumn(0);
    EXPECT_EQ(list->SortDirection(), 1);
    EXPECT_THAT(Rows(), ElementsAre("a/", "b/", "c.txt", "m.txt", "z.txt"));
    EXPECT_EQ(list->header()->sortIndicatorSection(), 0);
}

// Type names equal but for letter case sort as one type, in the archive's order; folder rows lead
// in ascending order and trail in descending order.
TEST_F(ListViewTest, TypeOrderTakesCaseTwinsAsOneTypeInBothDirections) {
    AddAll({"b.TXT", "a.doc", "f/1.x", "c.txt", "d.Doc"});
    Show("Root/");
    EXPECT_THAT(Rows(), ElementsAre("f/", "a.doc", "d.Doc", "b.TXT", "c.txt"));
    ClickColumn(1);
    EXPECT_THAT(Rows(), ElementsAre("b.TXT", "c.txt", "a.doc", "d.Doc", "f/"));
}

TEST_F(ListViewTest, ShowFolderRefillsTheCurrentPathInTheCurrentOrder) {
    AddAll({"b.txt", "sub/1.txt", "a.txt"});
    Show("Root/");
    ClickColumn(0);
    ClickColumn(0);
    // By name folders get no place of their own: sub/ leads only because s comes before b in
    // descending order.
    EXPECT_THAT(Rows(), ElementsAre("sub/", "b.txt", "a.txt"));
    const int opens = Opens();
    list->SetShowFolder(false);
    EXPECT_THAT(Rows(), ElementsAre("b.txt", "a.txt"));
    list->SetShowFolder(true);
    EXPECT_THAT(Rows(), ElementsAre("sub/", "b.txt", "a.txt"));
    EXPECT_EQ(Opens(), opens);  // from the copies, without reading the archive
    EXPECT_EQ(list->CurrentPath(), "Root/");
}

TEST_F(ListViewTest, SortKeepsTheSelectedRows) {
    AddAll({"b.txt", "c.txt", "a.txt"});
    Show("Root/");
    // Row 0 is b.txt before the sort and a.txt after it, so a selection kept by position would
    // name the wrong file.
    list->selectionModel()->select(list->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ClickColumn(0);
    const auto selected = list->SelectedRows();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->caption, "b.txt");
}

TEST_F(ListViewTest, EmptyListViewOnlyStoresItsOptions) {
    TArcListView alone;
    alone.SetShowFolder(true);
    // Without an archive name there is nothing to read: the load doesn't throw, and the path asked
    // for next is not kept.
    alone.LoadMembers();
    alone.ShowPath("Root/");
    EXPECT_EQ(alone.CurrentPath(), "");
    EXPECT_EQ(alone.RowCount(), 0);
    EXPECT_TRUE(alone.ShowFolder());
}

TEST_F(ListViewTest, LoadErrorsLeaveNoMembersAndNoRows) {
    Add("a.txt");
    Show("Root/");
    ASSERT_EQ(list->RowCount(), 1);
    list->SetArcFileName("/tmp/arcview-tests/x.gca");
    EXPECT_THROW(list->LoadMembers(), EArchiver);
    // File rows point into the members, so after a failed load neither may stay.
    EXPECT_TRUE(list->Members().empty());
    EXPECT_EQ(list->RowCount(), 0);
    // No component made for the reading is left behind, although the load threw.
    EXPECT_EQ(list->ComponentCount(), 0);
}

TEST_F(ListViewTest, TheResultThatEndedTheListingIsKeptForTheHost) {
    AddAll({"a.txt", "b.txt"});
    EXPECT_EQ(list->LastEnumResult(), 0);  // nothing read yet
    Show("Root/");
    EXPECT_EQ(list->LastEnumResult(), -1);
    // Damage after the first member: that member is shown, without a word from the control.
    dbl->SetResult("FindNext", kErrHeaderBroken);
    Show("Root/");
    EXPECT_THAT(Rows(), ElementsAre("a.txt"));
    EXPECT_EQ(list->LastEnumResult(), kErrHeaderBroken);
    dbl->SetResult("FindNext", 0);
    dbl->SetResult("OpenArchive", 0);
    Show("Root/");
    EXPECT_EQ(list->LastEnumResult(), 0);
}

TEST_F(ListViewTest, ClearForgetsTheArchiveButKeepsTheSortAndOptions) {
    AddAll({"a.txt", "d/b.txt"});
    Show("Root/");
    ClickColumn(0);
    ASSERT_EQ(list->RowCount(), 2);
    tree->Clear();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(tree->ArcFileName(), "");
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_TRUE(list->Members().empty());
    EXPECT_EQ(list->ArcFileName(), "");
    EXPECT_EQ(list->CurrentPath(), "");
    EXPECT_EQ(list->SortColumn(), 0);
    EXPECT_TRUE(list->ShowFolder());
    // Option writes on the empty tree only store their values, as before any load.
    const int opens = Opens();
    tree->SetShowTrees(true);
    EXPECT_EQ(Opens(), opens);
    Show("Root/");
    // By type d/ would come first; a.txt ahead of it shows that the click on the name column
    // outlived Clear.
    EXPECT_THAT(Rows(), ElementsAre("a.txt", "d/"));
}

// A program clears both views before it loads the next archive on a worker: the records of the one
// shown before must not stay allocated meanwhile.
TEST_F(ListViewTest, ClearFreesTheRecords) {
    AddAll({"a.txt", "d/b.txt"});
    Show("Root/");
    ASSERT_GT(list->Members().capacity(), 0u);
    list->Clear();
    EXPECT_EQ(list->Members().capacity(), 0u);
    Show("Root/");
    ASSERT_GT(list->Members().capacity(), 0u);
    tree->Clear();
    EXPECT_EQ(list->Members().capacity(), 0u);
}

// The archive's node lists every member; a folder shown after it must not keep that fill's room.
TEST_F(ListViewTest, AFillLetsTheRoomOfTheFillBeforeItGo) {
    for (int i = 0; i < 300; ++i) Add("big/" + std::to_string(i) + ".txt");
    Add("small/only.txt");
    Show("data.lzh/");
    const auto* model = dynamic_cast<const TArcListModel*>(list->model());
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->Rows().size(), 301u);
    list->ShowPath("Root/small/");
    ASSERT_EQ(model->Rows().size(), 1u);
    EXPECT_LT(model->Rows().capacity(), 301u);
}

TEST_F(ListViewTest, StandsAloneWithoutATree) {
    // With no tree to pass on the archive name and start the load, the test has to do both itself,
    // name first.
    tree->SetArcListView(nullptr);
    AddAll({"a/1.txt", "x.txt"});
    list->SetArcFileName(kArchive);
    list->LoadMembers();
    list->SetShowFolder(true);
    list->ShowPath("Root/");
    EXPECT_THAT(Rows(), ElementsAre("a/", "x.txt"));
}

TEST_F(ListViewTest, ColumnsStartWithTheirCaptionsWidthsAndAlignment) {
    struct Expected {
        const char* caption;
        int width;
        Qt::Alignment alignment;
    };
    const Expected expected[] = {{"ファイル名", 150, Qt::AlignLeft}, {"ファイルの種類", 100, Qt::AlignLeft},
                                 {"サイズ", 100, Qt::AlignRight},    {"圧縮サイズ", 100, Qt::AlignRight},
                                 {"圧縮率", 100, Qt::AlignRight},    {"更新日時", 150, Qt::AlignLeft}};
    const auto columns = list->Columns();
    ASSERT_EQ(columns.size(), 6u);
    for (size_t i = 0; i < columns.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(columns[i].caption.toStdString(), expected[i].caption);
        EXPECT_EQ(list->model()->headerData(int(i), Qt::Horizontal).toString().toStdString(),
                  expected[i].caption);
        EXPECT_EQ(columns[i].width, expected[i].width);
        EXPECT_EQ(columns[i].alignment, expected[i].alignment);
    }
    Add("a.txt");
    Show("Root/");
    const auto alignment =
        list->model()->data(list->model()->index(0, 2), Qt::TextAlignmentRole).value<Qt::Alignment>();
    // Tested by flag, since the value may also carry a vertical alignment.
    EXPECT_TRUE(alignment & Qt::AlignRight);
}

}  // namespace
