/*
 * Builds the main window and carries out its actions: opening an archive, moving through it,
 * opening a member and extracting. The tree, the list and the path box are linked, so a tree
 * change writes the path box, and Enter or leaving the box selects that path in the tree. Opening
 * a member extracts it to a private folder and hands it to a program. Extraction first settles
 * name conflicts in a plan, then writes the renamed members, runs the archiver for the rest and
 * reports the sum. Both kinds of extraction go through RunWithPassword, which may run their
 * callback more than once.
 */
#include "Unit1.h"

#include <arckit/abi/ResultCodes.h>
#include <arckit/controls/MemberReader.h>
#include <arckit/core/ARCHIVES.h>
#include <arckit/platform/FileNames.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QProgressDialog>
#include <QStyle>
#include <QVBoxLayout>

#include "ArcApplication.h"
#include "ArchiveLoader.h"
#include "ArchiveManager.h"
#include "ArchiveOpening.h"
#include "ExtractConflicts.h"
#include "MemberEditWatch.h"
#include "MemberExtraction.h"
#include "MemberOpener.h"
#include "MemberPassword.h"
#include "Translations.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace {

constexpr int kPathBoxLeft = 80;
// Comes to 7 pixels. With the box at 80, a panel 688 wide gives 688 - 80 - 7 = 601, the design
// width of the box.
constexpr int kPathBoxRightMargin = 696 - 8 - (80 + 601);  // the box stretches with the form

// The name is appended to a folder to form a path, so separators, a colon and the dot names are
// refused: "../x" would otherwise point outside that folder.
bool IsPlainFileName(const std::string& caption) {
    return caption.find_first_of("\\/:") == std::string::npos && caption != "." && caption != ".." &&
           !caption.empty();
}

// A menu, a popup or another window taking the keyboard for a while leaves the user's typing where it
// is; only Tab, a click or a key that moves to another control is leaving the box.
bool MovesToAnotherControl(const QFocusEvent& event) {
    switch (event.reason()) {
        case Qt::PopupFocusReason:
        case Qt::MenuBarFocusReason:
        case Qt::ActiveWindowFocusReason:
            return false;
        default:
            return true;
    }
}

QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    // The style's standard icon steps in where the desktop theme lacks the name, so the action
    // does not lose its icon.
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

}  // namespace

