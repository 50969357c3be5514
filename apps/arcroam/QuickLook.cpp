/*
 * Previews the first selected row of the member list in a dock with three pages: text, image and
 * message. Space toggles the dock; while it is visible, each change of selection leads through
 * ShowCurrent to ShowRow. ShowRow picks a size cap by the name's suffix, has ReadMember extract
 * that much into memory, then tries the bytes as an image and after that as text. Whatever cannot
 * be shown ends in ShowMessage, which also clears the encoding, so that encoding_ is set only
 * while the text page is up.
 */
#include "QuickLook.h"

#include <arckit/controls/MemberNames.h>
#include <arckit/platform/Exceptions.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QPixmap>
#include <cstring>

#include "ArcApplication.h"
#include "MemberPassword.h"
#include "TextDetection.h"
#include "Translations.h"
#include "Unit1.h"

namespace arckit::apps {

namespace {

constexpr int kResultBufferFull = 0x8005;  // ExtractMem: the member is larger than the buffer

// Compares in the form Qt lists its formats, lower case and without the dot: ".PNG" becomes "png".
// The suffix only decides the cap and whether decoding is tried; the content has the last word.
bool HasImageSuffix(const std::string& memberName) {
    QByteArray suffix = QByteArray::fromStdString(MemberExtension(memberName)).toLower();
    if (suffix.startsWith('.')) suffix.remove(0, 1);
    return !suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix);
}

}  // namespace

TQuickLook::TQuickLook(Unit1::TForm1& form) : QObject(&form), form_(form) {
    setObjectName("QuickLook");
    QuickLook1 = new QDockWidget(TQuickLook::tr("クイックルック"), &form_);
    QuickLook1->setObjectName("QuickLook1");
    QuickLook1->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    Pages = new QStackedWidget(QuickLook1);
    TextView = new QPlainTextEdit(Pages);
    TextView->setObjectName("QuickLookText");
    TextView->setReadOnly(true);
    TextView->setLineWrapMode(QPlainTextEdit::NoWrap);
    ImageView = new QLabel(Pages);
    ImageView->setObjectName("QuickLookImage");
    ImageView->setAlignment(Qt::AlignCenter);
    MessageView = new QLabel(Pages);
    MessageView->setObjectName("QuickLookMessage");
    MessageView->setAlignment(Qt::AlignCenter);
    MessageView->setWordWrap(true);
    for (QWidget* page : {static_cast<QWidget*>(TextView), static_cast<QWidget*>(ImageView),
                          static_cast<QWidget*>(MessageView)})
        Pages->addWidget(page);
    QuickLook1->setWidget(Pages);
    QuickLook1->setMinimumWidth(240);
    form_.addDockWidget(Qt::RightDockWidgetArea, QuickLook1);
    QuickLook1->hide();
    form_.ArcListView1->installEventFilter(this);
    // The preview on show belongs to the archive that was open before, so a visible pane goes back
    // to the prompt.
    connect(&form_, &Unit1::TForm1::ArchiveOpened, this, [this] {
        FollowSelection();
        if (QuickLook1->isVisible()) ShowMessage(TQuickLook::tr("ファイルを選んでください。"));
    });
    FollowSelection();
}

QString TQuickLook::Shown() const {
    if (Pages->currentWidget() == TextView) return QStringLiteral("text");
    if (Pages->currentWidget() == ImageView) return QStringLiteral("image");
    return QStringLiteral("message");
}

bool TQuickLook::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_.ArcListView1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            Toggle();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Dropping the old connection first keeps repeated calls from stacking up, which would read the
// member several times for one change of selection.
void TQuickLook::FollowSelection() {
    // The view gets a new selection model with each model it is given.
    disconnect(selectionConnection_);
    if (QItemSelectionModel* selection = form_.ArcListView1->selectionModel())
        selectionConnection_ = connect(selection, &QItemSelectionModel::selectionChanged, this, [this] {
            // A hidden pane reads nothing, so moving through the list costs no extraction.
            if (QuickLook1->isVisible()) ShowCurrent();
        });
}

void TQuickLook::Toggle() {
    if (QuickLook1->isVisible()) {
        QuickLook1->hide();
        return;
    }
    FollowSelection();  // the model may have been replaced since (a filter put in front of it)
    QuickLook1->show();
    ShowCurrent();
}

void TQuickLook::ShowCurrent() {
    const auto rows = form_.ArcListView1->SelectedRows();
    if (rows.empty() || rows.front()->IsFolder()) {
        ShowMessage(TQuickLook::tr("ファイルを選んでください。"));
        return;
    }
    ShowRow(*rows.front());
}

