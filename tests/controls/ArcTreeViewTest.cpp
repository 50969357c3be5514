/*
 * Drives the archive tree together with the list view linked to it: folder nodes made from member
 * names, the two top-level options, selection by path, failed loads, and the link and ownership
 * between the controls. Most tests add members to the archiver double, call Load, then compare
 * node paths, list rows and the number of archive opens, because how often the archive is read is
 * part of the checked behaviour. Selecting a node in the tree fills the list, so a selection is
 * checked on both sides. Options set before Load are only stored; set afterwards, they rebuild the
 * tree.
 */
#include <arckit/core/ArchiverErrors.h>

#include <QPointer>
#include <cstring>

#include "ViewFixture.h"

using namespace arckit;

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using TreeViewTest = ViewTest;

struct FolderCase {
    // Also becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* label;
    std::vector<std::string> members;  // in the order the archive delivers them
    std::vector<std::string> paths;    // every node in pre-order
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a failing case.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds only the parameter, since ViewTest already brings the test base class.
class TreeFoldersTest : public ViewTest, public ::testing::WithParamInterface<FolderCase> {};

// The whole sequence is compared, so a missing, doubled or misplaced node fails the case.
TEST_P(TreeFoldersTest, MemberNamesGiveTheFolderNodes) {
    AddAll(GetParam().members);
    Load();
    EXPECT_THAT(NodePaths(), ElementsAreArray(GetParam().paths));
}

// A name gives one node for each part that ends in a slash; what follows the last slash is a file
// and gives none. "a/y/z/2.txt" makes Root/a/, Root/a/y/ and Root/a/y/z/, and "a/x/1.txt" then
// shares Root/a/. In "/etc/passwd" the first part is empty, hence "Root//".
INSTANTIATE_TEST_SUITE_P(
    Names, TreeFoldersTest,
    ::testing::Values(
        // Siblings come in the order the sorted member list first names them, not the archive's.
        FolderCase{"SiblingsInSortedOrder",
                   {"a/y/z/2.txt", "a/x/1.txt"},
                   {"data.lzh/", "Root/", "Root/a/", "Root/a/x/", "Root/a/y/", "Root/a/y/z/"}},
        FolderCase{"FolderEntryAlone", {"docs/", "top.txt"}, {"data.lzh/", "Root/", "Root/docs/"}},
        // Letter case makes distinct folders; the sort keeps them next to each other.
        FolderCase{"CaseDistinctFolders",
                   {"docs/2.txt", "b/1.txt", "Docs/1.txt"},
                   {"data.lzh/", "Root/", "Root/b/", "Root/Docs/", "Root/docs/"}},
        // Folders equal but for case: the order is their members' in the sort, down to the file
        // name, and the archive's where the names are equal but for case too.
        FolderCase{"CaseTwinsOrderedByTheirFirstSortedMember",
                   {"s/x/9.txt", "s/X/5.txt", "s/x/1.txt"},
                   {"data.lzh/", "Root/", "Root/s/", "Root/s/x/", "Root/s/X/"}},
        FolderCase{"CaseTwinsOfEqualNamesInArchiveOrder",
                   {"b/X.txt", "B/x.txt"},
                   {"data.lzh/", "Root/", "Root/b/", "Root/B/"}},
        FolderCase{"BackslashIsNoSeparator", {"a\\b\\c.txt"}, {"data.lzh/", "Root/"}},
        FolderCase{
            "LeadingSlashGivesEmptyFolder", {"/etc/passwd"}, {"data.lzh/", "Root/", "Root//", "Root//etc/"}},
        FolderCase{"NoMembers", {}, {"data.lzh/", "Root/"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TreeViewTest, BuildExpandsEveryFolderAndShowsFolderIcons) {
    AddAll({"a/b/c.txt", "d/e.txt"});
    Load();
    QTreeWidgetItem* root = tree->FindNodeByPath("Root/");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(tree->FindNodeByPath("Root/a/")->isExpanded());
    QTreeWidgetItem* b = tree->FindNodeByPath("Root/a/b/");
    // The node carries both indices at once; b is not selected here, yet its open-folder index can
    // be read.
    EXPECT_EQ(TCustomArcTreeView::NodeImageIndex(b), GetFolderIconIndex());
    EXPECT_EQ(TCustomArcTreeView::NodeSelectedImageIndex(b), GetOpenFolderIconIndex());
    QTreeWidgetItem* archive = tree->topLevelItem(0);
    EXPECT_EQ(TCustomArcTreeView::NodeText(archive), "data.lzh");
    EXPECT_EQ(TCustomArcTreeView::NodeImageIndex(archive),
              TShellIcons::Instance().FileType("data.lzh").iconIndex);
}

TEST_F(TreeViewTest, LoadSelectsTheArchiveNodeAndTheListShowsEveryMember) {
    AddAll({"a/1.txt", "b/2.txt"});
    Load();
    EXPECT_EQ(tree->GetSelectedPath(), "data.lzh/");
    EXPECT_EQ(list->ArcFileName(), kArchive);
    EXPECT_EQ(list->CurrentPath(), "data.lzh/");
    EXPECT_EQ(list->RowCount(), 2);
    // One read serves both: the list keeps the records and the nodes are made from them.
    EXPECT_EQ(Opens(), 1);
}

TEST_F(TreeViewTest, RecordsReadElsewhereAreShownWithoutReadingTheArchive) {
    // The records start out zeroed, so only the names need filling in; the vector is moved into
    // the tree and not used again here.
    std::vector<TArcMemberInfo> records(2);
    std::strcpy(records[0].Info.szFileName, "a/1.txt");
    std::strcpy(records[1].Info.szFileName, "b/2.txt");
    tree->ShowLoadedArchive(kArchive, std::move(records), 0x8005);
    EXPECT_EQ(Opens(), 0);
    EXPECT_THAT(NodePaths(), ElementsAre("data.lzh/", "Root/", "Root/a/", "Root/b/"));
    EXPECT_EQ(tree->GetSelectedPath(), "data.lzh/");
    EXPECT_THAT(Rows(), ElementsAre("1.txt", "2.txt"));
    // The result handed over with the records reaches the list unchanged.
    EXPECT_EQ(list->LastEnumResult(), 0x8005);
}

TEST_F(TreeViewTest, LoadingAnEmptyNameChangesNothing) {
    Add("a/1.txt");
    Load();
    // Taken after the first load, so that any further read would show as a difference.
    const int opens = Opens();
    tree->LoadArchive("");
    EXPECT_EQ(tree->ArcFileName(), kArchive);
    EXPECT_EQ(NodePaths().size(), 3u);
    EXPECT_EQ(Opens(), opens);
}

// The options and what the load should lead to: the top-level captions, the selected path and the
// number of list rows.
struct OptionCase {
    bool showAllList;
    bool showTrees;
    std::vector<std::string> topLevel;
    std::string selected;
    int rows;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << "ShowAllList=" << c.showAllList << " ShowTrees=" << c.showTrees;
}

class TreeOptionsTest : public ViewTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(TreeOptionsTest, OptionsChooseTheTopLevelNodes) {
    AddAll({"x.txt", "a/1.txt"});
    const OptionCase& c = GetParam();
    // While nothing is loaded the setters only store their values.
    tree->SetShowAllList(c.showAllList);
    tree->SetShowTrees(c.showTrees);
    EXPECT_EQ(Opens(), 0);
    Load();
    std::vector<std::string> topLevel;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        topLevel.push_back(TCustomArcTreeView::NodeText(tree->topLevelItem(i)));
    // Captions carry no trailing slash, unlike the node paths.
    EXPECT_THAT(topLevel, ElementsAreArray(c.topLevel));
    EXPECT_EQ(tree->GetSelectedPath(), c.selected);
    EXPECT_EQ(list->RowCount(), c.rows);
}

// The first top-level node gets selected. The archive node lists both members; Root lists only
// x.txt, since a/1.txt lies in a folder and folder rows are off here. With neither node there is
// nothing to select, so the path is empty and the list has no rows.
INSTANTIATE_TEST_SUITE_P(Options, TreeOptionsTest,
                         ::testing::Values(OptionCase{true, true, {"data.lzh", "Root"}, "data.lzh/", 2},
                                           OptionCase{false, true, {"Root"}, "Root/", 1},
                                           OptionCase{true, false, {"data.lzh"}, "data.lzh/", 2},
                                           OptionCase{false, false, {}, "", 0}));

TEST_F(TreeViewTest, OptionWritesRebuildWhileLoaded) {
    AddAll({"x.txt", "a/1.txt"});
    Load();
    int opens = Opens();
    // The same value again still reads the archive once more and selects the first node.
    tree->SetShowTrees(true);
    EXPECT_EQ(Opens(), opens + 1);
    EXPECT_EQ(tree->GetSelectedPath(), "data.lzh/");

    tree->SetShowAllList(false);
    // The archive node is gone, so Root is now the first node and takes the selection.
    EXPECT_EQ(tree->GetSelectedPath(), "Root/");
    EXPECT_THAT(Rows(), ElementsAre("x.txt"));

    // Both off: an empty tree, and the list is told so without another read.
    opens = Opens();
    tree->SetShowTrees(false);
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_EQ(list->CurrentPath(), "");
    EXPECT_EQ(Opens(), opens + 1);
}

TEST_F(TreeViewTest, ArchiveNamedRootSharesTheViewPathAndTheArchiveNodeWins) {
    AddAll({"a/1.txt", "top.txt"});
    // The archive's node is named after its file, so its path is "Root/" too, the same as that of
    // the folder root.
    Load("/tmp/arcview-tests/Root");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->FindNodeByPath("Root/"), tree->topLevelItem(0));
    // Choosing the Root node leads back to the archive node, whose path it shares.
    tree->setCurrentItem(tree->topLevelItem(1));
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0));
    // Both bare names show that the list took the path as the archive's; as the folder root it
    // would give top.txt alone.
    EXPECT_THAT(Rows(), ElementsAre("1.txt", "top.txt"));
}

TEST_F(TreeViewTest, SelectingAPathOfNoNodeClearsTheSelectionAndTheList) {
    AddAll({"a/1.txt", "top.txt"});
    Load();
    std::vector<QTreeWidgetItem*> changes;
    // Set after Load, so the selection made by loading is not recorded.
    tree->OnChange = [&](TCustomArcTreeView*, QTreeWidgetItem* node) {
        // The list has been updated by the time the event comes.
        EXPECT_EQ(list->CurrentPath(), tree->GetNodePath(node));
        changes.push_back(node);
    };
    tree->SelectPath("Root/a/");
    EXPECT_EQ(tree->GetSelectedPath(), "Root/a/");
    EXPECT_THAT(Rows(), ElementsAre("1.txt"));

    tree->SelectPath("Root/nowhere/");
    EXPECT_EQ(tree->currentItem(), nullptr);
    EXPECT_TRUE(tree->selectedItems().isEmpty());
    EXPECT_EQ(tree->GetSelectedPath(), "");
    EXPECT_EQ(list->RowCount(), 0);
    // One event per selection: the unknown path raises a single change with a null node, for which
    // GetNodePath gives the empty path compared in the handler.
    EXPECT_THAT(changes, ElementsAre(tree->FindNodeByPath("Root/a/"), nullptr));

    EXPECT_EQ(tree->FindNodeByPath(""), nullptr);
    EXPECT_EQ(tree->GetNodePath(nullptr), "");
}

TEST_F(TreeViewTest, SelectedNodeShowsTheOpenFolder) {
    Add("a/1.txt");
    tree->SetShowAllList(false);
    Load();
    QTreeWidgetItem* root = tree->FindNodeByPath("Root/");
    QTreeWidgetItem* a = tree->FindNodeByPath("Root/a/");
    // QIcon has no equality operator; copies of one icon share a cache key, so equal keys mean the
    // same icon. The key is read anew at each call because selecting replaces the node's icon.
    const auto iconKey = [](QTreeWidgetItem* node) { return node->icon(0).cacheKey(); };
    EXPECT_EQ(iconKey(root), TShellIcons::Instance().Icon(GetOpenFolderIconIndex()).cacheKey());
    tree->SelectPath("Root/a/");
    // The node that loses the selection must go back to the closed folder.
    EXPECT_EQ(iconKey(root), TShellIcons::Instance().Icon(GetFolderIconIndex()).cacheKey());
    EXPECT_EQ(iconKey(a), TShellIcons::Instance().Icon(GetOpenFolderIconIndex()).cacheKey());
}

TEST_F(TreeViewTest, ArchiveThatCannotBeOpenedGivesEmptyFolders) {
    Add("a/1.txt");
    // The double now answers 0 for the archive handle; the load is expected to go on without an
    // exception.
    dbl->SetResult("OpenArchive", 0);
    Load();
    EXPECT_THAT(NodePaths(), ElementsAre("data.lzh/", "Root/"));
    EXPECT_EQ(list->RowCount(), 0);
    // No search or close through a null archive handle.
    EXPECT_FALSE(dbl->Called("FindFirst"));
    EXPECT_FALSE(dbl->Called("CloseArchive"));
}

TEST_F(TreeViewTest, FailedFindNextEndsTheListQuietly) {
    AddAll({"a/1.txt", "b/2.txt"});
    dbl->SetResult("FindNext", 7);
    Load();
    // a/1.txt was delivered before FindNext failed and is kept; b/2.txt is never reached, so it
    // has no folder.
    EXPECT_THAT(NodePaths(), ElementsAre("data.lzh/", "Root/", "Root/a/"));
    // The handle was opened, so it must be closed even though the listing broke off.
    EXPECT_TRUE(dbl->Called("CloseArchive"));
}

TEST_F(TreeViewTest, ComponentErrorsLeaveAnEmptyTreeAndAnUntoldList) {
    Add("a/1.txt");
    Load();
    ASSERT_EQ(list->RowCount(), 1);
    try {
        Load("/tmp/arcview-tests/x.gca");
        // Without this, a load that raised nothing would pass by skipping the handler.
        FAIL() << "no error";
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, "書庫の形式を特定できませんでした。");
    }
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    // The tree has already taken the new name and dropped its nodes when the error comes, whereas
    // the list still holds the earlier archive and its row.
    EXPECT_EQ(tree->ArcFileName(), "/tmp/arcview-tests/x.gca");
    EXPECT_EQ(list->ArcFileName(), kArchive);
    EXPECT_EQ(list->RowCount(), 1);
    // The temporary archive file component is gone.
    EXPECT_EQ(tree->ComponentCount(), 0);
}