namespace Unit1 {

// The order matters: BuildPanel creates the tree and list, and the archive manager is attached
// last, to a form that is complete. The choosers and AskIncomingName are replaceable functions;
// the code calls them instead of the dialogs directly.
TForm1::TForm1(QWidget* parent, TWindowHooks hooks)
    : QMainWindow(parent), TComponent(nullptr), hooks_(std::move(hooks)) {
    setObjectName("Form1");
    setWindowTitle("Form1");
    setFont(TArcApplication::FormFont(QStringLiteral("MS UI Gothic"), 12));
    resize(696, 480);
    move(235, 166);
    BuildActions();
    BuildPanel();
    ChooseArchive = [](QWidget* p) { return QFileDialog::getOpenFileName(p, tr("開く")); };
    ChooseFolder = [](QWidget* p) { return QFileDialog::getExistingDirectory(p, tr("展開先")); };
    AskIncomingName = AskIncomingNameInDialog;
    AttachArchiveManager(*this);
}

TForm1::~TForm1() {
    // Runs while the child widgets still exist; Qt deletes them only in the base class
    // destructors. The remembered password is looked up by the tree's archive name, so it has to
    // be dropped here, and the list is unlinked before the tree can go away.
    ForgetPassword(ArcTreeView1->ArcFileName());
    ArcListView1->SetArcTreeView(nullptr);
}

void TForm1::BuildActions() {
    // ImageList1: 0 opening, 1 leaving (theme icons), 2 extracting.
    FileOpen1 = new QAction(ThemeIcon("document-open", QStyle::SP_DialogOpenButton), tr("開く(&O)..."), this);
    FileOpen1->setObjectName("FileOpen1");
    FileOpen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));  // 16463
    FileOpen1->setToolTip(tr("開く"));
    FileOpen1->setStatusTip(tr("既存のファイルを開く"));
    connect(FileOpen1, &QAction::triggered, this, [this] {
        const QString name = ChooseArchive(this);
        // An empty name means that the user cancelled the dialog; the archive on show then stays.
        if (!name.isEmpty()) FileOpen1Accept(name);
    });
    FileExit1 =
        new QAction(ThemeIcon("application-exit", QStyle::SP_DialogCloseButton), tr("終了(&X)"), this);
    FileExit1->setObjectName("FileExit1");
    FileExit1->setToolTip(tr("終了"));
    FileExit1->setStatusTip(tr("アプリケーションを終了する"));
    connect(FileExit1, &QAction::triggered, this, &QWidget::close);
    FileExtract1 =
        new QAction(ThemeIcon("archive-extract", QStyle::SP_DialogSaveButton), tr("展開(&E)..."), this);
    FileExtract1->setObjectName("FileExtract1");
    FileExtract1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    FileExtract1->setToolTip(tr("展開"));
    FileExtract1->setStatusTip(tr("選んだファイル (選んでいなければ書庫全体) をフォルダに展開する"));
    connect(FileExtract1, &QAction::triggered, this, [this] {
        // Checked before the folder dialog, so that the user is not asked for a destination when
        // there is nothing to extract.
        if (ArcListView1->ArcFileName().empty()) {
            Dialogs().ShowNotice(
                {TNoticeKind::Information, tr("書庫を開いていません。展開する書庫を開いてください。"), {}});
            return;
        }
        const QString dir = ChooseFolder(this);
        if (!dir.isEmpty()) ExtractSelected(dir.toStdString());
    });

    File1 = menuBar()->addMenu(tr("ファイル(&F)"));
    File1->setObjectName("File1");
    File1->addAction(FileOpen1);
    File1->addAction(FileExtract1);
    File1->addSeparator();
    File1->addAction(FileExit1);

    ToolBar1 = addToolBar("ToolBar1");
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->addAction(FileOpen1);
    ToolBar1->addAction(FileExtract1);
}

// Creates the widgets, then links them. Event filters go in only after the widgets they act on
// exist, and the tree and list callbacks are set after the initial options.
void TForm1::BuildPanel() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = new QFrame(central);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(55);
    Panel1->setFrameShape(QFrame::NoFrame);
    LabeledEdit1Label = new QLabel(tr("圧縮ツリーパス"), Panel1);
    LabeledEdit1Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The box sits at its design place unless the label needs more room in the font at hand.
    pathBoxLeft_ = std::max(kPathBoxLeft, LabeledEdit1Label->sizeHint().width() + 6);
    LabeledEdit1Label->setGeometry(0, 5, pathBoxLeft_ - 3, 20);
    LabeledEdit1 = new QLineEdit(Panel1);
    LabeledEdit1->setObjectName("LabeledEdit1");
    // Only a starting size: FitPathBox sets the width again at each resize of the panel.
    LabeledEdit1->setGeometry(pathBoxLeft_, 5, 601, 20);
    LabeledEdit1->installEventFilter(this);
    // The box follows the panel's own width: the form's first resize comes before its layout has
    // given the panel one.
    Panel1->installEventFilter(this);
    LabeledEdit1Label->setBuddy(LabeledEdit1);
    CheckBox1 = new QCheckBox(tr("ツリーにリスト表示"), Panel1);
    CheckBox2 = new QCheckBox(tr("ツリーにフォルダ表示"), Panel1);
    CheckBox3 = new QCheckBox(tr("リストにフォルダ表示"), Panel1);
    int x[] = {80, 216, 384};
    int i = 0;
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3}) {
        box->setObjectName(QString("CheckBox%1").arg(i + 1));
        // Checked before the toggled signals are connected below, since the handlers use the tree
        // and the list, which do not exist yet at this point.
        box->setChecked(true);
        box->move(x[i++], 32);
        box->adjustSize();
    }
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(); });
    layout->addWidget(Panel1);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(7);
    ArcTreeView1 = new TArcTreeView(this, Splitter1);
    ArcTreeView1->setObjectName("ArcTreeView1");
    ArcTreeView1->setIndentation(19);
    ArcListView1 = new TArcListView(this, Splitter1);
    ArcListView1->setObjectName("ArcListView1");
    ArcListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ArcListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Splitter1->addWidget(ArcTreeView1);
    Splitter1->addWidget(ArcListView1);
    // Only the list, at index 1, has a stretch factor, so it takes the extra width when the form
    // grows and the tree keeps its own.
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({153, 696 - 153});
    layout->addWidget(Splitter1, 1);
    setCentralWidget(central);

    // As the form file links them, with the options the check boxes start with.
    ArcListView1->SetArcTreeView(ArcTreeView1);
    // These three repeat the checked state of the boxes, because checking them above called no
    // handler. A different starting state has to be changed in both places.
    ArcTreeView1->SetShowAllList(true);
    ArcTreeView1->SetShowTrees(true);
    ArcListView1->SetShowFolder(true);
    ArcTreeView1->OnChange = [this](TCustomArcTreeView*, QTreeWidgetItem* node) { ArcTreeView1Change(node); };
    ArcListView1->OnDblClick = [this](TCustomArcListView*) { ArcListView1DblClick(); };
    TranslateListColumns(*ArcListView1);
}

