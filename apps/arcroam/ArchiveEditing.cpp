/*
 * Gives the main form its commands for creating, adding to, renaming in, deleting from and testing
 * archives. UpdateActions works out what the open archive allows and keeps it in writability_,
 * which both the menu and the editing methods consult. Questions to the user go through
 * replaceable function members, so the methods below them work on plain names and paths. A change
 * runs on its own TArchiveFile, after which Reload shows the new contents and ReportChange tells
 * the outcome. Results follow one convention: 0 is success, -1 means nothing was done or a step
 * here failed, and other values come from the library.
 */
#include "ArchiveEditing.h"

#include <arckit/abi/ResultCodes.h>
#include <arckit/controls/MemberReader.h>
#include <arckit/core/ArchiveFile.h>
#include <arckit/platform/Exceptions.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <map>

#include "ArcApplication.h"
#include "MemberOpener.h"
#include "MemberPassword.h"
#include "MemberRename.h"
#include "OperationProgress.h"
#include "Translations.h"
#include "Unit1.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace {

constexpr int kFullCheck = 2;  // every header, and every member decoded against its CRC
constexpr int kNewArchiveDialogWidth = 360;

// The files to add, by the folder they are in: a pack command names files relative to one folder.
std::map<std::string, TArgList> ByFolder(const QStringList& paths) {
    // For example /a/x, /a/y and /b/z give two groups: "/a/" with x and y, and "/b/" with z.
    // PackInto then runs one pack command for each group, in the sorted order of the map.
    std::map<std::string, TArgList> groups;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // exists() follows links, so a link whose target is gone needs the second test to be kept.
        // A path that is simply not there is dropped without a message.
        if (!info.exists() && !info.isSymLink()) continue;
        const QString name = info.fileName();
        // A path ending in a slash has an empty file name too, so a folder has to arrive as /a/b
        // and not as /a/b/.
        if (name.isEmpty()) continue;  // the root folder
        groups[info.absolutePath().toStdString() + "/"].emplace_back(name.toStdString());
    }
    return groups;
}

// Cancelling gives an empty list, which both the add action and NewArchiveChosen take as nothing
// to do.
QStringList ChooseFilesInDialog(QWidget* parent) {
    return QFileDialog::getOpenFileNames(parent, TArchiveEditing::tr("書庫に追加するファイル"));
}

QString ChooseFolderInDialog(QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent, TArchiveEditing::tr("書庫に追加するフォルダ"));
}

// Cancelling and confirming an empty field both come back as an empty string, and RenameSelected
// stops quietly on either.
QString AskNewNameInDialog(QWidget* parent, const QString& currentName) {
    bool ok = false;
    const QString name =
        QInputDialog::getText(parent, TArchiveEditing::tr("名前の変更"), TArchiveEditing::tr("新しい名前:"),
                              QLineEdit::Normal, currentName, &ok);
    return ok ? name : QString();
}

// A password no command line can carry (or none at all, where one is being set) cannot be used.
bool UsablePassword(const QString& password) {
    // An empty password passes, because an empty field stands for an archive without encryption.
    return !password.contains(QLatin1Char('"')) && !password.contains(QLatin1Char('\r')) &&
           !password.contains(QLatin1Char('\n'));
}

// The password rows of the new-archive dialog: typed twice, shown on demand, with the encryption.
struct TPasswordRows {
    // The dialog owns these widgets. The destructor still uses them, so this struct has to be
    // declared after the dialog and go before it.
    QLineEdit* password;
    QLineEdit* again;
    QCheckBox* show;
    QComboBox* encryption;
    QLabel* problem;

