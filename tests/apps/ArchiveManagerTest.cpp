// Arcroam as an archive manager over our real DLLs: editing LZH and ZIP archives, drag and drop,
// the rows' menu, passwords and the quick look, offscreen.
#include <arckit/abi/ResultCodes.h>
#include <arckit/controls/MemberNames.h>
#include <arckit/core/ArchiveFile.h>
#include <arckit/platform/DynamicLibrary.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <set>

#include "ArcApplication.h"
#include "ArchiveEditing.h"
#include "MemberDrag.h"
#include "MemberEditWatch.h"
#include "MemberOpener.h"
#include "MemberPassword.h"
#include "OpenWith.h"
#include "QuickLook.h"
#include "RowContextMenu.h"
#include "ScratchFiles.h"
#include "TextDetection.h"
#include "ToolRun.h"
#include "Translations.h"
#include "Unit1.h"
#include "UserDialogs.h"

using namespace arckit;
using namespace arckit::apps;

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Caption strings of the rows now shown, so the answer depends on the folder last chosen in the
// tree. A set drops the row order, which lets tests compare whole folders without knowing how the
// list sorts them; two rows with one caption would count once.
std::set<std::string> Captions(const TCustomArcListView& list) {
    std::set<std::string> captions;
    for (int i = 0; i < list.RowCount(); ++i) captions.insert(list.Row(i).caption);
    return captions;
}

// Makes the rows with these captions the whole selection. It works on the rows shown, so the
// caller picks the folder first. The closing assertion fails for a caption that is not listed, but
// a fatal failure in a helper ends the helper alone and the test goes on.
void SelectRows(TCustomArcListView& list, const std::set<std::string>& captions) {
    list.clearSelection();
    for (int i = 0; i < list.RowCount(); ++i)
        if (captions.count(list.Row(i).caption)) {
            const QModelIndex index = list.model()->index(i, 0);
            // Select adds to what is already selected, so several captions build up over the loop,
            // and Rows extends the single cell of column 0 to its whole row.
            list.selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // Moves the current row without touching the selection. With several captions the last
            // match in list order ends up current.
            list.selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    ASSERT_EQ(list.SelectedRows().size(), captions.size());
}

// Fixture that stands in for the user. Whatever a form reports or asks is recorded in the vectors
// below, and scripted replies are taken from the front of answers and passwords. Googletest builds
// a new fixture object for each test, so the vectors start empty, but loops inside a test share
// them and clear what they check.
class ArchiveManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        // The reporter is set through a static function and captures this fixture, so it outlives
        // the test unless TearDown takes it away.
        TArcApplication::SetErrorReporter([this](const QString& m) { errors.push_back(m.toStdString()); });
        hooks.dialogs.noticeShower = [this](const TNotice& n) { notices.push_back(n.text.toStdString()); };
        hooks.dialogs.questionAsker = [this](const TQuestion& q) {
            questions.push_back(q.text.toStdString());
            // With no scripted answer left the question counts as cancelled, so a test declines
            // simply by leaving answers empty. The text is recorded before this, so declined
            // questions are counted too.
            if (answers.empty()) return q.cancelChoice;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        // Reports success at once and starts no program, so opening a member in a test has no
        // effect outside it.
        hooks.memberOpener = [](const std::string&, const TOpenResultProc& done) { done(true); };
        // Returning false is the user's cancel, which happens as soon as passwords runs out. The
        // retry flag is recorded first, cancelled or not: with passwords {"wrong"} a locked
        // archive gives asked {false, true}, the second entry being the cancelled one.
        hooks.passwordAsker = [this](QWidget*, const QString&, bool retry, QString& password) {
            asked.push_back(retry);
            if (passwords.empty()) return false;
            password = QString::fromStdString(passwords.front());
            passwords.erase(passwords.begin());
            return true;
        };
        // The exact contents matter to later tests, which compare extracted bytes and, for
        // one.txt, the size of 12 bytes shown in the properties.
        WriteFile(dir / "one.txt", "one content\n");
        WriteFile(dir / "two.txt", "two content\n");
        fs::create_directories(dir / "sub");
        // The / binds before the +, so this appends to the path of the sub folder made on the line
        // above.
        WriteFile(dir / "sub" + "/three.txt", "three content\n");
    }
    // Drops the lambda that points at this fixture before the fixture is destroyed.
    void TearDown() override { TArcApplication::SetErrorReporter(nullptr); }
    QString Path(const std::string& name) { return QString::fromStdString(dir / name); }
    static TArchiveEditing& Editing(Unit1::TForm1& form) { return *ArchiveEditingOf(form); }
    // A new archive of the format, made through the form from the files named, and opened.
    std::string NewArchive(Unit1::TForm1& form, const std::string& extension, const QStringList& files) {
        // Looks the format up by extension among those the program says it can write, so a format
        // that is no longer offered fails here by name and not later in some odd way.
        for (const TWritableFormat& format : WritableFormats())
            if (format.extension == extension) {
                // The base name is the same on each call, and CreateArchive refuses a file that
                // exists. A second call in one test therefore needs another extension, as the
                // loops over .lzh and .zip have.
                const std::string name = dir / ("made" + extension);
                // The name goes in without its extension and the archive is expected with it:
                // "made" becomes "made.zip". On failure the last notice is printed, since that is
                // where the reason was told.
                EXPECT_EQ(Editing(form).CreateArchive(format, QString::fromStdString(dir / "made"), files), 0)
                    << (notices.empty() ? "" : notices.back());
                return name;
            }
        ADD_FAILURE() << "no writable format " << extension;
        return {};
    }

    // What the forms of a test do in place of dialogs and programs: each form is made with them.
    TWindowHooks hooks;
    testsupport::TTempDir dir{"arcroam-manager"};
    std::vector<std::string> errors;
    std::vector<std::string> notices;
    std::vector<std::string> questions;
    // Choices handed to the question hook, one per question; 0 is the choice that goes ahead, such
    // as delete, add or update.
    std::vector<int> answers;
    std::vector<std::string> passwords;
    std::vector<bool> asked;  // the retry flag of each password question
};

// What a reader beside ours lists of an archive we wrote.
std::string PeerListing(const std::string& archive) {
    // Picks the listing tool by the last four characters. The length test comes first because
    // size() - 4 would wrap around for a shorter name. Names that do not end in .zip go to lhasa,
    // so a new format needs its own branch here.
    const std::string tool =
        archive.size() > 4 && archive.substr(archive.size() - 4) == ".zip" ? "unzip -l " : "lhasa l ";
    const auto run = testsupport::RunTool(tool + testsupport::Quote(archive));
    EXPECT_EQ(run.exitCode, 0) << tool << archive;
    return run.out;
}

}  // namespace

// ---- editing ----

