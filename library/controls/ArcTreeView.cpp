/*
 * Turns the member names of an archive into a tree of folder nodes and keeps a linked list view on
 * the folder of the current node. Records are reduced to one member per folder, sorted, and split
 * at "/" into nodes; making a node current then passes its path to the list view and after that to
 * OnChange. Two lookup maps hold raw node pointers, so any change of nodes must either maintain
 * them or mark them invalid. Own changes run under changingNodes_, while changes from elsewhere
 * are noticed through the model's signals. On loading, the list view must hold the new records
 * before the first node is selected.
 */
#include <arckit/controls/ArcListView.h>
#include <arckit/controls/ArcTreeView.h>
#include <arckit/controls/MemberNames.h>
#include <arckit/controls/MemberReader.h>
#include <arckit/controls/ScopedFlag.h>
#include <arckit/controls/ShellIcons.h>
#include <arckit/platform/FileNames.h>

#include <QHeaderView>
#include <QSignalBlocker>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace arckit {

namespace {

// The exact bytes of the text are stored beside the display text, because several byte strings may
// look alike once converted for display.
constexpr int kNodeTextRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedImageRole = Qt::UserRole + 2;
const char* const kRootText = "Root";

// No repaint and no selection notices while the nodes are replaced; nothing depends on the
// notices that deleting nodes would give.
class NodeUpdateBracket {
public:
    // Only the widget's own signals are blocked. The model is a separate object and still reports
    // its changes, which is why changes of nodes also need changingNodes_.
    explicit NodeUpdateBracket(QTreeWidget& tree)
        : tree_(tree), wasEnabled_(tree.updatesEnabled()), signals_(&tree) {
        tree_.setUpdatesEnabled(false);
    }
    // Restores the earlier state instead of switching updates on, so a caller that had already
    // disabled them keeps them disabled. The signals are released after this body, when the
    // members are destroyed.
    ~NodeUpdateBracket() { tree_.setUpdatesEnabled(wasEnabled_); }
    NodeUpdateBracket(const NodeUpdateBracket&) = delete;
    NodeUpdateBracket& operator=(const NodeUpdateBracket&) = delete;

private:
    QTreeWidget& tree_;
    bool wasEnabled_;
    QSignalBlocker signals_;
};

// The node is null when nothing was current before or nothing is current now.
void ShowNodeIcon(QTreeWidgetItem* node, bool selected) {
    if (!node) return;
    const int index = selected ? TCustomArcTreeView::NodeSelectedImageIndex(node)
                               : TCustomArcTreeView::NodeImageIndex(node);
    node->setIcon(0, TShellIcons::Instance().Icon(index));
}

}  // namespace

// Mixes both parts of the key, since equal folder names under different parents are different
// nodes. Collisions are settled by the key's own comparison.
size_t TCustomArcTreeView::ChildKeyHash::operator()(const ChildKey& key) const {
    return std::hash<const void*>()(key.parent) * 31 + std::hash<std::string>()(key.text);
}

TCustomArcTreeView::TCustomArcTreeView(TComponent* owner, QWidget* parent)
    : QTreeWidget(parent), TComponent(owner) {
    setColumnCount(1);
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) {
                SelectedNodeChanged(current, previous);
            });
    ConnectNodeChangeWatch();
}

TCustomArcTreeView::~TCustomArcTreeView() {
    // Qt tears the nodes down after this body: nothing of ours may run then.
    blockSignals(true);
    // The model outlives this body and would otherwise still report the removal of its nodes to
    // this half-destroyed object.
    disconnect(model(), nullptr, this, nullptr);
    // Unlinks both ways, so that the list view keeps no pointer to this tree.
    SetArcListView(nullptr);
}

// ---- loading ----

