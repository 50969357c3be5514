// The folder tree of one archive: a node named after the archive file (its view lists every
// member), and a "Root" node with one node per folder that the member names imply. Works as a pair
// with the member list view: the selected node's view path is what the list view shows.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>
#include <arckit/controls/ControlWindow.h>
#include <arckit/platform/Component.h>

#include <QTreeWidget>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace arckit {

class TCustomArcListView;

class TCustomArcTreeView : public QTreeWidget, public TComponent {
    Q_OBJECT

public:
    // The control belongs to its owner component (a form) and, as a widget, to its Qt parent;
    // whichever goes first takes it along.
    explicit TCustomArcTreeView(TComponent* owner = nullptr, QWidget* parent = nullptr);
    ~TCustomArcTreeView() override;
    std::string ClassName() const override { return "TCustomArcTreeView"; }

    // Reads the archive (again, also under the same name) and rebuilds every node, hands the
    // archive to the linked list view and selects the first top-level node. An empty name does
    // nothing. Errors of the archive component pass to the caller, leaving an empty tree.
    // With a linked list view the archive is read once: the list keeps the records and the nodes
    // are made from them.
    void LoadArchive(const std::string& fileName);
    // Shows member records read elsewhere (e.g. on a worker thread) as LoadArchive shows what it
    // reads: rebuilds every node from them, hands them to the linked list view with the result that
    // ended their enumeration and selects the first top-level node. An empty name does nothing.
    void ShowLoadedArchive(const std::string& fileName, std::vector<TArcMemberInfo> members, int enumResult);
    // Back to the empty state: no nodes, no file name; the linked list view is emptied too. Raises
    // OnChange with no node.
    void Clear();
    // Selects the node with that view path, or clears the selection when none has it.
    void SelectPath(const std::string& path);
    // View path of the selected node; empty when none is selected.
    std::string GetSelectedPath() const;
    // The first node in pre-order whose view path is exactly the path; null when none.
    QTreeWidgetItem* FindNodeByPath(const std::string& path) const;
    // The texts from the top-level node down to the node, each followed by "/"; empty for null.
    std::string GetNodePath(const QTreeWidgetItem* node) const;

    const std::string& ArcFileName() const { return FArcFileName; }
    // The window handle given to the archive file component.
    HWND Handle() { return window_.Handle(); }

    // What a node carries: its text (bytes in the system code page), its image and selected image
    // (indexes of the shell's icon cache).
    static std::string NodeText(const QTreeWidgetItem* node);
    static int NodeImageIndex(const QTreeWidgetItem* node);
    static int NodeSelectedImageIndex(const QTreeWidgetItem* node);

    // Raised when the selected node has changed, after the linked list view has been updated.
    std::function<void(TCustomArcTreeView* sender, QTreeWidgetItem* node)> OnChange;

protected:
    TCustomArcListView* ArcListView() const { return FArcListView; }
    // Links both controls with one assignment; null unlinks both.
    void SetArcListView(TCustomArcListView* listView);
    bool ShowAllList() const { return FShowAllList; }
    // Each write rebuilds the tree while an archive is loaded, also when the value is unchanged.
    void SetShowAllList(bool show);
    bool ShowTrees() const { return FShowTrees; }
    void SetShowTrees(bool show);

    // Enumerates the archive and replaces every node.
    void BuildTree();
    // Adds below the node the folder nodes that the member path implies.
    void AddMemberPath(QTreeWidgetItem* node, std::string_view path);

    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TCustomArcListView;

    // Child lookup of AddMemberPath, keyed by parent and text; the first child of that text wins.
    struct ChildKey {
        const QTreeWidgetItem* parent;
        std::string text;
        bool operator==(const ChildKey&) const = default;
    };
    struct ChildKeyHash {
        size_t operator()(const ChildKey& key) const;
    };
    // The first member of a folder in the order the nodes are made in: its name and its place in
    // the archive (which decides between names equal under the sort).
    struct TFolderMember {
        std::string name;
        size_t index = 0;
    };
    struct TTransparentHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // Each folder's first member, sorted.
    static std::vector<TFolderMember> FirstMemberOfEachFolder(const std::vector<TArcMemberInfo>& members);
    // Replaces every node by those the records imply.
    void BuildTreeFrom(const std::vector<TArcMemberInfo>& members);

    void RebuildAfterOptionChange();
    void SelectFirstNode();
    void ClearNodes();
    QTreeWidgetItem* NewNode(const std::string& text, int image, int selectedImage);
    QTreeWidgetItem* FindChild(QTreeWidgetItem* node, std::string_view text);
    void SelectedNodeChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void ConnectNodeChangeWatch();
    void NodesChangedElsewhere();
    void RebuildChildIndex();
    void RebuildPathIndex() const;

    std::string FArcFileName;
    TCustomArcListView* FArcListView = nullptr;
    bool FShowAllList = true;
    bool FShowTrees = true;

    TControlWindow window_;
    // Set while the control itself changes nodes, so that only changes made by others drop the
    // indexes below.
    bool changingNodes_ = false;
    std::unordered_map<ChildKey, QTreeWidgetItem*, ChildKeyHash> childIndex_;
    bool childIndexValid_ = true;
    mutable std::unordered_map<std::string, QTreeWidgetItem*> pathIndex_;
    mutable bool pathIndexValid_ = false;
};

class TArcTreeView : public TCustomArcTreeView {
    Q_OBJECT

public:
    using TCustomArcTreeView::TCustomArcTreeView;
    std::string ClassName() const override { return "TArcTreeView"; }

    using TCustomArcTreeView::ArcListView;
    using TCustomArcTreeView::SetArcListView;
    using TCustomArcTreeView::SetShowAllList;
    using TCustomArcTreeView::SetShowTrees;
    using TCustomArcTreeView::ShowAllList;
    using TCustomArcTreeView::ShowTrees;
};

}  // namespace arckit
