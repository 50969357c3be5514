#include "ArcpeekUnit.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QVBoxLayout>

#include "ArcApplication.h"
#include "ArchiveLoader.h"
#include "ArchiveOpening.h"
#include "Translations.h"

namespace arckit::apps {

namespace {

// The busy cursor for the whole screen, restored however the scope is left.
class TBusyCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is why
    // copying is deleted: a copy would restore once too often.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// "Description|pattern;pattern" to Qt's "Description (pattern pattern)".
QString QtFilter(const QString& filter) {
    // "A|*.lzh;*.zip" splits into "A" and "*.lzh;*.zip" and gives "A (*.lzh *.zip)". Several pairs
    // are joined with ";;", which Qt reads as separate entries. The loop needs both halves of a
    // pair, so a last part without a partner is dropped.
    const QStringList parts = filter.split('|');
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        entries << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
    return entries.join(";;");
}

// The one local file a drop carries; empty for anything else (several files, a folder, a remote
// URL, text).
QString DroppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
    const QUrl url = data->urls().front();
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) return {};
    return url.toLocalFile();
}

// Accepts a drop of one local file as a copy, answering its name; refuses any other.
QString TakeDroppedFile(QDropEvent* event) {
    const QString fileName = DroppedFile(event->mimeData());
    if (fileName.isEmpty()) {
        event->ignore();
        return {};
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return fileName;
}

QString RunOpenDialog(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), QtFilter(filter));
}

}  // namespace

namespace ArcpeekUnit {

TForm1::TForm1(QWidget* parent, TUserDialogs dialogs)
    : QWidget(parent), TComponent(nullptr), dialogs_(std::move(dialogs)) {
    BuildComponents();
    FormCreate();
}

TForm1::~TForm1() {
    // The controls go with the widget tree; unlink them first so neither outlives its partner.
    ArcListView1->SetArcTreeView(nullptr);
}

void TForm1::BuildComponents() {
    setObjectName("Form1");
    setWindowTitle("Form1");
    // System menu only: no minimize or maximize box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    setFont(TArcApplication::FormFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
    resize(630, 308);
    move(349, 183);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(30);
    Panel1->setFrameShape(QFrame::NoFrame);
    Button1 = new QPushButton("btnFile", Panel1);
    Button1->setObjectName("Button1");
    Button1->setGeometry(9, 3, 75, 25);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    layout->addWidget(Panel1);

    Panel2 = new QFrame(this);
    Panel2->setObjectName("Panel2");
    Panel2->setFrameShape(QFrame::NoFrame);
    auto* panel2Layout = new QVBoxLayout(Panel2);
    panel2Layout->setContentsMargins(0, 0, 0, 0);
    panel2Layout->setSpacing(0);
    Splitter1 = new QSplitter(Qt::Horizontal, Panel2);
    Splitter1->setObjectName("Splitter1");
    ArcTreeView1 = new TArcTreeView(this, Splitter1);
    ArcTreeView1->setObjectName("ArcTreeView1");
    ArcTreeView1->setIndentation(19);
    ArcListView1 = new TArcListView(this, Splitter1);
    ArcListView1->setObjectName("ArcListView1");
    Splitter1->addWidget(ArcTreeView1);
    Splitter1->addWidget(ArcListView1);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({175, 630 - 175});
    panel2Layout->addWidget(Splitter1, 1);
    StatusBar1 = new QStatusBar(Panel2);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setFixedHeight(25);
    StatusBar1->setSizeGripEnabled(false);
    for (int width : {100, 50}) {
        auto* panel = new QLabel(StatusBar1);
        panel->setFixedWidth(width);
        StatusBar1->addWidget(panel);
    }
    panel2Layout->addWidget(StatusBar1);
    layout->addWidget(Panel2, 1);

    ArcListView1->OnDblClick = [this](TCustomArcListView*) { ArcListView1DblClick(); };
    OpenDialog1.Execute = RunOpenDialog;
    TranslateListColumns(*ArcListView1);
}

void TForm1::FormCreate() {
    panel1Caption_.clear();
    // The list view is a report view by construction (a header and the six columns).
    ArcListView1->SetArcTreeView(ArcTreeView1);
    ArcTreeView1->SetShowAllList(true);
    ArcTreeView1->SetShowTrees(true);
    ArcListView1->SetShowFolder(true);
}

void TForm1::Button1Click() {
    OpenDialog1.Filter = tr("圧縮ファイル|*.lzh;*.zip");
    const QString fileName = OpenDialog1.Execute(this, OpenDialog1.Filter);
    // An empty name is a cancel, and the archive already shown stays as it is.
    if (fileName.isEmpty()) return;
    OpenArchive(fileName);
}

void TForm1::OpenArchive(const QString& fileName) {
    repaint();
    TOpenOutcome outcome;
    {
        TBusyCursor busy;
        outcome = LoadIntoViews(TArchiveLoader::Of(this), *ArcTreeView1, *ArcListView1,
                                fileName.toStdString(), [this] { ArcTreeView1->SelectPath("Root/"); });
    }
    // After the wait: a message box under the busy cursor would look as if it were still working.
    ReportOpenOutcome(dialogs_, outcome);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) { TakeDroppedFile(event); }

void TForm1::dragMoveEvent(QDragMoveEvent* event) { TakeDroppedFile(event); }

void TForm1::dropEvent(QDropEvent* event) {
    const QString fileName = TakeDroppedFile(event);
    if (!fileName.isEmpty()) RunReportingErrors([&] { OpenArchive(fileName); });
}

void TForm1::ArcListView1DblClick() {
    const auto rows = ArcListView1->SelectedRows();
    if (rows.empty()) return;
    const TArcListRow* row = rows.front();
    // View paths end in a slash: in "Root/" a folder row "docs" leads to "Root/docs/". A double
    // click on a file does nothing here.
    if (row->IsFolder()) ArcListView1->ShowPath(ArcListView1->CurrentPath() + row->caption + "/");
}

}  // namespace ArcpeekUnit

}  // namespace arckit::apps