void TCustomArcTreeView::LoadArchive(const std::string& fileName) {
    if (fileName.empty()) return;
    // Stored before the read because BuildTree takes the name from here, so a failed read leaves
    // the new name with no nodes. After an option change fileName refers to FArcFileName itself,
    // so nothing below may clear that member.
    FArcFileName = fileName;
    if (!FArcListView) {
        BuildTree();
        SelectFirstNode();
        return;
    }
    {
        // A failed read leaves no nodes of the archive shown before.
        NodeUpdateBracket bracket(*this);
        ClearNodes();
    }
    // The records of the archive shown before are let go once the new one is open, so the two are
    // never held at once; an error of the component before that leaves the list as it was.
    std::vector<TArcMemberInfo> members;
    TMemberReadControl control;
    control.onOpened = [this] { FArcListView->DropMembers(); };
    // The result is not judged here but handed on to the list view together with whatever records
    // were read.
    const int result = ReadArchiveMembers(FArcListView, FArcListView->Handle(), fileName, members, control);
    ShowLoadedArchive(fileName, std::move(members), result);
}

void TCustomArcTreeView::ShowLoadedArchive(const std::string& fileName, std::vector<TArcMemberInfo> members,
                                           int enumResult) {
    if (fileName.empty()) return;
    FArcFileName = fileName;
    // The nodes must be made before the records are moved into the list view below, which leaves
    // the vector without them.
    BuildTreeFrom(members);
    if (FArcListView) {
        FArcListView->SetArcFileName(fileName);
        FArcListView->TakeMembers(std::move(members), enumResult);
    }
    // Comes last because it makes the list view show the path of the selected node, and that needs
    // the new records.
    SelectFirstNode();
}

void TCustomArcTreeView::Clear() {
    FArcFileName.clear();
    if (FArcListView) FArcListView->Clear();
    {
        NodeUpdateBracket bracket(*this);
        ClearNodes();
    }
    // The bracket kept the widget from announcing the lost selection, so the event is raised by
    // hand.
    if (OnChange) OnChange(this, nullptr);
}

void TCustomArcTreeView::BuildTree() {
    if (FArcFileName.empty()) return;
    {
        NodeUpdateBracket bracket(*this);
        // Emptied ahead of the read, so that an exception from it leaves no old nodes behind.
        ClearNodes();
    }
    std::vector<TArcMemberInfo> members;
    ReadArchiveMembers(this, Handle(), FArcFileName, members);
    BuildTreeFrom(members);
}

// FArcFileName must already be set, since the archive node takes its text and icon from it.
void TCustomArcTreeView::BuildTreeFrom(const std::vector<TArcMemberInfo>& members) {
    NodeUpdateBracket bracket(*this);
    ClearNodes();
    const std::vector<TFolderMember> firsts = FirstMemberOfEachFolder(members);

    TScopedFlag changing(changingNodes_);
    if (FShowAllList) {
        const std::string archiveName = ExtractFileName(FArcFileName);
        const int icon = TShellIcons::Instance().FileType(archiveName).iconIndex;
        // A file type has no "open" icon of its own in the icon theme: the selected image is the same.
        addTopLevelItem(NewNode(archiveName, icon, icon));
    }
    if (FShowTrees) {
        // Built apart from the widget and attached once: far cheaper than one insertion per node.
        QTreeWidgetItem* root = NewNode(kRootText, GetFolderIconIndex(), GetOpenFolderIconIndex());
        // The root is not in the widget yet, so RebuildChildIndex could not see it. That works
        // because ClearNodes left the child index empty but valid, and AddMemberPath then adds
        // each new node to it.
        for (const TFolderMember& first : firsts) AddMemberPath(root, first.name);
        addTopLevelItem(root);
        expandAll();
    }
    // The model watch ignores changes made under the flag, so the path index is dropped by hand.
    // The child index stays valid, as AddMemberPath kept it current.
    pathIndexValid_ = false;
}

