/*
 * Puts file-manager keys on the form and keeps their actions in step with the folder shown. Going
 * up, back or forward only selects a path in the tree; the tree's OnChange then leads to
 * PathShown, which records the visit and refreshes the actions. A flag marks selections that come
 * from the history itself, so that they are not recorded again. The enabled states are worked out
 * from the history and the tree each time, so UpdateActions has to run after either changes.
 */
#include "KeyboardNavigation.h"

#include <arckit/controls/ScopedFlag.h>

#include <QKeyEvent>
#include <QMenuBar>

#include "NameFilter.h"
#include "Unit1.h"

namespace arckit::apps {

TKeyboardNavigation::TKeyboardNavigation(Unit1::TForm1* form, TNameFilter* filter)
    : QObject(form), form_(form), filter_(filter) {
    back_ = NewAction(tr("戻る"), {QKeySequence(Qt::ALT | Qt::Key_Left)}, "go-previous");
    forward_ = NewAction(tr("進む"), {QKeySequence(Qt::ALT | Qt::Key_Right)}, "go-next");
    up_ = NewAction(tr("上のフォルダ"), {QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::Key_Backspace)},
                    "go-up");
    reload_ = NewAction(tr("再読み込み"), {QKeySequence(Qt::Key_F5)}, "view-refresh");
    find_ = NewAction(tr("名前で絞り込み"), {QKeySequence(Qt::CTRL | Qt::Key_F)}, "edit-find");
    delete_ = NewAction(tr("削除"), {QKeySequence(Qt::Key_Delete)}, "edit-delete");
    back_->setObjectName("GoBack");
    forward_->setObjectName("GoForward");
    up_->setObjectName("GoUp");
    reload_->setObjectName("Reload");
    find_->setObjectName("FilterByName");
    delete_->setObjectName("DeleteMembers");
    connect(back_, &QAction::triggered, this, &TKeyboardNavigation::GoBack);
    connect(forward_, &QAction::triggered, this, &TKeyboardNavigation::GoForward);
    connect(up_, &QAction::triggered, this, &TKeyboardNavigation::GoUp);
    connect(reload_, &QAction::triggered, this, &TKeyboardNavigation::Reload);
    connect(find_, &QAction::triggered, filter_, &TNameFilter::Focus);
    connect(delete_, &QAction::triggered, form_, &Unit1::TForm1::DeleteRequested);

    viewMenu_ = form_->menuBar()->addMenu(tr("表示(&V)"));
    viewMenu_->setObjectName("View1");
    viewMenu_->addActions({back_, forward_, up_});
    viewMenu_->addSeparator();
    // Delete is left out of this menu; its key works because NewAction adds the action to the form
    // itself.
    viewMenu_->addActions({reload_, find_});

    // The list's Enter; the tree's OnChange is where every change of folder passes.
    form_->ArcListView1->installEventFilter(this);
    // The handler already installed is copied before being replaced, and runs first, so the form's
    // own reaction to a new folder is kept.
    auto previous = form_->ArcTreeView1->OnChange;
    form_->ArcTreeView1->OnChange = [this, previous](TCustomArcTreeView* sender, QTreeWidgetItem* node) {
        if (previous) previous(sender, node);
        PathShown(form_->ArcTreeView1->GetSelectedPath());
    };
    // Paths of the archive before mean nothing in the next one.
    connect(form_, &Unit1::TForm1::ArchiveOpening, this, [this] {
        history_.Clear();
        UpdateActions();
    });
    // New actions start out enabled, so they are set right once before any archive is open.
    UpdateActions();
}

QAction* TKeyboardNavigation::NewAction(const QString& text, const QList<QKeySequence>& keys,
                                        const char* icon) {
    auto* action = new QAction(QIcon::fromTheme(QString::fromLatin1(icon)), text, form_);
    action->setShortcuts(keys);
    // Window-wide; an edit box that takes the key itself (Backspace, Delete) still gets it first.
    action->setShortcutContext(Qt::WindowShortcut);
    // A shortcut only fires for an action that belongs to a widget; being in no menu, an action
    // would otherwise have a dead key.
    form_->addAction(action);
    return action;
}

bool TKeyboardNavigation::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_->ArcListView1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key and Enter the keypad's. Answering true keeps the key from the
        // list, which could otherwise react to it as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenCurrentRow();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TKeyboardNavigation::OpenCurrentRow() {
    TArcListView* list = form_->ArcListView1;
    const TArcListRow* row = list->CurrentRow();
    // The name filter can hide the row that is still current; Enter must not open something the
    // user cannot see.
    if (!row || list->isRowHidden(list->currentIndex().row(), QModelIndex())) return;
    if (row->IsFolder())
        list->ShowPath(list->CurrentPath() + row->caption + "/");
    else
        form_->OpenMember(*row);
}

void TKeyboardNavigation::GoUp() {
    // At the top there is no parent, and the key does nothing.
    if (const auto parent = ParentViewPath(form_->ArcTreeView1->GetSelectedPath()))
        form_->ArcTreeView1->SelectPath(*parent);
}

void TKeyboardNavigation::GoBack() { ShowFromHistory(history_.Back()); }

void TKeyboardNavigation::GoForward() { ShowFromHistory(history_.Forward()); }

void TKeyboardNavigation::ShowFromHistory(const std::optional<std::string>& path) {
    // No path means the history has nothing further in that direction.
    if (!path) return;
    {
        // While this is set, PathShown skips Visit. Without it, each step back would be entered as
        // a new visit and going forward would no longer work as expected.
        TScopedFlag following(followingHistory_);
        form_->ArcTreeView1->SelectPath(*path);
    }
    // Needed even though PathShown does the same, since selecting a path that is already selected
    // may bring no OnChange.
    UpdateActions();
}

void TKeyboardNavigation::Reload() {
    const std::string archive = form_->ArcTreeView1->ArcFileName();
    if (archive.empty()) return;
    // Read before the archive is opened again, because opening refills the tree and the selection
    // is lost.
    const std::string path = form_->ArcTreeView1->GetSelectedPath();
    form_->FileOpen1Accept(QString::fromStdString(archive));
    // Back in the folder the user was in, if the archive still has it.
    if (!path.empty() && form_->ArcTreeView1->FindNodeByPath(path)) form_->ArcTreeView1->SelectPath(path);
}

void TKeyboardNavigation::PathShown(const std::string& path) {
    if (!followingHistory_) history_.Visit(path);
    UpdateActions();
}

// Filtering and deleting are not handled here: their actions keep whatever state they have.
void TKeyboardNavigation::UpdateActions() {
    back_->setEnabled(history_.CanGoBack());
    forward_->setEnabled(history_.CanGoForward());
    up_->setEnabled(ParentViewPath(form_->ArcTreeView1->GetSelectedPath()).has_value());
    reload_->setEnabled(!form_->ArcTreeView1->ArcFileName().empty());
}

}  // namespace arckit::apps