void TQuickLook::ShowMessage(const QString& text) {
    encoding_.clear();
    QuickLook1->setWindowTitle(TQuickLook::tr("クイックルック"));
    MessageView->setText(text);
    Pages->setCurrentWidget(MessageView);
}

// Reads through a TArchiveFile of its own, set to the list's archive. The buffer gets its full
// size before the call, since ExtractMem writes straight into it, and is cut to the bytes written
// afterwards.
bool TQuickLook::ReadMember(const std::string& memberName, DWORD cap, QByteArray& bytes, bool& truncated) {
    bytes.resize(qsizetype(cap));
    DWORD written = 0;
    int result = -1;
    try {
        TArchiveFile archive(&form_);
        archive.SetFileName(form_.ArcListView1->ArcFileName());
        archive.Options()->jso = 1;
        archive.Options()->jse = 1;
        archive.SetOutputSize(8192);
        result = RunWithPassword(form_, archive, [&] {
            // Each run of the lambda counts from zero, so that a repeated attempt does not keep
            // the figure of the one before.
            written = 0;
            return archive.ExtractMem(form_.Handle(), nullptr, memberName,
                                      reinterpret_cast<BYTE*>(bytes.data()), cap, &written);
        });
    } catch (const Exception& e) {
        ShowMessage(LibraryTextForUser(e.what()));
        return false;
    }
    // A full buffer is a success with a cut-off end: a 300 KiB text under the 256 KiB cap gives
    // its first 256 KiB and truncated set to true.
    truncated = result == kResultBufferFull;
    if (result != 0 && !truncated) {
        // Wipes what a failed extraction may have left in the caller's buffer.
        bytes.fill('\0');
        ShowMessage(TQuickLook::tr("読めませんでした: %1。").arg(ResultForUser(result)));
        return false;
    }
    bytes.resize(qsizetype(std::min(written, cap)));
    return true;
}

// On false the pane is left as it was, and ShowRow goes on to try the bytes as text.
bool TQuickLook::ShowImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The header's size is what decoding would allocate: a small file can claim a huge picture.
    if (!size.isValid() || qint64(size.width()) * size.height() > kQuickLookMaxPixels) return false;
    const QImage image = reader.read();
    if (image.isNull()) return false;
    encoding_.clear();
    QuickLook1->setWindowTitle(TQuickLook::tr("クイックルック"));
    // Pages may have no size before it is laid out. Pictures are only ever scaled down: 1000 x 500
    // in a room of 400 x 400 becomes 400 x 200, while a small icon keeps its size.
    const QSize room = Pages->size().isEmpty() ? QSize(240, 240) : Pages->size();
    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.width() > room.width() || pixmap.height() > room.height())
        pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ImageView->setPixmap(pixmap);
    Pages->setCurrentWidget(ImageView);
    return true;
}

void TQuickLook::ShowRow(const TArcListRow& row) {
    if (!QuickLook1->isVisible()) QuickLook1->show();
    // strnlen bounds the read in case the name fills its field without a terminating zero.
    const std::string memberName(row.member->Info.szFileName,
                                 strnlen(row.member->Info.szFileName, kArchiverNameLength));
    const bool image = HasImageSuffix(memberName);
    // An image is of no use without its end, so one over the cap is turned away before anything is
    // extracted. A long text is read anyway, for its head.
    if (image && row.member->llOriginalSize > kQuickLookImageCap) {
        ShowMessage(TQuickLook::tr("大きすぎるのでプレビューしません。"));
        return;
    }
    QByteArray bytes;
    bool truncated = false;
    if (!ReadMember(memberName, image ? kQuickLookImageCap : kQuickLookTextCap, bytes, truncated)) return;
    // A member with an image suffix that does not decode still gets its chance as text.
    if (image && !truncated && ShowImage(bytes)) return;
    const auto text = DecodeText(bytes, truncated);
    if (!text) {
        ShowMessage(TQuickLook::tr("この種類のファイルはプレビューできません。"));
        return;
    }
    encoding_ = text->encoding;
    QuickLook1->setWindowTitle(TQuickLook::tr("クイックルック (%1)").arg(encoding_));
    TextView->setPlainText(
        truncated
            ? text->text +
                  TQuickLook::tr("\n\n(先頭の %1 KiB だけを表示しています)").arg(kQuickLookTextCap / 1024)
            : text->text);
    Pages->setCurrentWidget(TextView);
}

// Finds the object by the name its constructor sets, so the two must stay the same; null when the
// form has none.
TQuickLook* QuickLookOf(const Unit1::TForm1& form) {
    return form.findChild<TQuickLook*>("QuickLook", Qt::FindDirectChildrenOnly);
}

}  // namespace arckit::apps