// The nodes are made as the members, sorted by name (equal names in the archive's order), would
// make them one after the other; only the first member of each folder makes any, so only those
// are kept and sorted, not every member.
std::vector<TCustomArcTreeView::TFolderMember> TCustomArcTreeView::FirstMemberOfEachFolder(
    const std::vector<TArcMemberInfo>& members) {
    // For "b/x", "a/c/y" and "a/k" the keys are "b/", "a/c/" and "a/", and the sorted result is
    // "a/c/y", "a/k", "b/x". The nodes therefore appear as a, c below a, then b.
    std::unordered_map<std::string, TFolderMember, TTransparentHash, std::equal_to<>> firstInFolder;
    ForEachStoredName(members, [&](size_t index, const TArcMemberInfo&, std::string_view name) {
        const size_t slash = name.rfind('/');         // never a trail byte of CP932
        if (slash == std::string_view::npos) return;  // in the root: makes no node
        const std::string_view folder = name.substr(0, slash + 1);
        // The transparent hash lets a view be looked up, so no string is built for a member whose
        // folder is known. Replacing only on a strictly smaller name keeps the one met first among
        // equals.
        const auto it = firstInFolder.find(folder);
        if (it == firstInFolder.end())
            firstInFolder.emplace(std::string(folder), TFolderMember{std::string(name), index});
        else if (CompareMemberNames(name, it->second.name) < 0)
            it->second = TFolderMember{std::string(name), index};
    });
    std::vector<TFolderMember> firsts;
    firsts.reserve(firstInFolder.size());
    for (auto& entry : firstInFolder) firsts.push_back(std::move(entry.second));
    // The map has no useful order of its own. "A/x" and "a/x" compare equal yet belong to two
    // folders, so the place in the archive decides which node comes first.
    std::sort(firsts.begin(), firsts.end(), [](const TFolderMember& a, const TFolderMember& b) {
        const int order = CompareMemberNames(a.name, b.name);
        return order != 0 ? order < 0 : a.index < b.index;
    });
    return firsts;
}

// Only text that ends in "/" becomes a node: "docs/img/a.png" gives docs and, below it, img, while
// "a.png" is left over. An empty part, as in "a//b", gives a node with empty text.
void TCustomArcTreeView::AddMemberPath(QTreeWidgetItem* node, std::string_view path) {
    if (!node) return;
    TScopedFlag changing(changingNodes_);
    // The index may be out of date if other code changed nodes since the last call; without the
    // rebuild a folder could be added twice or a deleted node be used.
    if (!childIndexValid_) RebuildChildIndex();
    // "/" is never a trail byte of CP932, so a byte search splits on whole characters.
    for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/')) {
        const std::string_view head = path.substr(0, slash);
        path.remove_prefix(slash + 1);
        QTreeWidgetItem* child = FindChild(node, head);
        if (!child) {
            child = NewNode(std::string(head), GetFolderIconIndex(), GetOpenFolderIconIndex());
            node->addChild(child);
            // Entered at once, so that the next member path finds this folder instead of making a
            // second one.
            childIndex_.emplace(ChildKey{node, std::string(head)}, child);
            pathIndexValid_ = false;
            // False while BuildTreeFrom fills its detached root, which it expands in one go after
            // attaching it.
            if (node->treeWidget() == this) expandRecursively(indexFromItem(node));
        }
        node = child;
    }
}

QTreeWidgetItem* TCustomArcTreeView::FindChild(QTreeWidgetItem* node, std::string_view text) {
    const auto it = childIndex_.find(ChildKey{node, std::string(text)});
    return it == childIndex_.end() ? nullptr : it->second;
}

// The new node belongs to no tree, so the caller has to attach it, after which Qt deletes it with
// its parent or the widget.
QTreeWidgetItem* TCustomArcTreeView::NewNode(const std::string& text, int image, int selectedImage) {
    auto* node = new QTreeWidgetItem;
    node->setText(0, DisplayText(text));
    node->setData(0, kNodeTextRole, QByteArray(text.data(), qsizetype(text.size())));
    node->setData(0, kImageRole, image);
    node->setData(0, kSelectedImageRole, selectedImage);
    node->setIcon(0, TShellIcons::Instance().Icon(image));
    return node;
}

void TCustomArcTreeView::ClearNodes() {
    TScopedFlag changing(changingNodes_);
    clear();
    // The deleted nodes leave dangling pointers in both maps, so they are emptied too. An empty
    // child index is correct for an empty tree and counts as valid.
    childIndex_.clear();
    childIndexValid_ = true;
    pathIndex_.clear();
    pathIndexValid_ = false;
}

