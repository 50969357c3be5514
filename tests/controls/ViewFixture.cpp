/*
 * Links a tree view to a list view over a scripted archiver double and turns what they show into
 * plain strings that tests can compare. SetUp makes the double findable and replaces the
 * process-wide type look-up before it creates the views. Members scripted through Add show up in
 * the views only after a later Load. TearDown destroys the views first and then takes back the
 * look-up, the double and the search path.
 */
#include "ViewFixture.h"

#include <arckit/controls/MemberNames.h>
#include <arckit/platform/DynamicLibrary.h>

using namespace arckit;

std::string FakeTypeName(const std::string& fileName) { return "type " + fileName; }

void ViewTest::SetUp() {
    SetLibrarySearchDirs({DoubleDirectory("lha")});
    dbl = std::make_unique<ArchiverDouble>("UNLHA32.DLL");
    // The icon cache is a singleton that outlives the fixture, and this lambda captures the
    // fixture, so TearDown has to replace it.
    TShellIcons::Instance().SetTypeLookup([this](const QString& fileName) {
        typeLookups.push_back(fileName.toStdString());
        return TShellTypeDescription{{}, QString::fromStdString(FakeTypeName(fileName.toStdString()))};
    });
    tree = std::make_unique<TArcTreeView>();
    list = std::make_unique<TArcListView>();
    tree->SetArcListView(list.get());
}

void ViewTest::TearDown() {
    list.reset();
    tree.reset();
    TShellIcons::Instance().SetTypeLookup(nullptr);
    dbl.reset();
    SetLibrarySearchDirs({});
}

void ViewTest::Add(const std::string& name, DWORD size, DWORD packed) {
    dbl->AddMember(ArchiverDouble::Member(name, size, packed));
}

void ViewTest::Add(const DoubleMember& member) { dbl->AddMember(member); }

void ViewTest::AddAll(const std::vector<std::string>& names) {
    for (const auto& name : names) Add(name);
}

std::vector<std::string> ViewTest::NodePaths() const {
    std::vector<std::string> paths;
    std::vector<QTreeWidgetItem*> stack;
    // Pushing in reverse makes the first item pop first: for siblings A and B, A and its whole
    // subtree come out before B.
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) stack.push_back(tree->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* node = stack.back();
        stack.pop_back();
        paths.push_back(tree->GetNodePath(node));
        for (int i = node->childCount() - 1; i >= 0; --i) stack.push_back(node->child(i));
    }
    return paths;
}

std::vector<std::string> ViewTest::Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < list->RowCount(); ++i)
        rows.push_back(list->Row(i).caption + (list->Row(i).IsFolder() ? "/" : ""));
    return rows;
}

std::vector<std::string> ViewTest::ColumnTexts(int column) const {
    std::vector<std::string> texts;
    // Column 0 is the caption and column n is subItems[n - 1]; the index is not checked, so the
    // row must have that column.
    for (int i = 0; i < list->RowCount(); ++i)
        texts.push_back(column == 0 ? list->Row(i).caption : list->Row(i).subItems[size_t(column - 1)]);
    return texts;
}

int ViewTest::Opens() const {
    const std::string log = dbl->CallLog();
    int count = 0;
    // The parenthesis is part of the search text, so a logged call whose name merely begins with
    // OpenArchive is not counted.
    for (size_t pos = log.find("OpenArchive("); pos != std::string::npos;
         pos = log.find("OpenArchive(", pos + 1))
        ++count;
    return count;
}