    explicit TPasswordRows(QDialog& dialog)
        : password(new QLineEdit(&dialog)),
          again(new QLineEdit(&dialog)),
          show(new QCheckBox(TArchiveEditing::tr("パスワードを表示する"), &dialog)),
          encryption(new QComboBox(&dialog)),
          problem(new QLabel(&dialog)) {
        password->setObjectName("NewArchivePassword");
        again->setObjectName("NewArchivePasswordAgain");
        show->setObjectName("NewArchiveShowPassword");
        encryption->setObjectName("NewArchiveEncryption");
        problem->setObjectName("NewArchivePasswordProblem");
        for (QLineEdit* edit : {password, again}) edit->setEchoMode(QLineEdit::Password);
        password->setPlaceholderText(TArchiveEditing::tr("空なら暗号化しない"));
        OfferEncryptions(TArchiverType::atZip);
        // The handler keeps this, so the struct must stay at the address where it was built and
        // not be copied or moved.
        QObject::connect(show, &QCheckBox::toggled, &dialog, [this](bool shown) {
            for (QLineEdit* edit : {password, again})
                edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        });
    }
    // The encryptions the format writes, AES-256 (its default) first.
    void OfferEncryptions(TArchiverType type) {
        // Called again at each change of format, so the old entries go first. The data beside each
        // label is the word that ends up in the pack options; the label itself is only for
        // display.
        encryption->clear();
        encryption->addItem(QStringLiteral("AES-256"), QString());
        // A format without a choice of its own keeps AES-256 as the single entry.
        if (!ChoosesZipEncryption(type)) return;
        encryption->addItem(QStringLiteral("AES-192"), QStringLiteral("AES192"));
        encryption->addItem(QStringLiteral("AES-128"), QStringLiteral("AES128"));
        encryption->addItem(TArchiveEditing::tr("ZipCrypto (古いソフト向け、弱い)"),
                            QStringLiteral("ZipCrypto"));
    }
    // Disabling keeps the typed text, so going back to an encrypting format brings it back. The
    // text of disabled rows counts for nothing: Problem() and the reading of the result both test
    // isEnabled() first.
    void Enable(bool on) {
        // The list type is spelled out because the pointers have different types and none could be
        // deduced from the braces.
        for (QWidget* w : std::initializer_list<QWidget*>{password, again, show, encryption})
            w->setEnabled(on);
    }
    // Empty while the two fields agree on a usable password (or both are empty).
    QString Problem() const {
        // Two different passwords typed before switching to a format without encryption must not
        // keep the OK button disabled.
        if (!password->isEnabled()) return {};
        if (password->text() != again->text()) return TArchiveEditing::tr("2 つのパスワードが一致しません。");
        if (!UsablePassword(password->text()))
            return TArchiveEditing::tr("\" と改行はパスワードに使えません。");
        return {};
    }
    // Runs on every return from the dialog function, cancelling included. By then an accepted
    // password has already gone into choice.password, so the fields can be emptied.
    ~TPasswordRows() {
        QString typed = password->text();
        WipeString(typed);
        for (QLineEdit* edit : {password, again}) edit->clear();
    }
};

