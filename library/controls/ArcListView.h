// The member list of one archive in report form: the files of one folder (and, if wanted, one row
// per sub-folder) or every file of the archive, with name, type, sizes, ratio and time. Keeps a
// copy of every member record; works as a pair with the folder tree view.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>
#include <arckit/controls/ArcListModel.h>
#include <arckit/controls/ArcListRows.h>
#include <arckit/controls/ControlWindow.h>
#include <arckit/controls/ShellIcons.h>
#include <arckit/platform/Component.h>

#include <QTreeView>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace arckit {

class TCustomArcTreeView;

class TCustomArcListView : public QTreeView, public TComponent {
    Q_OBJECT

public:
    // Belongs to its owner component and to its Qt parent; whichever goes first takes it along.
    explicit TCustomArcListView(TComponent* owner = nullptr, QWidget* parent = nullptr);
    ~TCustomArcListView() override;
    std::string ClassName() const override { return "TCustomArcListView"; }

    // Reads the member records of ArcFileName() into Members(); removes every row first. Errors of
    // the archive component pass to the caller with no members and no rows left.
    void LoadMembers();
    // Takes member records read elsewhere (e.g. on a worker thread) as if LoadMembers had read
    // them, with the result that ended their enumeration; removes every row first.
    void TakeMembers(std::vector<TArcMemberInfo> members, int enumResult);
    // Fills the rows for a view path, sorts them and selects the matching node of the linked tree.
    void ShowPath(const std::string& path);
    // Back to the state after construction as far as the archive goes: no file name, no path, no
    // members, no rows. Sort, options and link stay.
    void Clear();
    // The FindFirst/FindNext result that ended the last LoadMembers: -1 at our DLLs' normal end, an
    // error code (0x8000 and above) when the DLL stopped on damage, 0 when nothing was read (no
    // archive, or the DLL could not open it). The control shows what came before it either way.
    int LastEnumResult() const { return lastEnumResult_; }

    // Set by the linked tree view when it loads an archive.
    const std::string& ArcFileName() const { return FArcFileName; }
    void SetArcFileName(const std::string& fileName) { FArcFileName = fileName; }
    const std::string& CurrentPath() const { return FCurrentPath; }
    // One copy per member, in the archive's order; file rows point at these.
    const std::vector<TArcMemberInfo>& Members() const { return FMembers; }

    // The rows in display order; a row's member is null for a folder row.
    int RowCount() const { return int(model_->Rows().size()); }
    const TArcListRow& Row(int index) const { return model_->Rows()[size_t(index)]; }
    const TArcListRow* RowAt(const QModelIndex& index) const;
    const TArcListRow* CurrentRow() const { return RowAt(currentIndex()); }
    std::vector<const TArcListRow*> SelectedRows() const;

    int SortColumn() const { return FSortColumn; }
    int SortDirection() const { return FSortDirection; }
    // The order a host starts with, kept through every later fill; the rows are sorted at once.
    void SetSortOrder(int column, int direction);
    // Folder rows before file rows whatever the column and direction (off by default: then the
    // name column mixes them, as the control has always sorted).
    void SetFolderRowsFirst(bool first);

    // Caption, width and alignment of each column; a form may put its own set in.
    std::vector<TArcListColumn> Columns() const;
    void SetColumns(std::vector<TArcListColumn> columns);

    HWND Handle() { return window_.Handle(); }

    // Raised when a column header was clicked, before the rows are sorted again.
    std::function<void(TCustomArcListView* sender, int column)> OnColumnClick;
    std::function<void(TCustomArcListView* sender)> OnDblClick;

protected:
    TCustomArcTreeView* ArcTreeView() const { return FArcTreeView; }
    // Links both controls with one assignment; null unlinks both.
    void SetArcTreeView(TCustomArcTreeView* treeView);
    bool ShowFolder() const { return FShowFolder; }
    // Stores the value and fills the rows for the current path again.
    void SetShowFolder(bool show);

    // Icon, member and the five sub-items of a file row (made from the member when painted).
    void FillRow(TArcListRow& row, const TArcMemberInfo& member);
    // Sorts every row by the column's comparison in the current direction.
    void SortRows(int index);
    // A click on a column header: the same column again turns the direction round.
    virtual void ColumnClicked(int index);

    void Notification(TComponent* component, TOperation operation) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TCustomArcTreeView;

    // No rows and no records, their memory freed; the file name and the path stay.
    void DropMembers();
    void FillAllMembers();
    void FillFolder(std::string_view prefix);
    void AddFileRow(std::string caption, const TArcMemberInfo& member);
    void AddFolderRow(std::string caption);
    void ShowSortIndicator();
    void ApplyColumnWidths(const std::vector<TArcListColumn>& columns);

    std::string FArcFileName;
    std::string FCurrentPath;
    std::vector<TArcMemberInfo> FMembers;
    TCustomArcTreeView* FArcTreeView = nullptr;
    int FSortDirection = 1;
    int FSortColumn = lcType;
    bool FShowFolder = false;
    bool FFolderRowsFirst = false;

    TArcListModel* model_;
    TControlWindow window_;
    // The type of the last extension looked up in the fill under way: rows in a row mostly share it.
    std::string lastExtension_;
    const TShellFileType* lastType_ = nullptr;
    uint32_t lastTypeIndex_ = 0;  // lastType_'s name in the model's text source
    bool selectingTreeNode_ = false;
    int lastEnumResult_ = 0;
};

class TArcListView : public TCustomArcListView {
    Q_OBJECT

public:
    using TCustomArcListView::TCustomArcListView;
    std::string ClassName() const override { return "TArcListView"; }

    using TCustomArcListView::ArcTreeView;
    using TCustomArcListView::SetArcTreeView;
    using TCustomArcListView::SetShowFolder;
    using TCustomArcListView::ShowFolder;
};

}  // namespace arckit
