#include "ArcroamDesktop.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QStatusBar>
#include <QVBoxLayout>

#include "EncryptedMark.h"
#include "KeyboardNavigation.h"
#include "ListLayout.h"
#include "NameFilter.h"
#include "PassingNotice.h"
#include "SizeColumns.h"
#include "StatusSummary.h"
#include "Unit1.h"

namespace arckit::apps {

namespace {

const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kSplitterKey = QStringLiteral("window/splitter");
const QString kColumnsKey = QStringLiteral("window/columns");

}  // namespace

TArcroamDesktop::TArcroamDesktop(Unit1::TForm1* form, QSettings* settings)
    : QObject(form), form_(form), settings_(settings), recent_(*settings) {
    recentMenu_ = new QMenu(tr("最近使ったファイル(&R)"), form_);
    recentMenu_->setObjectName("Recent1");
    form_->File1->insertMenu(form_->FileExtract1, recentMenu_);
    auto* recentList = new TRecentMenu(recent_, recentMenu_);
    connect(recentList, &TRecentMenu::OpenRequested, form_, &Unit1::TForm1::FileOpen1Accept);

    // The filter box at the far end of the tool bar, as file managers place their search.
    auto* spacer = new QWidget(form_->ToolBar1);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    form_->ToolBar1->addWidget(spacer);
    filter_ = new TNameFilter(form_->ArcListView1, form_->ToolBar1);
    form_->ToolBar1->addWidget(filter_->Box());

    status_ = new TStatusSummary(form_->ArcListView1, form_->statusBar());
    connect(filter_, &TNameFilter::Applied, status_, &TStatusSummary::Update);
    navigation_ = new TKeyboardNavigation(form_, filter_);

    form_->ChooseArchive = [this](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, Unit1::TForm1::tr("開く"), recent_.LastFolder(),
                                            ArchiveOpenFilter());
    };
    connect(form_, &Unit1::TForm1::ArchiveOpening, this, &TArcroamDesktop::Opening);
    connect(form_, &Unit1::TForm1::ArchiveOpened, this, &TArcroamDesktop::Opened);
    form_->installEventFilter(this);

    TArcListView& list = *form_->ArcListView1;
    ShowReadableSizes(list);
    MarkEncryptedMembers(list);
    // As file managers list a folder: folders first, then files, each by name.
    list.SetFolderRowsFirst(true);
    list.SetSortOrder(lcName, 1);
    listViewport_ = list.viewport();
    listViewport_->installEventFilter(this);
    // The tree takes a share of a wider window as well; a restored position stays as the user left it.
    form_->Splitter1->setStretchFactor(0, 1);
    form_->Splitter1->setStretchFactor(1, 3);
    // Reports of work done come in a bar inside the window rather than a box to click away.
    passing_ = new TPassingNoticeBar(form_->centralWidget(), form_->Hooks());
    if (auto* layout = qobject_cast<QVBoxLayout*>(form_->centralWidget()->layout()))
        layout->addWidget(passing_);
    form_->ChangeHooks([bar = QPointer<TPassingNoticeBar>(passing_)](TWindowHooks& hooks) {
        hooks.dialogs.passingNoticeShower = [bar](const TNotice& notice) {
            if (bar) bar->Show(notice);
        };
    });
    RestoreWindowState();
}

// The form's passing-notice hook stays: it holds the bar weakly, and the form is going when we go.
TArcroamDesktop::~TArcroamDesktop() {
    // The override cursor belongs to the whole application and not to the form. It would stay on
    // if this object went away between Opening and Opened.
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

void TArcroamDesktop::Opening(const QString& fileName) {
    passing_->hide();  // it told of the archive shown before
    status_->ShowBusy(fileName);
    if (!busyCursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
    busyCursor_ = true;
    // The wait that follows runs on this thread: the window (and the place a dialog left) is drawn
    // now, with the busy mark, instead of staying unpainted until the archive is read.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (form_->isVisible()) form_->repaint();
}

void TArcroamDesktop::Opened(const QString& fileName, bool opened) {
    status_->HideBusy();
    if (busyCursor_) QApplication::restoreOverrideCursor();
    busyCursor_ = false;
    if (!opened) {
        form_->setWindowTitle(QStringLiteral("Form1"));
        return;
    }
    form_->setWindowTitle(QFileInfo(fileName).fileName());
    recent_.Add(fileName);
    FitListColumns(*form_->ArcListView1);
}

bool TArcroamDesktop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_ && event->type() == QEvent::Close) SaveWindowState();
    // Compared as a plain pointer: the viewport also reports while the form is being taken down.
    if (watched == listViewport_ && event->type() == QEvent::Resize) StretchNameColumn(*form_->ArcListView1);
    return QObject::eventFilter(watched, event);
}

void TArcroamDesktop::SaveWindowState() {
    settings_->setValue(kGeometryKey, form_->saveGeometry());
    settings_->setValue(kSplitterKey, form_->Splitter1->saveState());
    QList<QVariant> widths;
    // The position in the list is the column number, and RestoreWindowState reads it back the same
    // way.
    for (int i = 0; i < lcColumnCount; ++i) widths << form_->ArcListView1->columnWidth(i);
    settings_->setValue(kColumnsKey, widths);
}

void TArcroamDesktop::RestoreWindowState() {
    // Without a stored value, as on a first run, the form keeps its designed size and splitter
    // position.
    if (settings_->contains(kGeometryKey))
        form_->restoreGeometry(settings_->value(kGeometryKey).toByteArray());
    if (settings_->contains(kSplitterKey))
        form_->Splitter1->restoreState(settings_->value(kSplitterKey).toByteArray());
    // A missing key gives an empty list and the loop does not run. The loop's upper bound also
    // copes with a stored list that is shorter or longer than the present columns.
    const QList<QVariant> widths = settings_->value(kColumnsKey).toList();
    // Only widths that a column can have: a damaged settings file does not make columns vanish.
    for (int i = 0; i < std::min<int>(int(widths.size()), lcColumnCount); ++i) {
        // toInt() answers 0 for something that is not a number, and the range test then rejects it
        // like any other unusable width.
        const int width = widths[i].toInt();
        if (width > 0 && width <= 4000) form_->ArcListView1->setColumnWidth(i, width);
    }
}

}  // namespace arckit::apps