// Asks in two steps: format, level and password in one dialog, then the file name in a save
// dialog. Cancelling either one returns false. When only the second is cancelled, choice is
// already filled in, password included, so the caller has to wipe it on false as well.
bool ChooseNewArchiveInDialogs(QWidget* parent, const std::vector<TWritableFormat>& formats,
                               TNewArchiveChoice& choice) {
    QDialog dialog(parent);
    dialog.setWindowTitle(TArchiveEditing::tr("新しい書庫"));
    auto* formatBox = new QComboBox(&dialog);
    formatBox->setObjectName("NewArchiveFormat");
    // The entries keep the order of formats, since the current index is used directly as an index
    // into that vector.
    for (const auto& f : formats) formatBox->addItem(f.label);
    auto* levelBox = new QComboBox(&dialog);
    levelBox->setObjectName("NewArchiveLevel");
    // The data -1 means no level was chosen; PackInto sets a level only from 0 to 9 and otherwise
    // leaves the option alone.
    levelBox->addItem(TArchiveEditing::tr("標準"), -1);
    levelBox->addItem(TArchiveEditing::tr("0 (圧縮しない)"), 0);
    for (int l = 1; l <= 8; ++l) levelBox->addItem(QString::number(l), l);
    levelBox->addItem(TArchiveEditing::tr("9 (最も小さく)"), 9);
    TPasswordRows rows(dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // Brings every dependent control in line with the current format and passwords. The rows must
    // be enabled or disabled before Problem() is asked, because its answer depends on that state.
    const auto followFields = [&] {
        const int index = formatBox->currentIndex();
        const bool chosen = index >= 0;
        levelBox->setEnabled(chosen && TakesCompressionLevel(formats[size_t(index)].type));
        rows.Enable(chosen && WritesEncrypted(formats[size_t(index)].type));
        const QString problem = rows.Problem();
        rows.problem->setText(problem);
        rows.problem->setVisible(!problem.isEmpty());
        buttons->button(QDialogButtonBox::Ok)->setEnabled(chosen && problem.isEmpty());
    };
    // Refilling the encryption list selects its first entry again, so a change of format also
    // drops an earlier choice of encryption.
    QObject::connect(formatBox, &QComboBox::currentIndexChanged, &dialog, [&](int index) {
        if (index >= 0) rows.OfferEncryptions(formats[size_t(index)].type);
        followFields();
    });
    for (QLineEdit* edit : {rows.password, rows.again})
        QObject::connect(edit, &QLineEdit::textChanged, &dialog, followFields);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QFormLayout(&dialog);
    layout->addRow(TArchiveEditing::tr("形式:"), formatBox);
    layout->addRow(TArchiveEditing::tr("圧縮レベル:"), levelBox);
    layout->addRow(TArchiveEditing::tr("パスワード:"), rows.password);
    layout->addRow(TArchiveEditing::tr("もう一度:"), rows.again);
    layout->addRow(QString(), rows.show);
    layout->addRow(TArchiveEditing::tr("暗号化:"), rows.encryption);
    layout->addRow(rows.problem);
    layout->addRow(buttons);
    // The format box was filled before its signal was connected, so nothing has set the first
    // state of the controls yet.
    followFields();
    // The window manager sets its buttons beside the title: room for both, so the title is not cut.
    dialog.setMinimumWidth(
        std::max(kNewArchiveDialogWidth, dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) + 200));
    if (dialog.exec() != QDialog::Accepted || formatBox->currentIndex() < 0) return false;
    choice.format = formats[size_t(formatBox->currentIndex())];
    // A disabled box still holds its last value: with 9 chosen and then a format that takes no
    // level, the answer must be -1 and not 9.
    choice.level = levelBox->isEnabled() ? levelBox->currentData().toInt() : -1;
    if (rows.password->isEnabled() && !rows.password->text().isEmpty()) {
        QString typed = rows.password->text();
        choice.password = TakePassword(typed);
        choice.encryption = rows.encryption->currentData().toString().toStdString();
    }
    // We refuse an existing name ourselves rather than replace a file the user may still need.
    choice.fileName = QFileDialog::getSaveFileName(
        parent, TArchiveEditing::tr("新しい書庫"), QString(),
        QStringLiteral("%1 (*%2)").arg(choice.format.label, QString::fromStdString(choice.format.extension)),
        nullptr, QFileDialog::DontConfirmOverwrite);
    // A cancelled save dialog gives an empty name.
    return !choice.fileName.isEmpty();
}

}  // namespace

// The form is the parent and so owns this object. The actions must be built before UpdateActions
// runs or a signal can arrive, since both use them without a null check.
TArchiveEditing::TArchiveEditing(Unit1::TForm1& form) : QObject(&form), form_(form) {
    // ArchiveEditingOf finds the object by this name, so the two strings must stay equal.
    setObjectName("ArchiveEditing");
    ChooseFiles = ChooseFilesInDialog;
    ChooseFolderToAdd = ChooseFolderInDialog;
    AskNewName = AskNewNameInDialog;
    ChooseNewArchive = ChooseNewArchiveInDialogs;
    BuildActions();
    connect(&form_, &Unit1::TForm1::ArchiveOpened, this, [this] { UpdateActions(); });
    // This request comes from the form and not through the action, so a disabled action would not
    // stop it by itself.
    connect(&form_, &Unit1::TForm1::DeleteRequested, this, [this] {
        if (DeleteFiles1->isEnabled()) DeleteSelected();
    });
    UpdateActions();
}