void TForm1::FitPathBox() {
    // Never narrower than 100 pixels, so on a small form the box may run past the panel's edge.
    // pathBoxLeft_ is used instead of the constant because a wide label moves the box to the
    // right.
    LabeledEdit1->setFixedWidth(std::max(100, Panel1->width() - pathBoxLeft_ - kPathBoxRightMargin));
}

// Watches the panel for its width and the path box for Enter and loss of focus. Only Enter is
// swallowed; the other events go on to their widget, which still needs its own focus handling.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1 && event->type() == QEvent::Resize) FitPathBox();
    if (watched == LabeledEdit1) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                LabeledEdit1KeyDown(13);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut &&
                   MovesToAnotherControl(*static_cast<QFocusEvent*>(event))) {
            LabeledEdit1Exit();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FileOpen1Accept(const QString& fileName) {
    // Taken before loading, as the views may name another archive afterwards. Comparing the two
    // names keeps the password when the same archive is opened again or when the views still show
    // the old one after a failure.
    const std::string previous = ArcTreeView1->ArcFileName();
    // The archive that is no longer shown is closed: its remembered password goes with it.
    const auto forgetClosed = [&] {
        if (ArcTreeView1->ArcFileName() != previous) ForgetPassword(previous);
    };
    // Each ArchiveOpening is followed by one ArchiveOpened, also when loading throws, so a
    // listener that starts something on the first signal can end it on the second.
    emit ArchiveOpening(fileName);
    TOpenOutcome outcome;
    try {
        outcome =
            LoadIntoViews(TArchiveLoader::Of(this), *ArcTreeView1, *ArcListView1, fileName.toStdString());
    } catch (...) {
        forgetClosed();
        emit ArchiveOpened(fileName, false);
        throw;
    }
    forgetClosed();
    emit ArchiveOpened(fileName, outcome.opened);
    // Comes after the signal, so listeners have finished with the loading state before a message
    // is shown to the user.
    ReportOpenOutcome(Dialogs(), outcome);
}

void TForm1::LabeledEdit1KeyDown(int key) {
    // 13 is the code that eventFilter passes for both Return and Enter.
    if (key == 13) ArcTreeView1->SelectPath(LabeledEdit1->text().toStdString());
}

void TForm1::LabeledEdit1Exit() { ArcTreeView1->SelectPath(LabeledEdit1->text().toStdString()); }

void TForm1::ArcTreeView1Change(QTreeWidgetItem*) {
    // Setting the text raises neither a key press nor a focus change, so this does not lead back
    // into SelectPath through the event filter.
    LabeledEdit1->setText(QString::fromStdString(ArcTreeView1->GetSelectedPath()));
}

void TForm1::ArcListView1DblClick() {
    const auto rows = ArcListView1->SelectedRows();
    if (rows.empty()) return;
    // Only the first selected row is acted on, even if several are selected.
    const TArcListRow* row = rows.front();
    if (!row->IsFolder())
        OpenMember(*row);
    else
        ArcListView1->ShowPath(ArcListView1->CurrentPath() + row->caption + "/");
}

void TForm1::CheckBox1Click() { ArcTreeView1->SetShowAllList(CheckBox1->isChecked()); }
void TForm1::CheckBox2Click() { ArcTreeView1->SetShowTrees(CheckBox2->isChecked()); }
void TForm1::CheckBox3Click() { ArcListView1->SetShowFolder(CheckBox3->isChecked()); }

// Extracts one member to the private folder and opens the copy. The steps depend on their order:
// check the name, clear the old copy, extract, refuse programs, start the watch, then launch.
void TForm1::OpenMember(const TArcListRow& row) {
    auto archive = std::make_unique<TArchiveFile>(this);
    archive->SetFileName(ArcListView1->ArcFileName());
    TArchiverOptions& o = *archive->Options();
    o.x = 0;
    o.jso = 1;
    o.jse = 1;
    archive->SetOutputSize(8192);
    // A folder of the user's own: in a shared temporary folder another user could have planted a
    // file or a link under the member's name.
    const std::string folder = PrivateTempFolder();
    const std::string target = folder + row.caption;
    // Has to stand before the first use of target on disk, as the unlink below would otherwise
    // follow whatever path the caption spells.
    if (!IsPlainFileName(row.caption)) return;
    TMemberEditWatch* watch = MemberEditWatchOf(*this);
    if (watch) watch->Forget(target);  // the fresh copy is no edit of the user's
    ::unlink(target.c_str());
    RunWithPassword(*this, *archive, [&] {
        return archive->Extract(Handle(), nullptr, folder, {std::string(row.member->Info.szFileName)});
    });
    // The earlier copy was unlinked first so that it could not pass for the output of this run.
    if (!FileExists(target)) {
        TArcApplication::ReportError(
            tr("展開できませんでした: %1\n%2")
                .arg(QString::fromStdString(row.caption), QString::fromStdString(archive->OutputText())));
        return;
    }
    MakeNotExecutable(target);
    // Refused before the watch is set up or a program is started. The file stays where it was
    // extracted, and the message tells the user the place.
    if (IsProgramOrLauncher(target)) {
        TArcApplication::ReportError(
            tr("%1 はプログラムまたは起動用のファイルなので開きません。\n展開先: %2")
                .arg(QString::fromStdString(row.caption), QString::fromStdString(target)));
        return;
    }
    // Saved in its application, the copy is offered back to the archive.
    if (watch)
        watch->Watch(target, ArcListView1->ArcFileName(), std::string(StoredNameView(*row.member)),
                     HasRememberedPassword(ArcListView1->ArcFileName()));
    // The answer may arrive after the form has been closed. The guarded pointer is then null and
    // the offer is dropped; target is captured by value for the same reason.
    QPointer<TForm1> self(this);
    OpenWithAssociatedProgram(hooks_.memberOpener, target, [self, target](bool opened) {
        if (!opened && self) self->OfferFolderOf(target);
    });
}

void TForm1::OfferFolderOf(const std::string& target) {
    TQuestion question;
    question.text =
        tr("%1 を開くアプリケーションが見つかりませんでした。\n展開したファイルはここにあります:\n%2")
            .arg(QString::fromStdString(ExtractFileName(target)), QString::fromStdString(target));
    question.choices = {tr("フォルダを表示"), tr("閉じる")};
    question.cancelChoice = 1;
    // The answer is an index into choices: 0 shows the folder, and anything else, such as the
    // cancel choice 1, ends here.
    if (Dialogs().Ask(question) != 0) return;
    const std::string folder = ExtractFilePath(target);
    // This callback captures only the folder and does not use the form, so it needs no guarded
    // pointer. A second failure is just reported, with no further offer.
    OpenWithAssociatedProgram(hooks_.memberOpener, folder, [folder](bool opened) {
        if (!opened)
            TArcApplication::ReportError(
                tr("フォルダ %1 を表示できませんでした。").arg(QString::fromStdString(folder)));
    });
}

// Gives the stored names behind the selected rows, and an empty list when nothing is selected.
std::vector<std::string> TForm1::SelectedMemberNames() const {
    std::vector<std::string> names;
    for (const TArcListRow* row : ArcListView1->SelectedRows()) {
        if (!row->IsFolder()) {
            names.emplace_back(row->member->Info.szFileName);
            continue;
        }
        // A folder row stands for every member below it.
        const std::string prefix =
            ArcListView1->CurrentPath().substr(ArcListView1->CurrentPath().find('/') + 1) + row->caption +
            "/";
        // The prefix drops the first part of the current path, which member names do not carry:
        // "a.zip/docs/" with the row "img" gives "docs/img/". The closing slash keeps
        // "docs/img2/x" out. rfind with position 0 tests only the start of the name.
        for (const auto& m : ArcListView1->Members())
            if (std::string(m.Info.szFileName).rfind(prefix, 0) == 0) names.emplace_back(m.Info.szFileName);
    }
    return names;
}

// Works in two passes: members that get a new name are written by WriteRenamedMembers, the
// remaining ones by a single archiver run. Either may have nothing to do, and each of those cases
// ends in its own notice.
void TForm1::ExtractSelected(const std::string& destination) {
    const std::string folder = ExpandFileName(destination);
    std::vector<std::string> everyMember;
    for (const auto& m : ArcListView1->Members()) everyMember.emplace_back(m.Info.szFileName);
    const TExtractionPlan plan =
        PlanExtraction(folder, SelectedMemberNames(), everyMember,
                       [this](const std::string& name, const std::string& target, std::string& newName) {
                           // Stays null if no member has this name; with duplicate names the last
                           // one is taken, as the loop does not stop at a match.
                           const TArcMemberInfo* member = nullptr;
                           for (const auto& m : ArcListView1->Members())
                               if (name == m.Info.szFileName) member = &m;
                           return AskAboutConflict(member, target, newName, this, AskIncomingName, Dialogs());
                       });
    // Leaves before WriteRenamedMembers and the archiver run, so cancelling a question extracts
    // neither group.
    if (plan.cancelled) return;
    QStringList renameProblems;
    const size_t renamed = WriteRenamedMembers(*this, plan.renamed, renameProblems);
    // All the work was renaming, so the archiver is not started; an empty file list must not reach
    // it as a request. With rename problems the notice becomes a warning that does not pass by
    // itself.
    if (!plan.renamed.empty() && plan.Empty()) {
        TNotice notice;
        notice.kind = renameProblems.isEmpty() ? TNoticeKind::Information : TNoticeKind::Warning;
        notice.passing = renameProblems.isEmpty();
        notice.folder = QString::fromStdString(folder);
        QStringList lines{tr("%n 個のファイルを別の名前で展開しました。", nullptr, int(renamed))};
        if (!plan.skipped.empty())
            lines << tr("既にある %n 個のファイルはスキップしました。", nullptr, int(plan.skipped.size()));
        notice.text = (lines + renameProblems).join('\n');
        Dialogs().ShowNotice(notice);
        return;
    }
    if (plan.Empty()) {
        Dialogs().ShowNotice({TNoticeKind::Information,
                              tr("何も展開しませんでした。\n既にある %n 個のファイルはスキップしました。",
                                 nullptr, int(plan.skipped.size())),
                              {},
                              true,
                              QString::fromStdString(folder)});
        return;
    }

    auto archive = std::make_unique<TArchiveFile>(this);
    archive->SetFileName(ArcListView1->ArcFileName());
    TArchiverOptions& o = *archive->Options();
    o.jso = 1;
    o.jse = 1;
    if (plan.overwrite) o.c = 1;  // the user has said so for each file that is there
    archive->SetOutputSize(8192);
    TArgList files;
    for (const auto& name : plan.names) files.emplace_back(name);

    // The range is the archive's full member count, even for a smaller selection, so the bar may
    // end well before its maximum.
    QProgressDialog progress(tr("展開しています..."), tr("キャンセル"), 0,
                             int(ArcListView1->Members().size()), this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    int messages = 0;
    TExtractionCounter counter;
    archive->OnProgress = [&](TArchiveFile*, int32_t state, LPEXTRACTINGINFOEX info, bool& abort) {
        if (state == int32_t(ARCEXTRACT_INPROCESS) && info) {
            // Messages are counted, not members, and the count goes on through a second run with a
            // password. The cap holds it in range: with 10 members, a twelfth message still shows
            // 10.
            progress.setValue(std::min(++messages, progress.maximum()));
            progress.setLabelText(QString::fromStdString(info->exinfo.szSourceFileName));
        }
        // The extraction runs in this thread, so events are handled here; without that the dialog
        // would not repaint and its cancel button would not react.
        QApplication::processEvents();
        // ExtractionCancelled, when set, replaces the dialog's button as the source of the
        // decision. The counter comes after this line because it needs the final value of abort.
        abort = ExtractionCancelled ? ExtractionCancelled() : progress.wasCanceled();
        counter.Progress(state, info ? info->exinfo.szSourceFileName : nullptr, abort);
    };
    bool retried = false;
    const int result = RunWithPassword(
        *this, *archive,
        [&] {
            // Again with the password: the plan's members that the first run wrote are ours to replace.
            if (retried) o.c = 1;
            retried = true;
            // A new run starts counting from zero, so members handled by a failed first run are
            // not counted twice.
            counter = TExtractionCounter();
            return archive->Extract(Handle(), nullptr, folder, files);
        },
        [&progress] { progress.reset(); });  // hidden, and not to come up over the question
    // Closes the progress dialog after a run that asked for no password too, before the report
    // appears.
    progress.reset();
    // Only a stop removes the member under way; after any other end every member was processed.
    ReportExtraction(result, counter.Done(result != kErrUserCancel), plan, archive->OutputText(), folder,
                     renamed, renameProblems);
}

// Builds one notice from the archiver's result and the plan. A cancelled run gets a short text of
// its own and returns early; success and failure share the lines on overwritten, skipped and
// renamed files.
void TForm1::ReportExtraction(int result, size_t done, const TExtractionPlan& plan,
                              const std::string& account, const std::string& destination, size_t renamed,
                              const QStringList& renameProblems) {
    TNotice notice;
    // Only a failure asks to be read before the user goes on.
    notice.passing = true;
    if (result == kErrUserCancel) {
        // The user's own choice: no failure.
        notice.text =
            tr("展開を取り消しました。\n取り消すまでに %n 個のメンバーを展開しました。", nullptr, int(done));
        Dialogs().ShowNotice(notice);
        return;
    }
    QStringList lines;
    if (result == 0) {
        // Only a successful run sets the folder; after a problem the notice carries the archiver's
        // output as details instead.
        notice.folder = QString::fromStdString(destination);
        lines << tr("%n 個のメンバーを %1 に展開しました。", nullptr, int(done))
                     .arg(QString::fromStdString(destination));
    } else {
        notice.kind = TNoticeKind::Warning;
        notice.passing = false;
        lines << tr("展開中に問題がありました: %1。").arg(ResultForUser(result));
        lines << tr("%n 個のメンバーまで処理しました。", nullptr, int(done));
        // The text points to the details only if the archiver left any output to show there.
        if (!account.empty()) lines << tr("詳しくは「詳細」をご覧ください。");
        notice.details = QString::fromStdString(account);
    }
    if (plan.overwritten > 0)
        lines << tr("既にあった %n 個のファイルを上書きしました。", nullptr, int(plan.overwritten));
    if (!plan.skipped.empty())
        lines << tr("既にある %n 個のファイルはスキップしました。", nullptr, int(plan.skipped.size()));
    if (renamed > 0) lines << tr("%n 個のファイルを別の名前で展開しました。", nullptr, int(renamed));
    if (!renameProblems.isEmpty()) {
        // Turns even a successful archiver run into a warning, since some of the files the user
        // asked for under a new name had problems.
        notice.kind = TNoticeKind::Warning;
        notice.passing = false;
        lines << renameProblems;
    }
    notice.text = lines.join('\n');
    Dialogs().ShowNotice(notice);
}

}  // namespace Unit1

}  // namespace arckit::apps