TEST_F(ArchiveManagerTest, NewAddDeleteAndTestOnLzhAndZip) {
    // Both formats run through the same steps, each with its own form. The fixture is shared
    // between the passes, so the recorded notices and questions are cleared at the top.
    for (const std::string extension : {".lzh", ".zip"}) {
        SCOPED_TRACE(extension);
        notices.clear();
        questions.clear();
        Unit1::TForm1 form(nullptr, hooks);
        // A folder is given as a path like any file; its contents are stored under its own name,
        // which the listing below checks as sub/three.txt.
        const std::string archive = NewArchive(form, extension, {Path("one.txt"), Path("sub")});
        ASSERT_EQ(form.ArcListView1->ArcFileName(), archive);
        EXPECT_TRUE(Editing(form).AddFiles1->isEnabled());
        EXPECT_TRUE(Editing(form).DeleteFiles1->isEnabled());
        // The root is chosen again before each look at the rows, because Captions and SelectRows
        // see no more than the folder on show.
        form.ArcTreeView1->SelectPath("Root/");
        EXPECT_EQ(Captions(*form.ArcListView1), (std::set<std::string>{"one.txt", "sub"}));

        EXPECT_EQ(Editing(form).AddFiles({Path("two.txt")}), 0);
        form.ArcTreeView1->SelectPath("Root/");
        EXPECT_TRUE(Captions(*form.ArcListView1).count("two.txt"));

        SelectRows(*form.ArcListView1, {"one.txt"});
        answers = {0};                // delete
        emit form.DeleteRequested();  // the Delete key on the list
        // Exactly one question for one press of Delete. The list is then cleared so that the
        // declined deletion further down starts from nothing.
        ASSERT_EQ(questions.size(), 1u);
        questions.clear();
        form.ArcTreeView1->SelectPath("Root/");
        EXPECT_FALSE(Captions(*form.ArcListView1).count("one.txt"));

        // Declining the question leaves the archive as it is.
        SelectRows(*form.ArcListView1, {"two.txt"});
        // answers was used up by the first deletion, so the hook returns the cancel choice and the
        // call reports -1.
        EXPECT_EQ(Editing(form).DeleteSelected(), -1);
        form.ArcTreeView1->SelectPath("Root/");
        EXPECT_TRUE(Captions(*form.ArcListView1).count("two.txt"));

        EXPECT_TRUE(Editing(form).TestArchive());
        // A listing by an outside tool shows that the file on disk is right, and not just the rows
        // of our own list.
        const std::string listing = PeerListing(archive);
        EXPECT_NE(listing.find("two.txt"), std::string::npos) << listing;
        EXPECT_NE(listing.find("sub/three.txt"), std::string::npos) << listing;
        // This is a plain substring search, so no other member in the test may have a name that
        // contains one.txt.
        EXPECT_EQ(listing.find("one.txt"), std::string::npos) << listing;
        // The streamed part is evaluated only when the expectation fails, so errors[0] is not
        // reached while the vector is empty.
        EXPECT_TRUE(errors.empty()) << errors[0];
    }
}

// English counts take their singular for one and their plural for more.
TEST_F(ArchiveManagerTest, EnglishNoticesCountOneAndManyInTheirOwnForms) {
    // The translation is set for the whole application, not for one form. It goes in before the
    // form is made, and the form lives in its own block so that it is gone before Japanese is put
    // back at the end.
    InstallUiTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        Unit1::TForm1 form(nullptr, hooks);
        // Each report comes once the list shows the change, offers the folder and does not wait.
        std::vector<std::set<std::string>> shownAtNotice;
        std::vector<std::string> folders;
        // The recorder has to look at the form's own list, so it can be installed only once the
        // form exists, through ChangeHooks and not through the fixture's hooks.
        form.ChangeHooks([&](TWindowHooks& h) {
            h.dialogs.noticeShower = [&](const TNotice& n) {
                notices.push_back(n.text.toStdString());
                EXPECT_TRUE(n.passing) << n.text.toStdString();
                folders.push_back(n.folder.toStdString());
                // Chooses the root from inside the notice, so the captions stored are those the
                // user would see at that very moment. If a report came before the list was
                // refreshed, the snapshot would lack the change.
                form.ArcTreeView1->SelectPath("Root/");
                shownAtNotice.push_back(Captions(*form.ArcListView1));
            };
        });
        NewArchive(form, ".zip", {Path("one.txt")});
        // The expected count of 2 does not tell files from paths: there are two paths here, and
        // sub holds a single file, so both ways of counting agree.
        EXPECT_EQ(Editing(form).AddFiles({Path("two.txt"), Path("sub")}), 0);
        form.ArcTreeView1->SelectPath("Root/");
        SelectRows(*form.ArcListView1, {"one.txt"});
        answers = {0};
        EXPECT_EQ(Editing(form).DeleteSelected(), 0);
        form.ArcTreeView1->SelectPath("Root/");
        SelectRows(*form.ArcListView1, {"two.txt"});
        fs::create_directories(dir / "out");
        form.ExtractSelected(dir / "out");
        // One notice per action, in order: the creation, the add, the deletion and the extraction.
        // Comparing the whole vector also catches an extra or doubled report.
        EXPECT_EQ(notices, (std::vector<std::string>{"Added 1 file to the archive.",
                                                     "Added 2 files to the archive.", "Deleted 1 member.",
                                                     "Extracted 1 member to " + (dir / "out") + "."}));
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0], "Delete the selected member from the archive?\nThis cannot be undone.");
        // The folder is where the result can be found: that of the archive for the two adds and
        // the target for the extraction. The deletion leaves nothing to show, so its folder is
        // empty.
        EXPECT_EQ(folders, (std::vector<std::string>{dir.Path(), dir.Path(), "", dir / "out"}));
        ASSERT_EQ(shownAtNotice.size(), 4u);
        // Index 1 is the snapshot taken at the add, when all three entries were there; index 2 was
        // taken at the deletion, by which time one.txt had gone.
        EXPECT_EQ(shownAtNotice[1], (std::set<std::string>{"one.txt", "two.txt", "sub"}));
        EXPECT_EQ(shownAtNotice[2], (std::set<std::string>{"two.txt", "sub"}));
    }
    // Other tests look for Japanese wording in notices, so the language has to be put back for
    // whatever runs next in this process.
    InstallUiTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
}

// The real dialogs, closed as soon as they are up: their size and where they open.
TEST_F(ArchiveManagerTest, TheNewArchiveDialogFitsItsTitleAndDialogsOpenCentredOnTheWindow) {
    Unit1::TForm1 form(nullptr, hooks);
    form.move(40, 30);
    form.resize(900, 640);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The starting values make a dialog that did not appear fail the checks: a width of 0 is not
    // at least 0 + 200, and a null parent is not the form.
    struct TSeen {
        int width = 0;
        int titleWidth = 0;
        QPoint centre;
        QWidget* parent = nullptr;
    };
    // Must be called before the action that opens the dialog. That action blocks in the dialog's
    // own event loop, and the zero timer queued here is run by that loop. The TSeen is captured by
    // reference, so it has to live until then.
    const auto seeNextDialog = [](TSeen& seen) {
        QTimer::singleShot(0, [&seen] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            seen = {dialog->width(), dialog->fontMetrics().horizontalAdvance(dialog->windowTitle()),
                    dialog->geometry().center(), dialog->parentWidget()};
            // Closing ends the modal loop, which lets the blocked call in the test return.
            dialog->close();
        });
    };
    TSeen chooser;
    bool filesAsked = false;
    // Takes the place of the file chooser, both to keep a real one from opening and to show
    // whether the flow went past the cancelled dialog.
    Editing(form).ChooseFiles = [&](QWidget*) {
        filesAsked = true;
        return QStringList();
    };
    seeNextDialog(chooser);
    Editing(form).NewArchive1->trigger();
    EXPECT_FALSE(filesAsked);  // closing the dialog is a cancel
    // Leaves 200 pixels beyond the title text, measured in the dialog's font, for what the title
    // bar holds besides the title.
    EXPECT_GE(chooser.width, chooser.titleWidth + 200);
    // The Manhattan length adds the two offsets, so a centre 2 pixels off in each direction still
    // passes and 3 off in each does not. That leaves room for rounding.
    EXPECT_LE((chooser.centre - form.geometry().center()).manhattanLength(), 4);

    // A notice raised while no window is active still belongs to the main window.
    form.ChangeHooks([](TWindowHooks& h) { h.dialogs.noticeShower = nullptr; });
    // With no active window the parent of the notice cannot be taken from there, so the check
    // below shows that it comes from the form itself.
    QApplication::setActiveWindow(nullptr);
    TSeen notice;
    seeNextDialog(notice);
    // The hook was cleared above, so this puts up a real dialog and returns once the queued timer
    // has closed it.
    form.Dialogs().ShowNotice({TNoticeKind::Information, "x", {}});
    EXPECT_EQ(notice.parent, &form);
    EXPECT_LE((notice.centre - form.geometry().center()).manhattanLength(), 4);
}