// The handlers look up ChooseFiles and ChooseFolderToAdd when triggered, not when connected, so a
// replacement set after construction takes effect.
void TArchiveEditing::BuildActions() {
    NewArchive1 =
        new QAction(QIcon::fromTheme("document-new"), TArchiveEditing::tr("新しい書庫(&N)..."), &form_);
    NewArchive1->setObjectName("NewArchive1");
    NewArchive1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(NewArchive1, &QAction::triggered, this, [this] { NewArchiveChosen(); });
    AddFiles1 =
        new QAction(QIcon::fromTheme("list-add"), TArchiveEditing::tr("ファイルを追加(&A)..."), &form_);
    AddFiles1->setObjectName("AddFiles1");
    connect(AddFiles1, &QAction::triggered, this, [this] {
        const QStringList files = ChooseFiles(&form_);
        if (!files.isEmpty()) AddFiles(files);
    });
    // Qt's own file dialog picks files or a folder, not both: a second action adds a folder.
    AddFolder1 =
        new QAction(QIcon::fromTheme("folder-new"), TArchiveEditing::tr("フォルダを追加(&F)..."), &form_);
    AddFolder1->setObjectName("AddFolder1");
    connect(AddFolder1, &QAction::triggered, this, [this] {
        const QString folder = ChooseFolderToAdd(&form_);
        // The folder travels as a single path: /home/u/docs becomes the name docs in the group
        // "/home/u/", and the recursive option in PackInto brings in its contents.
        if (!folder.isEmpty()) AddFiles({folder});
    });
    RenameMember1 =
        new QAction(QIcon::fromTheme("edit-rename"), TArchiveEditing::tr("名前の変更(&M)..."), &form_);
    RenameMember1->setObjectName("RenameMember1");
    RenameMember1->setShortcut(QKeySequence(Qt::Key_F2));
    connect(RenameMember1, &QAction::triggered, this, [this] { RenameSelected(); });
    DeleteFiles1 = new QAction(QIcon::fromTheme("edit-delete"), TArchiveEditing::tr("削除(&D)"), &form_);
    DeleteFiles1->setObjectName("DeleteFiles1");
    connect(DeleteFiles1, &QAction::triggered, this, [this] { DeleteSelected(); });
    TestArchive1 = new QAction(QIcon::fromTheme("tools-check-spelling"),
                               TArchiveEditing::tr("書庫をテスト(&T)"), &form_);
    TestArchive1->setObjectName("TestArchive1");
    connect(TestArchive1, &QAction::triggered, this, [this] { TestArchive(); });

    Archive1 = form_.menuBar()->addMenu(TArchiveEditing::tr("書庫(&A)"));
    Archive1->setObjectName("Archive1");
    // A Qt menu hides tool tips unless told otherwise, and UpdateActions puts the reason for a
    // disabled action there.
    Archive1->setToolTipsVisible(true);
    Archive1->addAction(NewArchive1);
    Archive1->addSeparator();
    Archive1->addAction(AddFiles1);
    Archive1->addAction(AddFolder1);
    Archive1->addAction(RenameMember1);
    Archive1->addAction(DeleteFiles1);
    Archive1->addSeparator();
    Archive1->addAction(TestArchive1);
}

// Has to run whenever another archive is opened, because AddFiles, DeleteSelected and RenameMember
// trust the writability_ stored here and do not ask again.
void TArchiveEditing::UpdateActions() {
    const std::string& name = form_.ArcListView1->ArcFileName();
    const bool open = !name.empty();
    writability_ = open ? WritabilityOf(name) : TWritability{};
    const QString noArchive = TArchiveEditing::tr("書庫を開いていません。");
    AddFiles1->setEnabled(writability_.canAdd);
    AddFiles1->setToolTip(writability_.canAdd ? TArchiveEditing::tr("ファイルを書庫に追加する")
                                              : (open ? writability_.whyNotAdd : noArchive));
    AddFolder1->setEnabled(writability_.canAdd);
    AddFolder1->setToolTip(AddFiles1->toolTip());
    // Renaming is carried out as an add followed by a delete, so it needs both rights.
    const bool canRename = writability_.canAdd && writability_.canDelete;
    RenameMember1->setEnabled(canRename);
    // The reason shown is the first that applies: no archive open, then adding allowed but
    // deleting not, and otherwise why adding is not possible.
    RenameMember1->setToolTip(canRename ? TArchiveEditing::tr("選んだファイルの名前を変える")
                                        : (!open                 ? noArchive
                                           : writability_.canAdd ? writability_.whyNotDelete
                                                                 : writability_.whyNotAdd));
    DeleteFiles1->setEnabled(writability_.canDelete);
    DeleteFiles1->setToolTip(writability_.canDelete ? TArchiveEditing::tr("選んだメンバーを書庫から削除する")
                                                    : (open ? writability_.whyNotDelete : noArchive));
    // Testing only reads, so an open archive is enough even when it cannot be changed.
    TestArchive1->setEnabled(open);
    TestArchive1->setToolTip(open ? TArchiveEditing::tr("書庫のすべてのメンバーを検査する") : noArchive);
}