TEST_F(TreeViewTest, EitherSideLinksBothAndRemovalUnlinks) {
    auto otherList = std::make_unique<TArcListView>();
    // From the list side: the tree's former list view is let go.
    otherList->SetArcTreeView(tree.get());
    EXPECT_EQ(tree->ArcListView(), otherList.get());
    EXPECT_EQ(list->ArcTreeView(), nullptr);

    list->SetArcTreeView(tree.get());
    EXPECT_EQ(tree->ArcListView(), list.get());
    EXPECT_EQ(otherList->ArcTreeView(), nullptr);

    // From the tree side, to none.
    tree->SetArcListView(nullptr);
    EXPECT_EQ(list->ArcTreeView(), nullptr);

    tree->SetArcListView(list.get());
    // Destroying either control must clear the other's pointer; the tree is loaded afterwards to
    // show that it no longer reaches for the list.
    list.reset();
    EXPECT_EQ(tree->ArcListView(), nullptr);
    Add("a/1.txt");
    Load();  // without a list view the tree stands alone
    EXPECT_EQ(NodePaths().size(), 3u);

    otherList->SetArcTreeView(tree.get());
    // otherList outlives the tree and is destroyed at the end of the test, when a link left over
    // would point at a freed tree.
    tree.reset();
    EXPECT_EQ(otherList->ArcTreeView(), nullptr);
}

TEST_F(TreeViewTest, OwnerComponentTakesTheControlsAlong) {
    auto form = std::make_unique<TComponent>(nullptr);
    // The form owns both controls and deletes them, so these raw pointers must not be deleted here
    // or used after the reset.
    auto* ownedTree = new TArcTreeView(form.get());
    auto* ownedList = new TArcListView(form.get());
    ownedTree->SetArcListView(ownedList);
    EXPECT_EQ(form->ComponentCount(), 2);
    // A QPointer becomes null when its object is destroyed, so the deletion can be checked without
    // touching freed memory.
    const QPointer<QObject> treeAlive(ownedTree), listAlive(ownedList);
    form.reset();  // would crash if either side kept a stale link
    EXPECT_TRUE(treeAlive.isNull());
    EXPECT_TRUE(listAlive.isNull());
}

}  // namespace