// Drives the menu actions the way a user would, with scripted replies for the name and the folder.
// Refused names come first, so the accepted one also shows that the refusals changed nothing.
TEST_F(ArchiveManagerTest, RenameDeleteAndAddFolderFromTheMenusOnLzhAndZip) {
    fs::create_directories(dir / "more");
    WriteFile(dir / "more/four.txt", "four content\n");
    for (const std::string extension : {".lzh", ".zip"}) {
        SCOPED_TRACE(extension);
        notices.clear();
        Unit1::TForm1 form(nullptr, hooks);
        const std::string archive =
            NewArchive(form, extension, {Path("one.txt"), Path("two.txt"), Path("sub")});
        notices.clear();
        TRowContextMenu& menu = *RowContextMenuOf(form);
        // One entry for each trigger of Rename below: a name with a slash, the parent folder, and
        // a good one. The list is made anew for each format because the hook uses it up.
        std::vector<QString> newNames = {"a/b.txt", "..", "3.txt"};
        Editing(form).AskNewName = [&](QWidget*, const QString& current) {
            // Holds for all three triggers, so after two refused names the row must still be
            // called three.txt.
            EXPECT_EQ(current, "three.txt");
            const QString next = newNames.front();
            newNames.erase(newNames.begin());
            return next;
        };
        // Names that are no plain name, or one the folder already has, leave the archive alone.
        EXPECT_EQ(Editing(form).RenameMember("one.txt", "two.txt"), -1);
        form.ArcTreeView1->SelectPath("Root/sub/");
        SelectRows(*form.ArcListView1, {"three.txt"});
        // The test triggers the actions without popping up the menu, so their enabled state is
        // brought up to date by hand after each change of selection.
        menu.UpdateActions();
        ASSERT_TRUE(menu.RowRename1->isEnabled());
        menu.RowRename1->trigger();
        menu.RowRename1->trigger();
        // One notice for the name two.txt, which was taken, and one each for "a/b.txt" and "..".
        EXPECT_EQ(notices.size(), 3u);
        EXPECT_EQ(PeerListing(archive).find("a/b.txt"), std::string::npos);

        menu.RowRename1->trigger();  // "3.txt"
        form.ArcTreeView1->SelectPath("Root/sub/");
        EXPECT_EQ(Captions(*form.ArcListView1), (std::set<std::string>{"3.txt"}));
        const std::string listing = PeerListing(archive);
        EXPECT_NE(listing.find("sub/3.txt"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("three.txt"), std::string::npos) << listing;

        // The renamed member holds what the old one held.
        SelectRows(*form.ArcListView1, {"3.txt"});
        const std::string out = dir / ("out" + extension);
        fs::create_directories(out);
        form.ExtractSelected(out);
        // The extraction keeps the member's folder, so the file lands in sub below the target and
        // not directly in it.
        EXPECT_EQ(ReadFile(out + "/sub/3.txt"), "three content\n");
        EXPECT_TRUE(Editing(form).TestArchive());

        form.ArcTreeView1->SelectPath("Root/");
        SelectRows(*form.ArcListView1, {"one.txt"});
        menu.UpdateActions();
        ASSERT_TRUE(menu.RowDelete1->isEnabled());
        answers = {0};
        menu.RowDelete1->trigger();
        form.ArcTreeView1->SelectPath("Root/");
        EXPECT_FALSE(Captions(*form.ArcListView1).count("one.txt"));

        Editing(form).ChooseFolderToAdd = [&](QWidget*) { return Path("more"); };
        Editing(form).AddFolder1->trigger();
        // The folder's own name becomes the top of the stored path, as it did for sub.
        EXPECT_NE(PeerListing(archive).find("more/four.txt"), std::string::npos);
        EXPECT_TRUE(errors.empty()) << errors[0];
    }
}

// The dialog's level reaches the DLL: 0 stores, the default deflates (as unzip -v tells).
TEST_F(ArchiveManagerTest, TheNewArchiveDialogsLevelReachesTheZipDll) {
    // A long run of one letter packs very well, so a level that compresses at all shows up as
    // deflated in the listing.
    WriteFile(dir / "text.txt", std::string(20000, 'a'));
    for (const auto& [level, method] :
         std::vector<std::pair<int, std::string>>{{0, "Stored"}, {-1, "Defl"}}) {
        SCOPED_TRACE(level);
        Unit1::TForm1 form(nullptr, hooks);
        form.show();
        // Adding 1 keeps the minus sign out of the name and the two files apart: level 0 writes
        // level1.zip and level -1 writes level0.zip.
        const std::string name = dir / ("level" + std::to_string(level + 1) + ".zip");
        // Starts as the wrong answer, so the test fails if the timer's lambda does not get as far
        // as reading the field.
        bool levelForLzh = true;
        // Two modal dialogs follow each other inside the one trigger() call below. This timer runs
        // in the loop of the first and queues a second timer, which runs in the loop of the save
        // dialog.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            auto* formats = dialog->findChild<QComboBox*>("NewArchiveFormat");
            auto* levels = dialog->findChild<QComboBox*>("NewArchiveLevel");
            // LZH is chosen first just to read whether the level can be set for it; then the
            // format goes to ZIP before the level is picked.
            formats->setCurrentIndex(formats->findText("LZH (.lzh)"));
            levelForLzh = levels->isEnabled();
            formats->setCurrentIndex(formats->findText("ZIP (.zip)"));
            // Finds the entry by the level stored with it, so neither the order nor the wording of
            // the box matters.
            levels->setCurrentIndex(levels->findData(level));
            // Has to be queued before accept() is called, because the save dialog that follows
            // blocks and nothing after it would run in time.
            QTimer::singleShot(0, [&] {
                auto* save = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(save, nullptr);
                save->selectFile(QString::fromStdString(name));
                // QFileDialog keeps accept() protected, but it is a slot, so it can be called by
                // name.
                QMetaObject::invokeMethod(save, "accept");
            });
            static_cast<QDialog*>(dialog)->accept();
        });
        Editing(form).ChooseFiles = [&](QWidget*) { return QStringList{Path("text.txt")}; };
        Editing(form).NewArchive1->trigger();
        EXPECT_FALSE(levelForLzh);
        // unzip -v prints a method for each member. Deflated ones read "Defl" with a suffix, so
        // the search is for the start of the word.
        const auto run = testsupport::RunTool("unzip -v " + testsupport::Quote(name));
        EXPECT_NE(run.out.find(method), std::string::npos) << run.out;
    }
}

TEST_F(ArchiveManagerTest, TestReportsADamagedArchive) {
    Unit1::TForm1 form(nullptr, hooks);
    const std::string archive = NewArchive(form, ".lzh", {Path("one.txt"), Path("two.txt")});
    std::string bytes = ReadFile(archive);
    // XOR with a value other than zero is sure to change the byte, whatever it was.
    bytes[bytes.size() / 2] ^= 0x55;  // inside the packed data: the CRC check must see it
    WriteFile(archive, bytes);
    // Making the archive has already posted a notice, so the list is emptied to count the report
    // of the test alone.
    notices.clear();
    EXPECT_FALSE(Editing(form).TestArchive());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("壊れている"), std::string::npos);
}

TEST_F(ArchiveManagerTest, NewArchiveRefusesAnExistingFileAndCancelledAddIsReported) {
    Unit1::TForm1 form(nullptr, hooks);
    WriteFile(dir / "taken.lzh", "not ours");
    const TWritableFormat lzh{TArchiverType::atLha, "LZH (.lzh)", ".lzh"};
    // Here the full name with its extension is passed. The refusal is -1, and the content is read
    // back to show that the file in the way was not touched.
    EXPECT_EQ(Editing(form).CreateArchive(lzh, Path("taken.lzh"), {Path("one.txt")}), -1);
    EXPECT_EQ(ReadFile(dir / "taken.lzh"), "not ours");

    NewArchive(form, ".lzh", {Path("one.txt")});
    // Answers the question whether the user has cancelled with yes from the start. The add then
    // ends with kErrUserCancel, a different result from the -1 of a refusal or a declined
    // question.
    Editing(form).Cancelled = [] { return true; };
    notices.clear();
    EXPECT_EQ(Editing(form).AddFiles({Path("two.txt")}), kErrUserCancel);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "操作を取り消しました。");
}