// Runs one pack command per source folder and stops at the first that does not return 0. Groups
// packed before that stay in the archive, so a failure can still leave a partial change. Returns
// -1 without touching the archive when none of the paths can be used.
int TArchiveEditing::PackInto(const std::string& archiveFileName, const QStringList& paths, int level,
                              const std::string& password, const std::string& encryption) {
    const auto groups = ByFolder(paths);
    if (groups.empty()) return -1;
    int result = -1;
    bool cancelled = false;
    std::string account;
    try {
        for (const auto& [folder, names] : groups) {
            // A new object for each group, so that no options or output text carry over from the
            // one before.
            TArchiveFile archive(&form_);
            archive.SetFileName(archiveFileName);
            TArchiverOptions& o = *archive.Options();
            o.jso = 1;
            o.jse = 1;
            o.x = 1;  // the folders under the one named stay in the stored names
            o.r = 2;  // a folder is added with everything in it
            // The value -1 falls outside the range and leaves jm as the library set it.
            if (level >= 0 && level <= 9) o.jm = ShortInt(level);
            if (!password.empty()) {
                o.Password.reserve(password.size());  // filled in place: no copy left behind
                o.Password.append(password);
                o.Encryption = encryption;
            }
            archive.SetOutputSize(8192);
            TOperationProgress progress(&form_, archive, TArchiveEditing::tr("書庫に追加しています..."),
                                        int(names.size()), Cancelled);
            result = archive.Pack(form_.Handle(), nullptr, folder, names);
            account += archive.OutputText();
            // A cancel can show in the progress dialog or in the result code, so either one
            // counts.
            cancelled = progress.Cancelled() || result == kErrUserCancel;
            if (result != 0) break;
        }
    } catch (const Exception& e) {
        // Earlier groups may already be in the archive when a later one throws, so the list is
        // read again here too.
        TArcApplication::ReportError(LibraryTextForUser(e.what()));
        Reload(archiveFileName);
        return -1;
    }
    // The list shows the change at once; the report does not wait for an answer.
    Reload(archiveFileName);
    ReportChange(result, cancelled,
                 TArchiveEditing::tr("%n 個のファイルを書庫に追加しました。", nullptr, int(paths.size())),
                 account, QFileInfo(QString::fromStdString(archiveFileName)).absolutePath());
    return result;
}

// Adds to the open archive with no level given. The password is asked for only when the archive
// already holds an encrypted member and its format can write one; in the other cases the files go
// in unencrypted.
int TArchiveEditing::AddFiles(const QStringList& paths) {
    if (!writability_.canAdd) return -1;
    // A copy of its own, since PackInto reloads the list this name comes from and the name is
    // needed again afterwards.
    const std::string archiveFileName = form_.ArcListView1->ArcFileName();
    const auto& members = form_.ArcListView1->Members();
    const bool encrypted = std::any_of(members.begin(), members.end(),
                                       [](const TArcMemberInfo& m) { return IsEncryptedMember(m.Info); });
    // Files added to an encrypted archive are encrypted too, with the password it is read with.
    if (!encrypted || !WritesEncrypted(DetectArchiverType(archiveFileName, true)))
        return PackInto(archiveFileName, paths);
    std::string password;
    // Without a password nothing is added, rather than mixing plain files into an encrypted
    // archive.
    if (!PasswordForArchive(form_, archiveFileName, password)) return -1;
    const int result = PackInto(archiveFileName, paths, -1, password);
    // Remembered only after a successful pack, so a password from a failed attempt is not offered
    // later.
    if (result == 0) RememberPassword(archiveFileName, password);
    WipeString(password);
    return result;
}

