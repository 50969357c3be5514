/*
 * Builds the context menu of the member list and carries out its commands on the current
 * selection. Popup refreshes which entries are enabled before it shows the menu. Open, extract,
 * rename and delete are passed on to the form and to its TArchiveEditing object; opening with a
 * chosen application, copying names and showing properties are done here. Opening with an
 * application goes through a staged copy on disk, which must be found again and pass the program
 * check before it is handed over.
 */
#include "RowContextMenu.h"

#include <arckit/controls/MemberNames.h>

#include <QClipboard>
#include <QGuiApplication>

#include "ArcApplication.h"
#include "ArchiveEditing.h"
#include "MemberOpener.h"
#include "MemberProperties.h"
#include "MemberStaging.h"
#include "OpenWith.h"
#include "Unit1.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace {

// Null for no selection, for several rows and for a folder, so that callers need a single test.
const TArcListRow* SingleFileRow(const TCustomArcListView& list) {
    const auto rows = list.SelectedRows();
    return rows.size() == 1 && !rows.front()->IsFolder() ? rows.front() : nullptr;
}

}  // namespace

TRowContextMenu::TRowContextMenu(Unit1::TForm1& form) : QObject(&form), form_(form) {
    setObjectName("RowContextMenu");
    RowMenu1 = new QMenu(&form_);
    RowMenu1->setObjectName("RowMenu1");
    RowOpen1 = AddAction(tr("開く(&O)"), "RowOpen1", "document-open");
    RowOpenWith1 = AddAction(tr("アプリケーションで開く(&W)..."), "RowOpenWith1", "system-run");
    RowMenu1->addSeparator();
    RowExtract1 = AddAction(tr("展開(&E)..."), "RowExtract1", "archive-extract");
    RowCopyName1 = AddAction(tr("名前をコピー(&C)"), "RowCopyName1", "edit-copy");
    RowMenu1->addSeparator();
    RowRename1 = AddAction(tr("名前の変更(&M)..."), "RowRename1", "edit-rename");
    RowDelete1 = AddAction(tr("削除(&D)"), "RowDelete1", "edit-delete");
    RowMenu1->addSeparator();
    RowProperties1 = AddAction(tr("プロパティ(&R)"), "RowProperties1", "document-properties");
    connect(RowOpen1, &QAction::triggered, &form_, &Unit1::TForm1::ArcListView1DblClick);
    connect(RowOpenWith1, &QAction::triggered, this, &TRowContextMenu::OpenWith);
    // Goes through the form's own action, and trigger does nothing while that action is disabled.
    connect(RowExtract1, &QAction::triggered, form_.FileExtract1, &QAction::trigger);
    connect(RowCopyName1, &QAction::triggered, this, &TRowContextMenu::CopyNames);
    connect(RowProperties1, &QAction::triggered, this, &TRowContextMenu::ShowProperties);
    connect(RowRename1, &QAction::triggered, this, [this] {
        // Looked up at each click, since the form may have no editing object.
        if (TArchiveEditing* editing = ArchiveEditingOf(form_)) editing->RenameSelected();
    });
    connect(RowDelete1, &QAction::triggered, this, [this] {
        if (TArchiveEditing* editing = ArchiveEditingOf(form_)) editing->DeleteSelected();
    });

    form_.ArcListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form_.ArcListView1, &QWidget::customContextMenuRequested, this, &TRowContextMenu::Popup);
}

QAction* TRowContextMenu::AddAction(const QString& text, const char* name, const char* icon) {
    auto* action = new QAction(QIcon::fromTheme(icon), text, RowMenu1);
    action->setObjectName(name);
    RowMenu1->addAction(action);
    return action;
}

void TRowContextMenu::UpdateActions() {
    const auto rows = form_.ArcListView1->SelectedRows();
    const bool oneFile = SingleFileRow(*form_.ArcListView1) != nullptr;
    // One row of either kind will do here, folders included, unlike the entries below that need a
    // single file.
    RowOpen1->setEnabled(rows.size() == 1);
    RowOpenWith1->setEnabled(oneFile);
    // Depends on an open archive and not on the selection, so extraction is offered with no row
    // selected.
    RowExtract1->setEnabled(!form_.ArcListView1->ArcFileName().empty());
    RowCopyName1->setEnabled(!rows.empty());
    RowProperties1->setEnabled(oneFile);
    const TArchiveEditing* editing = ArchiveEditingOf(form_);
    // Follows the state of the editing object's own action in addition to the selection, so the
    // menu does not offer a change that is disabled there.
    RowRename1->setEnabled(oneFile && editing && editing->RenameMember1->isEnabled());
    RowDelete1->setEnabled(!rows.empty() && editing && editing->DeleteFiles1->isEnabled());
}

void TRowContextMenu::Popup(const QPoint& pos) {
    if (form_.ArcListView1->ArcFileName().empty()) return;
    UpdateActions();
    // The position arrives in the coordinates of the viewport, not of the whole list widget;
    // mapping from the list would shift the menu by the header's height.
    RowMenu1->popup(form_.ArcListView1->viewport()->mapToGlobal(pos));
}

void TRowContextMenu::OpenWith() {
    const TArcListRow* row = SingleFileRow(*form_.ArcListView1);
    if (!row) return;
    const TStagedMembers staged = StageMembers(form_, {row->member->Info.szFileName});
    // An empty path covers both failures, nothing extracted and no usable file for this row in the
    // folder, so one message serves for them.
    const std::string path = staged.folder.empty() ? std::string() : StagedPathOf(form_, *row, staged.folder);
    if (path.empty()) {
        TArcApplication::ReportError(tr("展開できませんでした: %1").arg(DisplayText(row->caption)));
        return;
    }
    // Tested on the extracted file, before any chooser appears. The message names where the file
    // went, so the user can still get at it.
    if (IsProgramOrLauncher(path)) {
        TArcApplication::ReportError(tr("%1 はプログラムまたは起動用のファイルなので開きません。\n展開先: %2")
                                         .arg(DisplayText(row->caption), QString::fromStdString(path)));
        return;
    }
    OpenWithChosenApplication(form_.Hooks().openWithChooser, path, DisplayText(row->caption));
}

void TRowContextMenu::CopyNames() {
    QStringList names;
    for (const TArcListRow* row : form_.ArcListView1->SelectedRows()) names << DisplayText(row->caption);
    // With nothing selected the clipboard keeps what it had. Several names are put one to a line.
    if (!names.isEmpty()) QGuiApplication::clipboard()->setText(names.join('\n'));
}

void TRowContextMenu::ShowProperties() {
    const TArcListRow* row = SingleFileRow(*form_.ArcListView1);
    if (!row) return;
    form_.Dialogs().ShowNotice({TNoticeKind::Information, MemberPropertiesText(*row->member), {}});
}

// Relies on the object name set in the constructor and on the form being the direct parent; null
// when no such child exists.
TRowContextMenu* RowContextMenuOf(const Unit1::TForm1& form) {
    return form.findChild<TRowContextMenu*>("RowContextMenu", Qt::FindDirectChildrenOnly);
}

}  // namespace arckit::apps