TEST_F(ArchiveManagerTest, WritabilityComesFromTheDriver) {
    // None of the three files exists, so the answer rests on the name alone.
    const TWritability lzh = WritabilityOf("a.lzh");
    EXPECT_TRUE(lzh.canAdd && lzh.canDelete);
    const TWritability zip = WritabilityOf("a.zip");
    EXPECT_TRUE(zip.canAdd && zip.canDelete);
    // UNRAR32 only reads: the driver says why, and that is the tooltip.
    const TWritability rar = WritabilityOf("a.rar");
    EXPECT_FALSE(rar.canAdd);
    EXPECT_FALSE(rar.whyNotAdd.isEmpty());

    Unit1::TForm1 form(nullptr, hooks);
    // With no archive open, adding is off and the tooltip says why, in the same way as for a
    // format that cannot be written.
    EXPECT_FALSE(Editing(form).AddFiles1->isEnabled());
    EXPECT_EQ(Editing(form).AddFiles1->toolTip(), "書庫を開いていません。");
    std::set<TArchiverType> types;
    // The list offered for new archives has to agree with the writability above: LZH and ZIP are
    // in it and RAR is not.
    for (const auto& format : WritableFormats()) types.insert(format.type);
    EXPECT_TRUE(types.count(TArchiverType::atLha) && types.count(TArchiverType::atZip));
    EXPECT_FALSE(types.count(TArchiverType::atRar));
}

// ---- drag and drop ----

TEST_F(ArchiveManagerTest, DraggedMembersAreOfferedAsExtractedFileUrls) {
    Unit1::TForm1 form(nullptr, hooks);
    ::chmod((dir / "one.txt").c_str(), 0755);
    NewArchive(form, ".lzh", {Path("one.txt"), Path("sub")});
    form.ArcTreeView1->SelectPath("Root/");
    form.CheckBox1->setChecked(false);  // folders as rows
    SelectRows(*form.ArcListView1, {"one.txt", "sub"});
    // Held by pointer so that the test can destroy it halfway and look at what is left on disk.
    auto drag = std::make_unique<TMemberDrag>(form);
    // By the time this returns, the selected rows have been extracted and the data carries the
    // addresses of the copies.
    const std::unique_ptr<QMimeData> data = drag->SelectionMimeData();
    ASSERT_TRUE(data);
    std::map<std::string, std::string> offered;
    for (const QUrl& url : data->urls()) {
        ASSERT_TRUE(url.isLocalFile());
        const std::string path = url.toLocalFile().toStdString();
        // rfind with position 0 can match only at the start, so this checks that the copy lies
        // below the private temporary folder.
        EXPECT_EQ(path.rfind(PrivateTempFolder(), 0), 0u) << path;
        // Keyed by the last part of the path, so the folder comes out as "sub". Two rows must give
        // exactly two entries: the folder is offered as one address, not as its files.
        offered[fs::path(path).filename()] = path;
    }
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(ReadFile(offered["one.txt"]), "one content\n");
    EXPECT_EQ(ReadFile(offered["sub"] + "/three.txt"), "three content\n");
    struct stat st {};
    ASSERT_EQ(::stat(offered["one.txt"].c_str(), &st), 0);
    // 0111 masks the execute bits of owner, group and others. The source was set to 0755, where
    // all three are on, so the copy shows that they are not carried over to what is dragged out.
    EXPECT_EQ(st.st_mode & 0111, 0u);
    // The window closing takes the extracted copies with it.
    drag.reset();
    EXPECT_FALSE(fs::exists(offered["one.txt"]));
    // The folder made to hold the copy goes too, not just the file in it.
    EXPECT_FALSE(fs::exists(fs::path(offered["one.txt"]).parent_path()));
}