// Deletes the selected members in one command, after a confirmation. An empty selection ends
// before the question is asked.
int TArchiveEditing::DeleteSelected() {
    if (!writability_.canDelete) return -1;
    const std::vector<std::string> names = form_.SelectedMemberNames();
    if (names.empty()) return -1;
    TQuestion question;
    question.text =
        TArchiveEditing::tr("選んだ %n 個のメンバーを書庫から削除しますか?\nこの操作は元に戻せません。",
                            nullptr, int(names.size()));
    question.choices = {TArchiveEditing::tr("削除"), TArchiveEditing::tr("キャンセル")};
    question.cancelChoice = 1;
    // The answer is an index into the choices: 0 is delete and 1 is cancel, so changing their
    // order would turn the meaning round.
    if (form_.Dialogs().Ask(question) != 0) return -1;

    // Taken before the delete and kept as a copy, because Reload opens the archive again in the
    // list it comes from.
    const std::string archiveFileName = form_.ArcListView1->ArcFileName();
    TArgList files;
    for (const auto& name : names) files.emplace_back(name);
    int result = -1;
    bool cancelled = false;
    std::string account;
    try {
        TArchiveFile archive(&form_);
        archive.SetFileName(archiveFileName);
        archive.Options()->jso = 1;
        archive.Options()->jse = 1;
        archive.SetOutputSize(8192);
        TOperationProgress progress(&form_, archive, TArchiveEditing::tr("削除しています..."),
                                    int(names.size()), Cancelled);
        result = archive.Delete(form_.Handle(), nullptr, files);
        account = archive.OutputText();
        cancelled = progress.Cancelled() || result == kErrUserCancel;
    } catch (const Exception& e) {
        TArcApplication::ReportError(LibraryTextForUser(e.what()));
        return -1;
    }
    Reload(archiveFileName);
    ReportChange(result, cancelled,
                 TArchiveEditing::tr("%n 個のメンバーを削除しました。", nullptr, int(names.size())), account);
    return result;
}

int TArchiveEditing::RenameSelected() {
    const auto rows = form_.ArcListView1->SelectedRows();
    // Only a single file can be renamed. The folder test must come first, as the row's member is
    // dereferenced below.
    if (rows.size() != 1 || rows.front()->IsFolder()) return -1;
    const QString newName = AskNewName(&form_, QString::fromStdString(rows.front()->caption));
    if (newName.isEmpty()) return -1;
    return RenameMember(StoredName(*rows.front()->member), newName);
}

