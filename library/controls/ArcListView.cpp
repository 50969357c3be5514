#include <arckit/controls/ArcListView.h>
#include <arckit/controls/ArcTreeView.h>
#include <arckit/controls/MemberNames.h>
#include <arckit/controls/MemberReader.h>
#include <arckit/controls/ScopedFlag.h>
#include <arckit/controls/ShellIcons.h>
#include <arckit/platform/CodePage.h>
#include <arckit/platform/FileNames.h>

#include <QHeaderView>
#include <unordered_set>
#include <utility>

namespace arckit {

namespace {

const std::string_view kRootPath = "Root/";

// Closes the fill's model reset on every path, so a failed fill still shows what it added.
class FillBracket {
public:
    explicit FillBracket(TArcListModel& model) : model_(model) { model_.BeginFill(); }
    ~FillBracket() { model_.EndFill(); }
    FillBracket(const FillBracket&) = delete;
    FillBracket& operator=(const FillBracket&) = delete;

private:
    TArcListModel& model_;
};

}  // namespace

TCustomArcListView::TCustomArcListView(TComponent* owner, QWidget* parent)
    : QTreeView(parent), TComponent(owner), model_(new TArcListModel(this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(false);  // the control sorts by its own comparisons
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setStretchLastSection(false);
    ApplyColumnWidths(model_->Columns());
    ShowSortIndicator();
    connect(header(), &QHeaderView::sectionClicked, this, [this](int index) { ColumnClicked(index); });
}

TCustomArcListView::~TCustomArcListView() {
    disconnect(header(), nullptr, this, nullptr);
    SetArcTreeView(nullptr);
    // The rows point into the member copies: they go first.
    model_->Clear();
    FMembers.clear();
}

// ---- reading ----

void TCustomArcListView::LoadMembers() {
    if (FArcFileName.empty()) return;
    DropMembers();
    std::vector<TArcMemberInfo> members;
    const int result = ReadArchiveMembers(this, Handle(), FArcFileName, members);
    TakeMembers(std::move(members), result);
}

void TCustomArcListView::TakeMembers(std::vector<TArcMemberInfo> members, int enumResult) {
    // The rows point into the old copies: they go first.
    model_->Clear();
    FMembers = std::move(members);
    lastEnumResult_ = enumResult;
}

void TCustomArcListView::DropMembers() {
    model_->Clear();
    std::vector<TArcMemberInfo>().swap(FMembers);
    lastEnumResult_ = 0;
}

void TCustomArcListView::Clear() {
    model_->Clear();
    // Freed, not only emptied: a program clears the views before the next archive loads, and a
    // million records held meanwhile would double the peak.
    std::vector<TArcMemberInfo>().swap(FMembers);
    FArcFileName.clear();
    FCurrentPath.clear();
    lastEnumResult_ = 0;
}

// ---- filling ----

void TCustomArcListView::ShowPath(const std::string& path) {
    if (FArcFileName.empty()) return;
    // Selecting the node below makes the tree ask for this same path again: the rows are already
    // what that fill would give, so it is spared (and the rows keep their selection).
    if (selectingTreeNode_ && path == FCurrentPath) return;
    FCurrentPath = path;
    {
        FillBracket bracket(*model_);
        model_->TextSource().separators = TListSeparators::FromLocale(QLocale());
        lastType_ = nullptr;
        if (path == ExtractFileName(FArcFileName) + "/")
            FillAllMembers();
        else if (std::string_view(path).starts_with(kRootPath))
            FillFolder(std::string_view(path).substr(kRootPath.size()));
        SortRows(FSortColumn);
        lastType_ = nullptr;  // the type cache may be emptied before the next fill
    }
    if (FArcTreeView) {
        TScopedFlag selecting(selectingTreeNode_);
        FArcTreeView->SelectPath(path);
    }
}

void TCustomArcListView::FillAllMembers() {
    model_->Reserve(FMembers.size());  // one row per member but the few folder entries
    ForEachStoredName(FMembers, [&](size_t, const TArcMemberInfo& member, std::string_view name) {
        // A folder entry. Most names do not end in "/": only those take the character walk (a
        // CP932 lead byte before the "/" makes it no "/").
        if (name.ends_with('/') && EndsWithChar(name, '/')) return;
        AddFileRow(MemberBaseName(name), member);
    });
}

void TCustomArcListView::FillFolder(std::string_view prefix) {
    // Captions of the rows so far, folded for the case-blind check before a folder row is added;
    // file rows count too, so a file named like the folder keeps the folder row out. Built at the
    // first folder: a folder of files alone needs none.
    std::unordered_set<std::string> captionKeys;
    bool keysBuilt = false;
    const auto keepKey = [&](std::string_view caption) {
        if (keysBuilt) captionKeys.insert(CaptionCaseKey(caption));
    };
    ForEachStoredName(FMembers, [&](size_t, const TArcMemberInfo& member, std::string_view name) {
        if (!name.starts_with(prefix)) return;
        const std::string_view rest = name.substr(prefix.size());
        const size_t slash = rest.find('/');  // never a trail byte of CP932
        if (FShowFolder && slash != std::string_view::npos) {
            if (!keysBuilt) {
                for (const TArcListRow& row : model_->Rows()) captionKeys.insert(CaptionCaseKey(row.caption));
                keysBuilt = true;
            }
            const std::string_view folder = rest.substr(0, slash);
            if (captionKeys.insert(CaptionCaseKey(folder)).second) AddFolderRow(std::string(folder));
        }
        if (slash == std::string_view::npos && !rest.empty()) {
            keepKey(rest);
            AddFileRow(std::string(rest), member);
        }
    });
}

void TCustomArcListView::AddFileRow(std::string caption, const TArcMemberInfo& member) {
    TArcListRow row;
    row.caption = std::move(caption);
    FillRow(row, member);
    model_->AddRow(std::move(row));
}

void TCustomArcListView::AddFolderRow(std::string caption) {
    TArcListRow row;
    row.caption = std::move(caption);
    row.imageIndex = GetFolderIconIndex();
    model_->AddRow(std::move(row));
}

void TCustomArcListView::FillRow(TArcListRow& row, const TArcMemberInfo& member) {
    const std::string_view extension = MemberExtensionView(StoredNameView(member));
    if (!lastType_ || extension != lastExtension_) {
        lastExtension_ = extension;
        lastType_ = &TShellIcons::Instance().ExtensionType(lastExtension_);
        lastTypeIndex_ = model_->TextSource().TypeIndexOf(lastType_->typeName);
    }
    row.imageIndex = lastType_->iconIndex;
    row.member = &member;
    // The texts are made from the record when painted.
    row.subItems = TArcListRowTexts(&model_->TextSource(), &member, lastTypeIndex_);
}

// ---- sorting ----

void TCustomArcListView::SortRows(int index) {
    if (!RowComparisonOf(index)) return;
    model_->Sort(index, FSortDirection, FFolderRowsFirst);
    ShowSortIndicator();
}

void TCustomArcListView::SetSortOrder(int column, int direction) {
    if (!RowComparisonOf(column)) return;
    FSortColumn = column;
    FSortDirection = direction < 0 ? -1 : 1;
    SortRows(column);
}

void TCustomArcListView::SetFolderRowsFirst(bool first) {
    FFolderRowsFirst = first;
    SortRows(FSortColumn);
}

void TCustomArcListView::ColumnClicked(int index) {
    if (OnColumnClick) OnColumnClick(this, index);
    FSortDirection = index == FSortColumn ? -FSortDirection : 1;
    FSortColumn = index;
    SortRows(index);
}

void TCustomArcListView::ShowSortIndicator() {
    header()->setSortIndicator(FSortColumn, FSortDirection > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// ---- options and columns ----

void TCustomArcListView::SetShowFolder(bool show) {
    FShowFolder = show;
    ShowPath(FCurrentPath);
}

std::vector<TArcListColumn> TCustomArcListView::Columns() const {
    std::vector<TArcListColumn> columns = model_->Columns();
    for (size_t i = 0; i < columns.size(); ++i) columns[i].width = header()->sectionSize(int(i));
    return columns;
}

void TCustomArcListView::SetColumns(std::vector<TArcListColumn> columns) {
    model_->SetColumns(columns);
    ApplyColumnWidths(columns);
    ShowSortIndicator();
}

void TCustomArcListView::ApplyColumnWidths(const std::vector<TArcListColumn>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) header()->resizeSection(int(i), columns[i].width);
}

// ---- rows for hosts ----

const TArcListRow* TCustomArcListView::RowAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model_ || index.row() >= RowCount()) return nullptr;
    return &Row(index.row());
}

std::vector<const TArcListRow*> TCustomArcListView::SelectedRows() const {
    std::vector<const TArcListRow*> rows;
    QModelIndexList selected = selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected)
        if (const TArcListRow* row = RowAt(index)) rows.push_back(row);
    return rows;
}

void TCustomArcListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    if (OnDblClick) OnDblClick(this);
}

// ---- linking ----

void TCustomArcListView::SetArcTreeView(TCustomArcTreeView* treeView) {
    if (treeView == FArcTreeView) return;
    if (TCustomArcTreeView* old = FArcTreeView) {
        if (old->FArcListView == this) old->FArcListView = nullptr;
        RemoveFreeNotification(old);
    }
    FArcTreeView = nullptr;
    if (treeView) {
        // A tree serves one list view: the list view it served before lets it go.
        TCustomArcListView* former = treeView->FArcListView;
        if (former && former != this && former->FArcTreeView == treeView) former->SetArcTreeView(nullptr);
        treeView->FArcListView = this;
        FreeNotification(treeView);
    }
    FArcTreeView = treeView;
}

void TCustomArcListView::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && FArcTreeView &&
        component == static_cast<TComponent*>(FArcTreeView))
        FArcTreeView = nullptr;
}

}  // namespace arckit