TEST_F(ArchiveManagerTest, DroppingAnArchiveOpensItAndDroppingFilesAddsThemWhenAsked) {
    std::string archive;
    {
        // The maker lives in its own block, so the form under test starts without an archive and
        // has to open this one by the drop.
        Unit1::TForm1 maker(nullptr, hooks);
        archive = NewArchive(maker, ".zip", {Path("one.txt")});
    }
    Unit1::TForm1 form(nullptr, hooks);
    // Sends both events straight to the viewport of the list. sendEvent returns after the event
    // has been handled, so the data and the events can live on the stack; the assertion covers the
    // enter, without which a drop would not be delivered.
    const auto drop = [&form](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // As a drag from a file manager comes: the enter makes the window the target of the drop.
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.ArcListView1->viewport(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent event(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form.ArcListView1->viewport(), &event);
    };
    drop(QString::fromStdString(archive));
    ASSERT_EQ(form.ArcListView1->ArcFileName(), archive);
    // Opening an archive asks nothing. Dropping a plain file on an open one does, as the next step
    // shows.
    EXPECT_TRUE(questions.empty());

    // No answer is scripted, so the question is cancelled and the rows stay as they were.
    drop(Path("two.txt"));  // cancelled
    ASSERT_EQ(questions.size(), 1u);
    form.ArcTreeView1->SelectPath("Root/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::set<std::string>{"one.txt"}));
    answers = {0};
    drop(Path("two.txt"));
    form.ArcTreeView1->SelectPath("Root/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::set<std::string>{"one.txt", "two.txt"}));
    EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(ArchiveManagerTest, AnEmptyArchiveSaysItIsEmpty) {
    // An empty ZIP is its end record alone: "PK\5\6" and 18 zero bytes.
    WriteFile(dir / "empty.zip", std::string("PK\5\6", 4) + std::string(18, '\0'));
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(Path("empty.zip"));
    // An empty archive is no error: it gives one notice and stays open, so its name is still the
    // one in the list.
    EXPECT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("空の書庫"), std::string::npos) << notices[0];
    EXPECT_EQ(form.ArcListView1->ArcFileName(), Path("empty.zip").toStdString());
}

// ---- the rows' menu ----

TEST_F(ArchiveManagerTest, RowMenuCopiesNamesShowsPropertiesAndOpensWithAChosenApplication) {
    Unit1::TForm1 form(nullptr, hooks);
    NewArchive(form, ".lzh", {Path("one.txt"), Path("two.txt")});
    form.ArcTreeView1->SelectPath("Root/");
    TRowContextMenu& menu = *RowContextMenuOf(form);

    SelectRows(*form.ArcListView1, {"one.txt", "two.txt"});
    menu.UpdateActions();
    EXPECT_FALSE(menu.RowProperties1->isEnabled());  // one member at a time
    menu.RowCopyName1->trigger();
    const QStringList copied = QApplication::clipboard()->text().split('\n');
    // Compared as a set because the order of the copied names follows the rows, which this test
    // does not fix.
    EXPECT_EQ(std::set<QString>(copied.begin(), copied.end()), (std::set<QString>{"one.txt", "two.txt"}));

    SelectRows(*form.ArcListView1, {"one.txt"});
    menu.UpdateActions();
    ASSERT_TRUE(menu.RowProperties1->isEnabled());
    notices.clear();
    menu.RowProperties1->trigger();
    ASSERT_EQ(notices.size(), 1u);
    // "one content" has 11 characters and the line end makes 12 bytes. The method is matched by
    // its first letters, and for the last two lines the label alone is checked, since their values
    // depend on the system.
    for (const char* line : {"名前: one.txt", "圧縮方法: -lh", "サイズ: 12 バイト", "OS: ", "属性: "})
        EXPECT_NE(notices[0].find(line), std::string::npos) << line << "\n" << notices[0];

    std::vector<std::string> chosen;
    std::vector<QString> shown;
    form.ChangeHooks([&](TWindowHooks& h) {
        h.openWithChooser = [&](const std::string& path, const QString& name) {
            chosen.push_back(path);
            shown.push_back(name);
        };
    });
    menu.RowOpenWith1->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    // The chooser gets the path of an extracted copy, so its content is compared and its name is
    // left to the next check.
    EXPECT_EQ(ReadFile(chosen[0]), "one content\n");
    EXPECT_EQ(shown, std::vector<QString>{"one.txt"});  // the member, not its private copy

    int folderAsked = 0;
    // An empty answer is a cancelled folder choice, so nothing is extracted; the count shows that
    // the menu takes the same way as the form's own command.
    form.ChooseFolder = [&](QWidget*) {
        ++folderAsked;
        return QString();
    };
    menu.RowExtract1->trigger();
    EXPECT_EQ(folderAsked, 1);
}

// ---- members edited in their application ----

class EditedMemberTest : public ArchiveManagerTest {
protected:
    void SetUp() override {
        ArchiveManagerTest::SetUp();
        // Set after the base SetUp, which installs an opener of its own and would overwrite this
        // one.
        hooks.memberOpener = [this](const std::string& path, const TOpenResultProc& done) {
            opened.push_back(path);
            done(true);
        };
    }
    // Opens the member with its "application" and answers the copy it got.
    std::string OpenMember(Unit1::TForm1& form, const std::string& folder, const std::string& caption) {
        form.ArcTreeView1->SelectPath(folder);
        SelectRows(*form.ArcListView1, {caption});
        opened.clear();
        form.OpenMember(*form.ArcListView1->SelectedRows().front());
        EXPECT_EQ(opened.size(), 1u);
        // An empty string tells the caller that nothing was opened, as the expectation above does
        // not stop the test.
        return opened.empty() ? std::string() : opened.front();
    }
    // The user saves the copy; answers once the program has asked about it.
    // byRename: as editors that write a new file and rename it over the old one save.
    bool SaveAndWaitForTheQuestion(const std::string& copy, const std::string& content,
                                   bool byRename = false) {
        // The count is taken before the write, so a question that comes at once is not missed and
        // an older one is not mistaken for it.
        const size_t before = questions.size();
        if (byRename) {
            WriteFile(copy + ".new", content);
            // The rename puts a different file under the watched name. A watch tied to the old
            // file would lose sight of the copy here.
            fs::rename(copy + ".new", copy);
        } else {
            WriteFile(copy, content);
        }
        // Runs the event loop while it waits, which is what lets the change of the file be
        // noticed. It returns false when Qt's default time limit passes without a question.
        return QTest::qWaitFor([&] { return questions.size() > before; });
    }
    std::vector<std::string> opened;
};

TEST_F(EditedMemberTest, ASavedCopyReplacesItsMemberInPlaceWhenTheUserSaysSo) {
    Unit1::TForm1 form(nullptr, hooks);
    const std::string archive = NewArchive(form, ".zip", {Path("one.txt"), Path("sub")});
    const std::string copy = OpenMember(form, "Root/sub/", "three.txt");
    ASSERT_FALSE(copy.empty());
    // The rows run in order on one copy and one archive. The declined save comes first, while the
    // member still has its old text, and a plain save follows the rename to show that the copy is
    // still watched afterwards.
    const struct {
        const char* saved;
        int answer;  // 0 update, 1 leave the archive as it is
        const char* member;
        bool byRename = false;
    } cases[] = {
        {"declined\n", 1, "three content\n"},
        {"saved in the editor\n", 0, "saved in the editor\n"},
        {"saved by a rename\n", 0, "saved by a rename\n", true},
        {"saved once more, longer\n", 0, "saved once more, longer\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved);
        answers = {c.answer};
        notices.clear();
        ASSERT_TRUE(SaveAndWaitForTheQuestion(copy, c.saved, c.byRename));
        EXPECT_NE(questions.back().find("sub/three.txt"), std::string::npos) << questions.back();
        // unzip -p writes the bare content of the member to its output, so it can be compared
        // exactly.
        const auto peer = testsupport::RunTool("unzip -p " + testsupport::Quote(archive) + " sub/three.txt");
        EXPECT_EQ(peer.out, c.member);
        if (c.answer == 0) {
            ASSERT_EQ(notices.size(), 1u);
            EXPECT_NE(notices[0].find("更新しました"), std::string::npos) << notices[0];
        }
    }
    // Replaced where it was, not added beside the others at the top; the list shows the new size.
    form.ArcTreeView1->SelectPath("Root/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::set<std::string>{"one.txt", "sub"}));
    form.ArcTreeView1->SelectPath("Root/sub/");
    ASSERT_EQ(form.ArcListView1->RowCount(), 1);
    // Copied into a local first, because the expectation takes its arguments by reference and a
    // field of a packed record cannot be bound that way.
    const uint64_t size = form.ArcListView1->Row(0).member->llOriginalSize;  // a packed record
    EXPECT_EQ(size, std::string("saved once more, longer\n").size());
    EXPECT_TRUE(errors.empty()) << errors[0];

    // Opening the member again is a fresh copy, not an edit: nothing is asked.
    const size_t asked = questions.size();
    OpenMember(form, "Root/sub/", "three.txt");
    // Gives a change notice for the fresh copy, if there were one, the chance to arrive before the
    // count is compared.
    QApplication::processEvents();
    EXPECT_EQ(questions.size(), asked);
}

TEST_F(EditedMemberTest, AnArchiveItsDriverCannotChangeIsLeftAloneWithTheReason) {
    // UNRAR32 only reads; the driver's answer comes from the name, so no real RAR archive is needed.
    const std::string archive = dir / "held.rar";
    WriteFile(archive, "Rar!\x1a\x07");
    const std::string copy = dir / "one-copy.txt";
    WriteFile(copy, "one content\n");
    Unit1::TForm1 form(nullptr, hooks);
    // Ties a copy to an archive and a member directly. Nothing has to be extracted for this, so a
    // few bytes with the right name will do as the archive.
    MemberEditWatchOf(form)->Watch(copy, archive, "one.txt");
    // The user says yes here, so it is the driver's answer, not the user's, that keeps the archive
    // unchanged.
    answers = {0};
    ASSERT_TRUE(SaveAndWaitForTheQuestion(copy, "edited\n"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("更新できません"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find(copy), std::string::npos) << notices[0];  // where the edit is kept
    EXPECT_EQ(ReadFile(archive), "Rar!\x1a\x07");
}

// ---- passwords ----

class PasswordTest : public ArchiveManagerTest {
protected:
    void SetUp() override {
        ArchiveManagerTest::SetUp();
        // A skip in SetUp also keeps the test body from running, so machines without zip report
        // these tests as skipped.
        if (!testsupport::OnPath("zip")) GTEST_SKIP() << "zip is not installed";
        // Changes into the folder first so that the member is stored as plain one.txt. The
        // password has a space in it, which also tries the quoting on the way to the DLL.
        const auto run = testsupport::RunTool("cd " + testsupport::Quote(dir.Path()) +
                                              " && zip -q -P 'se cret' locked.zip one.txt");
        ASSERT_EQ(run.exitCode, 0);
    }
};

TEST_F(PasswordTest, WrongThenRightPasswordExtractsAndCancelExtractsNothing) {
    // In the first row "wrong" reaches the DLL and fails, so the second question has retry set. In
    // the second row nothing is typed, which is a cancel. In the third the quote is turned down
    // before any try, so the next question still counts as a first one.
    struct Case {
        std::vector<std::string> passwords;
        std::vector<bool> asked;
        bool extracted;
    } cases[] = {
        {{"wrong", "se cret"}, {false, true}, true},
        {{}, {false}, false},
        {{"bad\"quote", "se cret"}, {false, false}, true},  // refused before the DLL, asked again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passwords.size());
        passwords = c.passwords;
        asked.clear();
        // A new form for each case; the last one has closed its archive by then, and a password is
        // remembered no longer than that.
        Unit1::TForm1 form(nullptr, hooks);
        form.FileOpen1Accept(Path("locked.zip"));
        form.ArcTreeView1->SelectPath("Root/");
        // With no row selected, ExtractSelected takes the whole archive.
        form.ArcListView1->clearSelection();
        const fs::path out = fs::path(dir.Path()) / "out";
        // Clears away what an earlier case extracted, which would otherwise make a cancelled case
        // look as if it had worked.
        fs::remove_all(out);
        fs::create_directories(out);
        form.ExtractSelected(out.string());
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(fs::exists(out / "one.txt"), c.extracted);
        if (c.extracted) {
            EXPECT_EQ(ReadFile(out / "one.txt"), "one content\n");
        }
    }
}

// A 7z whose member 7-Zip encrypted (7zz a -p'se cret'), read by our 7-zip32.dll: the password
// asked goes to the driver in the options, a wrong one is asked again, and the DLL's answer to the
// last wrong one is its password result.
TEST_F(ArchiveManagerTest, SevenZipPasswordsAreAskedAndReachTheDll) {
    if (!testsupport::OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    ASSERT_EQ(testsupport::RunTool("cd " + testsupport::Quote(dir.Path()) +
                                   " && 7zz a -bd -p'se cret' locked.7z one.txt >/dev/null")
                  .exitCode,
              0);
    struct Case {
        std::vector<std::string> passwords;
        std::vector<bool> asked;
        bool extracted;
    } cases[] = {
        {{"se cret"}, {false}, true},
        {{"wrong", "se cret"}, {false, true}, true},
        {{"wrong"}, {false, true}, false},  // cancelled after the wrong one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passwords.size());
        passwords = c.passwords;
        asked.clear();
        Unit1::TForm1 form(nullptr, hooks);
        form.FileOpen1Accept(Path("locked.7z"));
        form.ArcListView1->clearSelection();
        const fs::path out = fs::path(dir.Path()) / "out";
        fs::remove_all(out);
        fs::create_directories(out);
        form.ExtractSelected(out.string());
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(fs::exists(out / "one.txt"), c.extracted);
        if (c.extracted) {
            EXPECT_EQ(ReadFile(out / "one.txt"), "one content\n");
        }
    }

    // The same through one archive file: the kept line shows the mask, never the password.
    Unit1::TForm1 asking(nullptr, hooks);
    // Works without the form's own list: the form is there to ask, while the archive object is
    // driven directly so that its kept command line can be read.
    TArchiveFile archive(nullptr);
    archive.SetFileName(dir / "locked.7z");
    archive.SetArchiverType(TArchiverType::at7z);
    const fs::path out = fs::path(dir.Path()) / "direct";
    fs::create_directories(out);
    // Passed as a function because RunWithPassword runs it again for each further password.
    const auto extract = [&] { return archive.Extract(nullptr, nullptr, out.string(), {}); };
    passwords = {"wrong"};
    // "wrong" fails, the second question finds no password and is cancelled, and the result of the
    // last try comes back.
    EXPECT_EQ(RunWithPassword(asking, archive, extract), kWarnPassword);
    EXPECT_EQ(archive.CommandLine().find("wrong"), std::string::npos) << archive.CommandLine();
    // The mask has eight stars for a password of five letters, so it does not give the length
    // away.
    EXPECT_NE(archive.CommandLine().find("\"-p********\""), std::string::npos) << archive.CommandLine();
    passwords = {"se cret"};
    EXPECT_EQ(RunWithPassword(asking, archive, extract), 0);
    EXPECT_EQ(archive.CommandLine().find("se cret"), std::string::npos) << archive.CommandLine();
    EXPECT_EQ(ReadFile(out / "one.txt"), "one content\n");
    // The password is in the options just for the run and is cleared from them afterwards.
    EXPECT_TRUE(archive.Options()->Password.empty());
    // The remembered passwords are kept outside the fixture, so they are emptied here and cannot
    // answer for a later test.
    ForgetAllPasswords();
}

// A progress window that is up, or whose own timer will bring it up over whatever is asked then.
bool ProgressWindowPending() {
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* progress = qobject_cast<QProgressDialog*>(widget)) {
            if (progress->isVisible()) return true;
            // QProgressDialog keeps its delay timer as a child object. A hidden dialog with that
            // timer running would pop up later, so it counts as pending.
            for (const QTimer* timer : progress->findChildren<QTimer*>())
                if (timer->isActive()) return true;
        }
    return false;
}

TEST_F(PasswordTest, ExtractAsksBeforeTheProgressWindowAndRemembersThePasswordWhileOpen) {
    ASSERT_EQ(testsupport::RunTool("cd " + testsupport::Quote(dir.Path()) + " && zip -q plain.zip two.txt")
                  .exitCode,
              0);
    std::vector<bool> pendingWhenAsked;
    // Set before the form is made, since the form is given the hooks when it is constructed. This
    // asker gives the right password each time, so the length of pendingWhenAsked is also the
    // number of questions.
    hooks.passwordAsker = [&](QWidget*, const QString&, bool, QString& password) {
        pendingWhenAsked.push_back(ProgressWindowPending());
        password = QStringLiteral("se cret");
        return true;
    };
    const fs::path out = fs::path(dir.Path()) / "out";
    Unit1::TForm1 form(nullptr, hooks);
    const auto extract = [&](const std::string& archive) {
        form.FileOpen1Accept(Path(archive));
        form.ArcListView1->clearSelection();
        // An empty target for each run, so a file found afterwards comes from this run.
        fs::remove_all(out);
        fs::create_directories(out);
        form.ExtractSelected(out.string());
    };
    extract("locked.zip");
    EXPECT_EQ(pendingWhenAsked, std::vector<bool>{false});
    EXPECT_EQ(ReadFile(out / "one.txt"), "one content\n");

    extract("locked.zip");  // the same archive, still open: not asked again
    EXPECT_EQ(pendingWhenAsked.size(), 1u);
    EXPECT_EQ(ReadFile(out / "one.txt"), "one content\n");

    extract("plain.zip");  // the locked one is closed: its password is gone
    EXPECT_FALSE(HasRememberedPassword(Path("locked.zip").toStdString()));
    extract("locked.zip");
    // The second entry is the question after the locked archive was opened again. Both are false,
    // so no progress window was in the way either time.
    EXPECT_EQ(pendingWhenAsked, (std::vector<bool>{false, false}));
    EXPECT_EQ(ReadFile(out / "one.txt"), "one content\n");
    EXPECT_TRUE(errors.empty()) << errors[0];
}

// The members of an archive, as 7-Zip lists them technically: "Path = ..." and "Encrypted = +".
std::string SevenZipTechnicalListing(const std::string& archive, const std::string& password) {
    // The quoted password follows -p without a space, as 7-Zip takes it as part of the switch.
    const auto run = testsupport::RunTool("7zz l -slt -p" + testsupport::Quote(password) + " " +
                                          testsupport::Quote(archive));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    return run.out;
}

// A 7z from the new-archive dialog is encrypted too (AES-256, the one way 7z encrypts, so the
// dialog offers no other), and 7-Zip reads it only with the password.
TEST_F(ArchiveManagerTest, TheNewArchiveDialogEncryptsA7zWithTheTypedPassword) {
    const std::string name = dir / "locked.7z";
    const std::string password = "open sesame 7";
    Unit1::TForm1 form(nullptr, hooks);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QStringList offered;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* formats = dialog->findChild<QComboBox*>("NewArchiveFormat");
        auto* encryption = dialog->findChild<QComboBox*>("NewArchiveEncryption");
        // The format is chosen before the encryption entries are read, because what the second box
        // offers depends on it.
        formats->setCurrentIndex(formats->findText("7z (.7z)"));
        for (int i = 0; i < encryption->count(); ++i) offered << encryption->itemText(i);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("NewArchivePassword"),
                         QString::fromStdString(password));
        auto* again = dialog->findChild<QLineEdit*>("NewArchivePasswordAgain");
        QTest::keyClicks(again, QString::fromStdString(password));
        QTimer::singleShot(0, [&] {
            auto* save = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(save, nullptr);
            save->selectFile(QString::fromStdString(name));
            QMetaObject::invokeMethod(save, "accept");
        });
        // Return is pressed in the field, so the dialog closes through its default button as it
        // would for a user. The timer for the save dialog is queued before this.
        QTest::keyClick(again, Qt::Key_Return);
    });
    Editing(form).ChooseFiles = [&](QWidget*) { return QStringList{Path("one.txt"), Path("sub")}; };
    Editing(form).NewArchive1->trigger();
    EXPECT_EQ(offered, QStringList{"AES-256"});
    ASSERT_TRUE(fs::exists(name));
    const std::string listing = SevenZipTechnicalListing(name, password);
    EXPECT_NE(listing.find("7zAES"), std::string::npos) << listing;
    EXPECT_EQ(testsupport::RunTool("7zz t -p" + testsupport::Quote(password) + " " + testsupport::Quote(name))
                  .exitCode,
              0);
    // Without this check an archive that was not encrypted would pass the test above too.
    EXPECT_NE(testsupport::RunTool("7zz t -pwrong " + testsupport::Quote(name)).exitCode, 0);
}

// Typed in the new-archive dialog with real keys: the two fields must agree before OK is offered,
// the password can be shown, and what is written is read back by 7-Zip and by our DLL.
TEST_F(ArchiveManagerTest, TheNewArchiveDialogEncryptsWithTheTypedPassword) {
    const std::string name = dir / "locked.zip";
    const std::string password = "open sesame 9";
    Unit1::TForm1 form(nullptr, hooks);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Each field starts as the opposite of what is expected, so a dialog that does not come up
    // fails all five checks instead of passing some.
    struct TSeenDialog {
        bool passwordForLzh = true;
        bool okWhileDiffering = true;
        QString problemWhileDiffering;
        bool okWhenAgreeing = false;
        QLineEdit::EchoMode shownMode = QLineEdit::Password;
    } seen;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* formats = dialog->findChild<QComboBox*>("NewArchiveFormat");
        auto* first = dialog->findChild<QLineEdit*>("NewArchivePassword");
        auto* again = dialog->findChild<QLineEdit*>("NewArchivePasswordAgain");
        auto* show = dialog->findChild<QCheckBox*>("NewArchiveShowPassword");
        auto* problem = dialog->findChild<QLabel*>("NewArchivePasswordProblem");
        auto* ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        formats->setCurrentIndex(formats->findText("LZH (.lzh)"));
        seen.passwordForLzh = first->isEnabled();
        formats->setCurrentIndex(formats->findText("ZIP (.zip)"));
        QTest::keyClicks(first, QString::fromStdString(password));
        // One letter too many makes the fields differ: "open sesame 9x" against "open sesame 9".
        // The Backspace below takes it away again, and OK must follow each change.
        QTest::keyClicks(again, QString::fromStdString(password) + "x");
        seen.okWhileDiffering = ok->isEnabled();
        seen.problemWhileDiffering = problem->text();
        QTest::keyClick(again, Qt::Key_Backspace);
        seen.okWhenAgreeing = ok->isEnabled();
        show->setFocus();
        // Space on the focused box ticks it as from the keyboard, and the first field must then
        // show its text.
        QTest::keyClick(show, Qt::Key_Space);
        seen.shownMode = first->echoMode();
        QTimer::singleShot(0, [&] {
            auto* save = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(save, nullptr);
            save->selectFile(QString::fromStdString(name));
            QMetaObject::invokeMethod(save, "accept");
        });
        QTest::keyClick(again, Qt::Key_Return);
    });
    Editing(form).ChooseFiles = [&](QWidget*) { return QStringList{Path("one.txt"), Path("sub")}; };
    Editing(form).NewArchive1->trigger();
    EXPECT_FALSE(seen.passwordForLzh);
    EXPECT_FALSE(seen.okWhileDiffering);
    EXPECT_FALSE(seen.problemWhileDiffering.isEmpty());
    EXPECT_TRUE(seen.okWhenAgreeing);
    EXPECT_EQ(seen.shownMode, QLineEdit::Normal);
    ASSERT_TRUE(fs::exists(name));

    // 7-Zip: every file is encrypted, AES-256 by default, and the data checks out with the password.
    const std::string listing = SevenZipTechnicalListing(name, password);
    EXPECT_NE(listing.find("Path = sub/three.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Method = AES-256"), std::string::npos) << listing;
    EXPECT_EQ(testsupport::RunTool("7zz t -p" + testsupport::Quote(password) + " " + testsupport::Quote(name))
                  .exitCode,
              0);
    EXPECT_NE(testsupport::RunTool("7zz t -pwrong " + testsupport::Quote(name)).exitCode, 0);

    // Our DLL, through the form: the password it was made with is remembered while it is open.
    ASSERT_EQ(form.ArcListView1->ArcFileName(), name);
    EXPECT_TRUE(HasRememberedPassword(name));
    const fs::path out = fs::path(dir.Path()) / "out";
    fs::create_directories(out);
    form.ArcListView1->clearSelection();
    form.ExtractSelected(out.string());
    // The password typed in the dialog was kept for the open archive, so the extraction has
    // nothing to ask.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(ReadFile(out / "one.txt"), "one content\n");
    EXPECT_EQ(ReadFile(out / "sub/three.txt"), "three content\n");
    EXPECT_TRUE(errors.empty()) << errors[0];
}

// Files added to an encrypted archive are encrypted with the password it is read with, asked for
// when none is remembered (with the DLL's default, AES-256); ZipCrypto reaches the DLL and unzip
// reads it.
TEST_F(ArchiveManagerTest, FilesAddedToAnEncryptedArchiveAreEncryptedToo) {
    const std::string name = dir / "made.zip";
    {
        Unit1::TForm1 form(nullptr, hooks);
        for (const TWritableFormat& format : WritableFormats())
            if (format.extension == ".zip") {
                // The last three arguments are the level, where -1 is the default, the password
                // and the encryption method.
                ASSERT_EQ(Editing(form).CreateArchive(format, QString::fromStdString(name), {Path("one.txt")},
                                                      -1, "old key", "ZipCrypto"),
                          0);
            }
    }
    EXPECT_FALSE(HasRememberedPassword(name));  // the form that made it is gone
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QString::fromStdString(name));
    // One password for two adds: if the second asked again, it would find the queue empty, count
    // as cancelled and return -1.
    passwords = {"old key"};
    EXPECT_EQ(Editing(form).AddFiles({Path("two.txt")}), 0);
    EXPECT_EQ(asked, std::vector<bool>{false});
    EXPECT_EQ(Editing(form).AddFiles({Path("sub")}), 0);  // remembered now
    EXPECT_EQ(asked.size(), 1u);
    const std::string listing = SevenZipTechnicalListing(name, "old key");
    // Names one.txt alone, since that is the member written with ZipCrypto; the two added later
    // use AES-256 and are left to 7-Zip on the next check.
    EXPECT_EQ(testsupport::RunTool("unzip -t -P 'old key' " + testsupport::Quote(name) + " one.txt").exitCode,
              0);
    EXPECT_EQ(testsupport::RunTool("7zz t '-pold key' " + testsupport::Quote(name)).exitCode, 0);
    size_t encrypted = 0;
    // Counts the marked entries by searching on from one place past each hit. Three hits mean that
    // the files added later are encrypted as well as the first.
    for (size_t at = listing.find("Encrypted = +"); at != std::string::npos;
         at = listing.find("Encrypted = +", at + 1))
        ++encrypted;
    EXPECT_EQ(encrypted, 3u) << listing;  // one.txt, two.txt, sub/three.txt
    EXPECT_NE(listing.find("Method = ZipCrypto"), std::string::npos) << listing;
    // A cancelled question adds nothing.
    ForgetAllPasswords();
    // Both steps are needed for a cancel: forgetting the password makes the add ask, and the empty
    // queue makes the answer a no.
    passwords.clear();
    WriteFile(dir / "four.txt", "four\n");
    EXPECT_EQ(Editing(form).AddFiles({Path("four.txt")}), -1);
    EXPECT_EQ(SevenZipTechnicalListing(name, "old key").find("four.txt"), std::string::npos);
    EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(PasswordTest, QuickLookAsksForThePassword) {
    passwords = {"se cret"};
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(Path("locked.zip"));
    form.ArcTreeView1->SelectPath("Root/");
    SelectRows(*form.ArcListView1, {"one.txt"});
    QuickLookOf(form)->Toggle();
    // The pane is filled by the time Toggle returns, so the question was asked and answered within
    // that call.
    EXPECT_EQ(QuickLookOf(form)->Shown(), "text");
    EXPECT_EQ(QuickLookOf(form)->TextView->toPlainText(), "one content\n");
}

TEST_F(PasswordTest, AnEditedProtectedMemberIsNotWrittenBackUnprotected) {
    passwords = {"se cret"};
    std::vector<std::string> opened;
    hooks.memberOpener = [&opened](const std::string& path, const TOpenResultProc& done) {
        opened.push_back(path);
        done(true);
    };
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(Path("locked.zip"));
    form.ArcTreeView1->SelectPath("Root/");
    SelectRows(*form.ArcListView1, {"one.txt"});
    form.OpenMember(*form.ArcListView1->SelectedRows().front());
    ASSERT_EQ(opened.size(), 1u);
    // Taken after the member was opened and before the edit, so the last check compares the
    // archive byte for byte across the attempted update.
    const std::string before = ReadFile(dir / "locked.zip");
    answers = {0};  // "update"
    WriteFile(opened[0], "edited\n");
    // Waits for the notice and not for a question, because the refusal and the place of the edited
    // copy are told there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }));
    EXPECT_NE(notices.back().find("パスワードで保護されている"), std::string::npos) << notices.back();
    EXPECT_NE(notices.back().find(opened[0]), std::string::npos) << "where the edit is kept";
    EXPECT_EQ(ReadFile(dir / "locked.zip"), before);
}

// ---- quick look ----

TEST_F(ArchiveManagerTest, SpaceShowsCp932TextAndImages) {
    WriteFile(dir / "sjis.txt", "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x95\xb6\x8f\xcd\r\n");  // 日本語の文章
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(Path("red.png")));
    Unit1::TForm1 form(nullptr, hooks);
    form.show();
    NewArchive(form, ".zip", {Path("sjis.txt"), Path("red.png")});
    form.ArcTreeView1->SelectPath("Root/");
    TQuickLook& look = *QuickLookOf(form);

    SelectRows(*form.ArcListView1, {"sjis.txt"});
    form.ArcListView1->setFocus();
    QTest::keyClick(form.ArcListView1, Qt::Key_Space);
    ASSERT_TRUE(look.QuickLook1->isVisible());
    EXPECT_EQ(look.Shown(), "text");
    EXPECT_EQ(look.Encoding(), "CP932");
    // The file ends its line with CR LF, while the text view gives a single line feed.
    EXPECT_EQ(look.TextView->toPlainText(), QString::fromUtf8("日本語の文章\n"));

    // The pane follows the row clicked.
    int imageRow = 0;
    while (form.ArcListView1->Row(imageRow).caption != "red.png") ++imageRow;
    const QRect rect = form.ArcListView1->visualRect(form.ArcListView1->model()->index(imageRow, 0));
    // visualRect answers in the coordinates of the viewport, so the click has to go there and not
    // to the list widget.
    QTest::mouseClick(form.ArcListView1->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    ASSERT_EQ(form.ArcListView1->SelectedRows().front()->caption, "red.png");
    EXPECT_EQ(look.Shown(), "image");
    // The pixmap keeps the size of the picture, 8 by 6, and is not scaled to the pane.
    EXPECT_EQ(look.ImageView->pixmap().size(), QSize(8, 6));

    QTest::keyClick(form.ArcListView1, Qt::Key_Space);
    EXPECT_FALSE(look.QuickLook1->isVisible());
    EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(ArchiveManagerTest, QuickLookReadsOnlyTheHeadOfALargeTextAndRefusesAPictureBomb) {
    // A thousand characters more than the cap, so showing the whole file and showing its head give
    // different counts below.
    WriteFile(dir / "big.txt", std::string(kQuickLookTextCap + 1000, 'x'));
    // A tiny PNG whose header claims 40000 x 40000 pixels.
    QImage small(1, 1, QImage::Format_RGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // Width and height sit at offset 16, after the 8-byte signature and the length and type of the
    // first chunk with 4 bytes each. They are big-endian, and 0x9c40 is 40000. The length 8 is
    // given because the bytes include zeros.
    png.replace(16, 8, QByteArray("\x00\x00\x9c\x40\x00\x00\x9c\x40", 8));
    WriteFile(dir / "bomb.png", png.toStdString());
    Unit1::TForm1 form(nullptr, hooks);
    NewArchive(form, ".zip", {Path("big.txt"), Path("bomb.png")});
    form.ArcTreeView1->SelectPath("Root/");
    TQuickLook& look = *QuickLookOf(form);

    SelectRows(*form.ArcListView1, {"big.txt"});
    look.Toggle();
    EXPECT_EQ(look.Shown(), "text");
    EXPECT_EQ(look.TextView->toPlainText().count('x'), qsizetype(kQuickLookTextCap));

    SelectRows(*form.ArcListView1, {"bomb.png"});
    // The pane is already open from the text, so the row is shown directly; a second Toggle would
    // close it.
    look.ShowRow(*form.ArcListView1->SelectedRows().front());
    EXPECT_NE(look.Shown(), "image");
}

// A command typed in the Open With chooser: split without a shell, the file one argument at the end
// whatever it holds.
TEST(OpenWithTest, ATypedCommandTakesTheFileAsItsLastArgument) {
    // Holds a space, quotes and a command substitution, any of which a shell would act on. It has
    // to arrive unchanged as one argument.
    const std::string file = "/private/a $(touch x) 'b'.txt";
    // Quotes group words and are then dropped, so the third command gives a program with a space
    // in its path and two arguments, -x and "two words". Blank input of either kind gives an empty
    // program.
    const struct {
        const char* typed;
        const char* program;
        QStringList arguments;
    } cases[] = {
        {"gedit", "gedit", {}},
        {"  kate --new  ", "kate", {"--new"}},
        {"\"/opt/my editor/run\" -x \"two words\"", "/opt/my editor/run", {"-x", "two words"}},
        {"", "", {}},
        {"   ", "", {}},
    };
    for (const auto& c : cases) {
        const TTypedCommand command = TypedCommandFor(c.typed, file);
        EXPECT_EQ(command.program, c.program) << c.typed;
        // An empty program means there is nothing to run, so its arguments are not looked at.
        if (command.program.isEmpty()) continue;
        EXPECT_EQ(command.arguments, c.arguments + QStringList{QString::fromStdString(file)}) << c.typed;
    }
}

TEST(TextDetection, EncodingsByTheirBytes) {
    // The order of the guesses shows in the rows. The bytes 93 fa 96 7b are no valid UTF-8 but are
    // two CP932 characters. The e9 that ends "caf" would open a two-byte CP932 character with
    // nothing after it, so the text falls to ISO-8859-1. A zero byte without a byte order mark
    // means it is not text.
    const struct {
        QByteArray bytes;
        // Says that the bytes were cut at the cap. The e6 9c at the end of the second row is then
        // dropped as an unfinished character and does not count against UTF-8.
        bool truncated;
        const char* encoding;  // null: not text
        QString text;
    } cases[] = {
        {"plain", false, "UTF-8", "plain"},
        {"\xe6\x97\xa5\xe6\x9c", true, "UTF-8", QString::fromUtf8("日")},  // a character cut by the cap
        {"\x93\xfa\x96\x7b", false, "CP932", QString::fromUtf8("日本")},
        {"\xb1\xb2", false, "CP932", QString::fromUtf8("ｱｲ")},  // half-width katakana
        {QByteArray("\xff\xfeh\0i\0", 6), false, "UTF-16LE", "hi"},
        {QByteArray("a\0b", 3), false, nullptr, {}},
        {"caf\xe9", false, "ISO-8859-1", QString::fromUtf8("café")},
    };
    for (const auto& c : cases) {
        // Names the case in hex, because several of the inputs cannot be printed.
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const auto decoded = DecodeText(c.bytes, c.truncated);
        // Fatal for both kinds of mismatch: text taken for binary, and binary taken for text.
        // After it, a missing result is the expected one and the loop moves on.
        ASSERT_EQ(decoded.has_value(), c.encoding != nullptr);
        if (!decoded) continue;
        EXPECT_EQ(decoded->encoding, c.encoding);
        EXPECT_EQ(decoded->text, c.text);
    }
}