void TCustomArcTreeView::SelectFirstNode() {
    // Must run after the update bracket has ended, or the change of the current node would reach
    // neither the list view nor OnChange. The archive node comes first when it is shown, otherwise
    // "Root" does.
    if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0));
}

// ---- options ----

void TCustomArcTreeView::SetShowAllList(bool show) {
    FShowAllList = show;
    RebuildAfterOptionChange();
}

void TCustomArcTreeView::SetShowTrees(bool show) {
    FShowTrees = show;
    RebuildAfterOptionChange();
}

void TCustomArcTreeView::RebuildAfterOptionChange() {
    if (FArcFileName.empty()) return;  // a form being loaded: only the value is stored
    // When the list view is linked and there will be nodes, both controls are loaded again
    // together from one read.
    if (FArcListView && (FShowAllList || FShowTrees)) {
        LoadArchive(FArcFileName);
        return;
    }
    BuildTree();
    if (topLevelItemCount() == 0) {
        // With both options off there is no node to select and so no notice of a change; the list
        // view is given the empty path directly.
        if (FArcListView) FArcListView->ShowPath(std::string());
        return;
    }
    SelectFirstNode();
}

// ---- view paths ----

std::string TCustomArcTreeView::NodeText(const QTreeWidgetItem* node) {
    if (!node) return std::string();
    const QVariant bytes = node->data(0, kNodeTextRole);
    if (!bytes.isValid()) return FromDisplayText(node->text(0));  // a node someone else added
    const QByteArray text = bytes.toByteArray();
    return std::string(text.constData(), size_t(text.size()));
}

int TCustomArcTreeView::NodeImageIndex(const QTreeWidgetItem* node) {
    return node ? node->data(0, kImageRole).toInt() : -1;
}

int TCustomArcTreeView::NodeSelectedImageIndex(const QTreeWidgetItem* node) {
    return node ? node->data(0, kSelectedImageRole).toInt() : -1;
}

// Climbs to the top-level node, then joins the texts in reverse: img below docs below Root gives
// "Root/docs/img/". A null node gives an empty path.
std::string TCustomArcTreeView::GetNodePath(const QTreeWidgetItem* node) const {
    std::vector<const QTreeWidgetItem*> chain;
    for (; node; node = node->parent()) chain.push_back(node);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path += NodeText(*it);
        path += '/';
    }
    return path;
}

std::string TCustomArcTreeView::GetSelectedPath() const { return GetNodePath(currentItem()); }

// The closing "/" is part of the key, so "Root/docs/" can be found but "Root/docs" cannot. The
// index is rebuilt here on the first lookup after a change.
QTreeWidgetItem* TCustomArcTreeView::FindNodeByPath(const std::string& path) const {
    if (path.empty()) return nullptr;
    if (!pathIndexValid_) RebuildPathIndex();
    const auto it = pathIndex_.find(path);
    return it == pathIndex_.end() ? nullptr : it->second;
}

void TCustomArcTreeView::RebuildPathIndex() const {
    // One pre-order walk; the first node of a path wins, as a linear search would find it.
    pathIndex_.clear();
    struct Pending {
        QTreeWidgetItem* node;
        std::string path;
    };
    std::vector<Pending> stack;
    // Pushed last to first, so that the stack hands the nodes out first to last; the children
    // below are pushed the same way.
    for (int i = topLevelItemCount() - 1; i >= 0; --i) stack.push_back({topLevelItem(i), std::string()});
    while (!stack.empty()) {
        Pending visit = std::move(stack.back());
        stack.pop_back();
        visit.path += NodeText(visit.node);
        visit.path += '/';
        for (int i = visit.node->childCount() - 1; i >= 0; --i)
            stack.push_back({visit.node->child(i), visit.path});
        // Comes after the children have copied the path, because it is moved away here. emplace
        // leaves an existing entry alone, which is what lets the first node win.
        pathIndex_.emplace(std::move(visit.path), visit.node);
    }
    pathIndexValid_ = true;
}

