/*
 * Moves files between the window and the desktop through two event filters. On the list's
 * viewport, a left press followed by enough movement starts a drag, for which the selected members
 * are first extracted to a staging folder and offered as file URLs. On the form, drag events
 * carrying local files are accepted, and the final drop goes to Dropped, which either opens an
 * archive or adds the files. Staging folders are collected until the destructor removes them.
 */
#include "MemberDrag.h"

#include <arckit/core/ArchiverTypes.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QUrl>
#include <filesystem>

#include "ArchiveEditing.h"
#include "MemberStaging.h"
#include "Unit1.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace {

// URLs that are not local are skipped, and missing data gives an empty list, which DropEvent takes
// as a reason to refuse.
QStringList LocalFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

bool IsArchiveName(const QString& path) {
    const TArchiverType type = DetectArchiverType(path.toStdString(), true);
    return type != TArchiverType::atNone && type != TArchiverType::atAutoDetect;
}

}  // namespace

TMemberDrag::TMemberDrag(Unit1::TForm1& form) : QObject(&form), form_(form) {
    setObjectName("MemberDrag");
    form_.setAcceptDrops(true);
    form_.installEventFilter(this);
    // A scroll area gets its mouse events on the viewport, so a filter on the list itself would
    // miss them.
    listViewport_ = form_.ArcListView1->viewport();
    listViewport_->installEventFilter(this);
}

TMemberDrag::~TMemberDrag() {
    std::error_code ec;
    // The error_code form does not throw for a folder that cannot be removed, so the remaining
    // ones still get their turn.
    for (const std::string& folder : stagedFolders_) std::filesystem::remove_all(folder, ec);
}

std::unique_ptr<QMimeData> TMemberDrag::SelectionMimeData() {
    const auto rows = form_.ArcListView1->SelectedRows();
    if (rows.empty()) return nullptr;
    // The row pointers taken above are used again after this call, so staging must leave the
    // list's rows in place.
    const TStagedMembers staged = StageMembers(form_, form_.SelectedMemberNames());
    if (staged.folder.empty()) return nullptr;
    // Noted before any URL is built, so the folder is removed in the end even when nothing can be
    // offered.
    stagedFolders_.push_back(staged.folder);
    QList<QUrl> urls;
    for (const TArcListRow* row : rows) {
        const std::string path = StagedPathOf(form_, *row, staged.folder);
        if (!path.empty()) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    }
    if (urls.isEmpty()) return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

void TMemberDrag::StartDrag() {
    std::unique_ptr<QMimeData> data = SelectionMimeData();
    if (!data) return;
    // The viewport as source is what lets DropEvent recognise this drag when it comes back over
    // the window.
    auto* drag = new QDrag(form_.ArcListView1->viewport());
    drag->setMimeData(data.release());
    // The drag has taken over the data by now. Only copying is offered: a move would take the
    // staged files and leave the archive as it was.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool TMemberDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &form_ && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                              event->type() == QEvent::Drop))
        return DropEvent(event);
    if (watched != listViewport_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A press of another button clears the flag, so only the left one can lead to a drag.
        pressed_ = mouse->button() == Qt::LeftButton;
        pressedAt_ = mouse->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        pressed_ = false;
    } else if (event->type() == QEvent::MouseMove && pressed_) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: from (10,10) to (14,17) is 4 + 7 = 11, enough for
        // a threshold of 10. The button is checked again in case its release never reached the
        // viewport.
        if ((mouse->buttons() & Qt::LeftButton) &&
            (mouse->position().toPoint() - pressedAt_).manhattanLength() >=
                QApplication::startDragDistance()) {
            // Cleared before the drag, which runs its own event loop and may swallow the release;
            // left set, a later move could start a second drag.
            pressed_ = false;
            StartDrag();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool TMemberDrag::DropEvent(QEvent* event) {
    // Qt's enter and move events derive from the drop event, so one cast serves all three. Enter
    // and move only signal acceptance; the files are acted on at the drop.
    auto* drop = static_cast<QDropEvent*>(event);
    // Our own drag coming back over the window is no drop.
    if (drop->source() || LocalFiles(drop->mimeData()).isEmpty()) {
        drop->ignore();
        return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (event->type() == QEvent::Drop) Dropped(LocalFiles(drop->mimeData()));
    return true;
}

void TMemberDrag::Dropped(const QStringList& paths) {
    if (paths.isEmpty()) return;
    TArchiveEditing* editing = ArchiveEditingOf(form_);
    const bool canAdd =
        editing && editing->Writability().canAdd && !form_.ArcListView1->ArcFileName().empty();
    // The file check keeps a folder named like an archive from being opened as one.
    const bool oneArchive = paths.size() == 1 && QFileInfo(paths[0]).isFile() && IsArchiveName(paths[0]);
    // With nothing to add to, a single archive is opened without a question and any other drop is
    // passed over.
    if (!canAdd) {
        if (oneArchive) form_.FileOpen1Accept(paths[0]);
        return;
    }
    TQuestion question;
    question.text = TMemberDrag::tr("%n 個のファイルを書庫 %1 に追加しますか?", nullptr, int(paths.size()))
                        .arg(QFileInfo(QString::fromStdString(form_.ArcListView1->ArcFileName())).fileName());
    question.choices = {TMemberDrag::tr("追加"), TMemberDrag::tr("キャンセル")};
    // Opening goes between the other two, so the answers are 0 add, 1 open, 2 cancel; without it 1
    // is cancel. That is why the cancel index is computed afterwards and answer 1 is checked
    // together with oneArchive.
    if (oneArchive) question.choices.insert(1, TMemberDrag::tr("書庫として開く"));
    question.cancelChoice = int(question.choices.size()) - 1;
    const int answer = form_.Dialogs().Ask(question);
    if (answer == 0)
        editing->AddFiles(paths);
    else if (oneArchive && answer == 1)
        form_.FileOpen1Accept(paths[0]);
}

}  // namespace arckit::apps