// Renames by extracting the member, moving it to its new name, packing it and deleting the old
// one. With docs/a.txt becoming docs/b.txt, the staging folder first holds a.txt, then docs/b.txt,
// which is packed under that path before docs/a.txt is deleted. Packing comes before deleting so
// that a failure on the way leaves the old member in the archive.
int TArchiveEditing::RenameMember(const std::string& stored, const QString& newName) {
    if (!writability_.canAdd || !writability_.canDelete) return -1;
    const std::optional<std::string> renamed = RenamedStoredName(stored, newName);
    if (!renamed) {
        form_.Dialogs().ShowNotice(
            {TNoticeKind::Warning, TArchiveEditing::tr("%1 は名前に使えません。").arg(newName), {}});
        return -1;
    }
    // Must stand before the search below, which would otherwise find the member itself and report
    // its own name as taken.
    if (*renamed == stored) return -1;
    for (const TArcMemberInfo& member : form_.ArcListView1->Members())
        if (StoredNameView(member) == *renamed) {
            form_.Dialogs().ShowNotice(
                {TNoticeKind::Warning,
                 TArchiveEditing::tr("書庫には既に %1 があります。").arg(QString::fromStdString(*renamed)),
                 {}});
            return -1;
        }
    const std::string archiveFileName = form_.ArcListView1->ArcFileName();
    // A folder of the user's own, removed with everything in it on every path.
    QTemporaryDir staging(QString::fromStdString(PrivateTempFolder()) + "rename-XXXXXX");
    if (!staging.isValid()) {
        TArcApplication::ReportError(staging.errorString());
        return -1;
    }
    const std::string folder = staging.path().toStdString() + "/";
    // Extract, pack and delete each use a separate TArchiveFile in its own block, so one is
    // destroyed before the next starts on the same archive.
    const auto makeArchive = [&](TArchiveFile& archive) {
        archive.SetFileName(archiveFileName);
        archive.Options()->jso = 1;
        archive.Options()->jse = 1;
        archive.SetOutputSize(8192);
    };
    int result = -1;
    std::string account;
    try {
        {
            TArchiveFile archive(&form_);
            makeArchive(archive);
            archive.Options()->x = 0;  // the member alone, without its folders
            result = archive.Extract(form_.Handle(), nullptr, folder, {stored});
            account = archive.OutputText();
        }
        namespace fs = std::filesystem;
        // Extracted without its folders, the member lies directly in the staging folder:
        // docs/a.txt is looked for as a.txt.
        const fs::path extracted = fs::path(folder) / fs::path(stored).filename();
        std::error_code error;
        // symlink_status does not follow links, so a member that came out as a link is refused
        // instead of having its target examined. A missing file fails the same test.
        if (result == 0 && !fs::is_regular_file(fs::symlink_status(extracted, error))) result = -1;
        if (result == 0) {
            const fs::path target = fs::path(folder) / *renamed;
            fs::create_directories(target.parent_path(), error);
            // One check after this call covers both steps, since the move fails when the target
            // folder could not be created.
            fs::rename(extracted, target, error);
            if (error) result = -1;
        }
        if (result == 0) {
            TArchiveFile archive(&form_);
            makeArchive(archive);
            archive.Options()->x = 1;  // stored under its folders
            result = archive.Pack(form_.Handle(), nullptr, folder, {*renamed});
            account += archive.OutputText();
        }
        // Reached only once the new name is packed. If this step fails, the archive holds the
        // member under both names.
        if (result == 0) {
            TArchiveFile archive(&form_);
            makeArchive(archive);
            result = archive.Delete(form_.Handle(), nullptr, {stored});
            account += archive.OutputText();
        }
    } catch (const Exception& e) {
        TArcApplication::ReportError(LibraryTextForUser(e.what()));
        // The exception may come after the new member was packed, so the list must be refreshed
        // before leaving.
        Reload(archiveFileName);
        return -1;
    }
    Reload(archiveFileName);
    // No TOperationProgress runs here, so a nonzero result is always reported as a failure and not
    // as a cancel.
    ReportChange(result, false,
                 TArchiveEditing::tr("%1 を %2 に名前を変更しました。")
                     .arg(QString::fromStdString(stored), QString::fromStdString(*renamed)),
                 account);
    return result;
}

// Asks for format and name first and for the files second. No archive is made until both are
// answered, so cancelling at either point leaves nothing on disk.
void TArchiveEditing::NewArchiveChosen() {
    const std::vector<TWritableFormat> formats = WritableFormats();
    if (formats.empty()) {
        form_.Dialogs().ShowNotice(
            {TNoticeKind::Warning, TArchiveEditing::tr("書庫を作れる形式がありません。"), {}});
        return;
    }
    TNewArchiveChoice choice;
    choice.format = formats.front();
    const bool chosen = ChooseNewArchive(&form_, formats, choice) && !choice.fileName.isEmpty();
    const QStringList files = chosen ? ChooseFiles(&form_) : QStringList();
    if (!files.isEmpty())
        CreateArchive(choice.format, choice.fileName, files, choice.level, choice.password,
                      choice.encryption);
    // Outside the condition on purpose: the password may be filled in even when the save dialog or
    // the file choice was cancelled.
    WipeString(choice.password);
}

// Creates an archive by packing into a name that does not exist yet. Level, password and
// encryption are passed on only where the format takes them; otherwise they are dropped without a
// message.
int TArchiveEditing::CreateArchive(const TWritableFormat& format, const QString& fileName,
                                   const QStringList& paths, int level, const std::string& password,
                                   const std::string& encryption) {
    std::string name = QFileInfo(fileName).absoluteFilePath().toStdString();
    // The extension is appended and never replaces one: a name such as data.old that is not
    // detected as the chosen format becomes data.old.zip when the format's extension is .zip.
    if (DetectArchiverType(name, true) != format.type) name += format.extension;
    // Tested on the final name, as the extension may have been added after the user chose it. A
    // link with a missing target does not count as existing, so it is looked for separately.
    if (QFileInfo::exists(QString::fromStdString(name)) ||
        QFileInfo(QString::fromStdString(name)).isSymLink()) {
        form_.Dialogs().ShowNotice(
            {TNoticeKind::Warning,
             TArchiveEditing::tr("%1 は既にあります。\n新しい書庫には別の名前を付けてください。")
                 .arg(QString::fromStdString(name)),
             {}});
        return -1;
    }
    const bool encrypted = WritesEncrypted(format.type) && !password.empty();
    const int result = PackInto(name, paths, TakesCompressionLevel(format.type) ? level : -1,
                                encrypted ? password : std::string(), encrypted ? encryption : std::string());
    if (result == 0 && encrypted) RememberPassword(name, password);
    return result;
}