// Covers only nodes attached to the widget. The parents may be visited in any order because the
// parent is part of the key, but the children of one parent go in ascending order, so the first of
// equal texts is kept.
void TCustomArcTreeView::RebuildChildIndex() {
    childIndex_.clear();
    std::vector<QTreeWidgetItem*> stack;
    for (int i = 0; i < topLevelItemCount(); ++i) stack.push_back(topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* node = stack.back();
        stack.pop_back();
        for (int i = 0; i < node->childCount(); ++i) {
            childIndex_.emplace(ChildKey{node, NodeText(node->child(i))}, node->child(i));
            stack.push_back(node->child(i));
        }
    }
    childIndexValid_ = true;
}

void TCustomArcTreeView::ConnectNodeChangeWatch() {
    QAbstractItemModel* nodes = model();
    auto changed = [this] { NodesChangedElsewhere(); };
    connect(nodes, &QAbstractItemModel::rowsInserted, this, changed);
    // Removal and reset are caught before they happen, so that the indexes are already marked
    // invalid when the nodes they point to are deleted.
    connect(nodes, &QAbstractItemModel::rowsAboutToBeRemoved, this, changed);
    connect(nodes, &QAbstractItemModel::rowsMoved, this, changed);
    connect(nodes, &QAbstractItemModel::modelAboutToBeReset, this, changed);
    connect(nodes, &QAbstractItemModel::layoutChanged, this, changed);
    connect(nodes, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // An empty role list means that anything may have changed. Swapping an icon, as
                // each change of selection does, reports another role and leaves the indexes
                // valid.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(kNodeTextRole))
                    NodesChangedElsewhere();
            });
}

// Only marks the indexes, so a long run of outside changes costs one rebuild at the next lookup.
void TCustomArcTreeView::NodesChangedElsewhere() {
    if (changingNodes_) return;
    childIndexValid_ = false;
    pathIndexValid_ = false;
}

// ---- selection ----

void TCustomArcTreeView::SelectPath(const std::string& path) {
    if (QTreeWidgetItem* node = FindNodeByPath(path)) {
        // If this node is already current, Qt reports no change, and neither the list view nor
        // OnChange is called.
        setCurrentItem(node);
        scrollToItem(node);
    } else {
        // Also resets the current item, unlike clearSelection, so SelectedNodeChanged runs with a
        // null node and the list view gets an empty path.
        selectionModel()->clear();
    }
}

void TCustomArcTreeView::SelectedNodeChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    ShowNodeIcon(previous, false);
    ShowNodeIcon(current, true);
    // Updated before OnChange, so that a handler finds the list view already on the new path.
    if (FArcListView) FArcListView->ShowPath(GetNodePath(current));
    if (OnChange) OnChange(this, current);
}

// ---- linking ----

void TCustomArcTreeView::SetArcListView(TCustomArcListView* listView) {
    // Besides saving work, this ends the recursion when a call for the same link comes back here.
    if (listView == FArcListView) return;
    if (TCustomArcListView* old = FArcListView) {
        if (old->FArcTreeView == this) old->FArcTreeView = nullptr;
        RemoveFreeNotification(old);
    }
    FArcListView = nullptr;
    if (listView) {
        // A list view serves one tree: the tree it served before lets it go.
        TCustomArcTreeView* former = listView->FArcTreeView;
        // If tree A holds the list view and tree B asks for it, A unlinks first, which sets the
        // list view's back pointer to null. Setting that pointer to this tree must therefore come
        // afterwards.
        if (former && former != this && former->FArcListView == listView) former->SetArcListView(nullptr);
        listView->FArcTreeView = this;
        FreeNotification(listView);
    }
    FArcListView = listView;
}

// When the linked list view is being destroyed, only the pointer is dropped. SetArcListView would
// still write to the list view's members.
void TCustomArcTreeView::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && FArcListView &&
        component == static_cast<TComponent*>(FArcListView))
        FArcListView = nullptr;
}

}  // namespace arckit