// Returns true only when the check ran to its end and found nothing wrong. No archive, an
// exception and a damaged member all give false.
bool TArchiveEditing::TestArchive() {
    const std::string archiveFileName = form_.ArcListView1->ArcFileName();
    if (archiveFileName.empty()) return false;
    bool sound = false;
    try {
        TArchiveFile archive(&form_);
        archive.SetFileName(archiveFileName);
        // The check sends no progress: the dialog only shows that it is under way.
        QProgressDialog busy(TArchiveEditing::tr("書庫をテストしています..."), QString(), 0, 0, &form_);
        busy.setWindowModality(Qt::WindowModal);
        // A check that ends within 300 milliseconds shows no dialog.
        busy.setMinimumDuration(300);
        sound = archive.CheckArchive(kFullCheck) != 0;
    } catch (const Exception& e) {
        // The error has its own message here, so the notice about a damaged archive is skipped.
        TArcApplication::ReportError(LibraryTextForUser(e.what()));
        return false;
    }
    const QString shown = QString::fromStdString(archiveFileName);
    if (sound)
        form_.Dialogs().ShowNotice(
            {TNoticeKind::Information, TArchiveEditing::tr("%1 に問題はありません。").arg(shown), {}});
    else
        form_.Dialogs().ShowNotice(
            {TNoticeKind::Warning,
             TArchiveEditing::tr("%1 は壊れているか、読めないメンバーがあります。").arg(shown),
             {}});
    return sound;
}

// Opens the archive again in the form and returns to the folder that was shown. Errors are
// reported here and not passed on, so the callers still get to ReportChange.
void TArchiveEditing::Reload(const std::string& archiveFileName) {
    // A first pack that failed may have left no file; the views then keep what they show.
    if (!QFileInfo::exists(QString::fromStdString(archiveFileName))) return;
    // The path and the comparison must be taken before FileOpen1Accept, which loads the views
    // anew.
    const std::string path = form_.ArcTreeView1->GetSelectedPath();
    const bool sameArchive = form_.ArcListView1->ArcFileName() == archiveFileName;
    try {
        form_.FileOpen1Accept(QString::fromStdString(archiveFileName));
    } catch (const Exception& e) {
        TArcApplication::ReportError(LibraryTextForUser(e.what()));
        return;
    }
    // After creating a new archive the old path belongs to a different one, so it is not selected.
    if (sameArchive && !path.empty()) form_.ArcTreeView1->SelectPath(path);
}

// Success is tested before the cancel flag: a cancel that arrives too late to stop the work is
// still reported as done. Only a failure carries the library's output text as details, and only a
// success carries the folder.
void TArchiveEditing::ReportChange(int result, bool cancelled, const QString& done,
                                   const std::string& account, const QString& folder) {
    TNotice notice;
    if (result == 0) {
        notice.text = done;
        notice.passing = true;
        notice.folder = folder;
    } else if (cancelled) {
        notice.text = TArchiveEditing::tr("操作を取り消しました。");
        notice.passing = true;
    } else {
        notice.kind = TNoticeKind::Warning;
        notice.text = TArchiveEditing::tr("書庫を変更できませんでした: %1。").arg(ResultForUser(result));
        notice.details = QString::fromStdString(account);
    }
    form_.Dialogs().ShowNotice(notice);
}

// Returns null when the form has no such child. Only direct children are searched, which is enough
// because the constructor makes the form the parent.
TArchiveEditing* ArchiveEditingOf(const Unit1::TForm1& form) {
    return form.findChild<TArchiveEditing*>("ArchiveEditing", Qt::FindDirectChildrenOnly);
}

}  // namespace arckit::apps
