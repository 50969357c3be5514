// Arcroam as a desktop archive manager, over our real UNLHA32.DLL, offscreen, through real key
// presses: the file-manager keys, the name filter, the status bar, the recent list and the title,
// the remembered window state and the English and Japanese texts.
#include <arckit/core/ArchiveFile.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/Exceptions.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QHelpEvent>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <map>

#include "ArcApplication.h"
#include "ArchiveEditing.h"
#include "ArcpeekUnit.h"
#include "ArcroamDesktop.h"
#include "EncryptedMark.h"
#include "FileManagerActions.h"
#include "KeyboardNavigation.h"
#include "ListLayout.h"
#include "LzhBytes.h"
#include "MemberOpener.h"
#include "NameFilter.h"
#include "PassingNotice.h"
#include "RecentArchives.h"
#include "SizeColumns.h"
#include "StatusSummary.h"
#include "Translations.h"
#include "Unit1.h"
#include "UserDialogs.h"
#include "ViewHistory.h"
#include "WhenShown.h"

using namespace arckit;
using namespace arckit::apps;

namespace {

namespace fs = std::filesystem;

// A view path ends in a slash, and its parent is the part up to and including the second-last
// slash: Root/a/b/ gives Root/a/. Root/ and data.lzh/ have a single slash and the empty path none,
// so they have no parent, and callers must handle the nullopt. Root// has an empty last component
// that still counts as one level, which gives Root/.
TEST(ViewPathTest, ParentOfEachKindOfPath) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Root/a/b/", "Root/a/"},    {"Root/a/", "Root/"}, {"Root/", std::nullopt},
        {"data.lzh/", std::nullopt}, {"", std::nullopt},   {"Root//", "Root/"},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(ParentViewPath(path), parent) << path;
}

TEST(ViewHistoryTest, BackAndForwardDropWhatLayAheadOnANewVisit) {
    TViewHistory history;
    history.Visit("Root/");
    history.Visit("Root/a/");
    history.Visit("Root/a/");  // shown again: not a second step
    // The steps are now Root/, Root/a/ and Root/a/b/, with the position on the last. Had the
    // repeated visit counted, the first Back would still give Root/a/ but the second would give it
    // again instead of Root/.
    history.Visit("Root/a/b/");
    EXPECT_EQ(history.Back(), "Root/a/");
    EXPECT_EQ(history.Back(), "Root/");
    // Back at the first step gives nothing and must leave the position alone; the Forward that
    // follows proves it by reaching Root/a/, the second step.
    EXPECT_EQ(history.Back(), std::nullopt);
    EXPECT_EQ(history.Forward(), "Root/a/");
    // The position is on Root/a/ here, so the visit throws away Root/a/b/ and puts Root/c/ in its
    // place. That is why Back then returns to Root/a/.
    history.Visit("Root/c/");
    EXPECT_FALSE(history.CanGoForward());
    EXPECT_EQ(history.Back(), "Root/a/");
}

// A filter without * or ? is looked for anywhere in the name, ignoring case. With either of them
// the pattern has to cover the name from start to end, so *.tx does not match Readme.TXT although
// .TX occurs in it. An empty filter lets every name through, and square brackets are ordinary
// characters to type.
TEST(NameFilterTest, TextAnywhereOrWildcardOverTheWholeName) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Readme.TXT", "", true},        {"Readme.TXT", "me.t", true},  {"Readme.TXT", "*.txt", true},
        {"Readme.TXT", "read?e*", true}, {"Readme.TXT", "*.tx", false}, {"Readme.TXT", "x", true},
        {"notes.md", "txt", false},      {"[1].txt", "[1]", true},
    };
    for (const auto& [name, filter, matches] : cases)
        EXPECT_EQ(MatchesNameFilter(QString::fromUtf8(name), QString::fromUtf8(filter)), matches)
            << name << " / " << filter;
}

TEST(RecentArchivesTest, NewestFirstOnceEachAndCapped) {
    const fs::path ini = fs::temp_directory_path() / ("arcroam-recent-" + std::to_string(getpid()) + ".ini");
    {
        // QSettings writes what is pending when it is destroyed, so it lives in a block of its
        // own: it has to be gone before the file is removed, or it would put the file back.
        QSettings settings(QString::fromStdString(ini.string()), QSettings::IniFormat);
        TRecentArchives recent(settings);
        // Two more than the maximum are added, so a0 and a1 fall off the old end. Adding a5 once
        // more then has to move it to the front and not list it twice.
        for (int i = 0; i < TRecentArchives::kMaximum + 2; ++i) recent.Add(QString("/tmp/a%1.lzh").arg(i));
        recent.Add("/tmp/a5.lzh");
        const QStringList list = recent.List();
        ASSERT_EQ(list.size(), TRecentArchives::kMaximum);
        EXPECT_EQ(list.front(), "/tmp/a5.lzh");
        EXPECT_EQ(list.count("/tmp/a5.lzh"), 1);
        EXPECT_FALSE(list.contains("/tmp/a0.lzh"));
        EXPECT_EQ(recent.LastFolder(), "/tmp");
    }
    fs::remove(ini);
    // Qt takes a single & in a menu text as the mark of the shortcut letter, so a path has to have
    // its ampersands doubled to be shown as it is.
    EXPECT_EQ(MenuLabelFor("/tmp/R&D.lzh"), "/tmp/R&&D.lzh");
}

TEST(OpenFilterTest, EveryDetectedExtensionInBothCasesThenAllFiles) {
    const QString filter = ArchiveOpenFilter();
    // The pattern must be followed by a space or a closing parenthesis, so that a longer pattern
    // starting with the same letters, such as *.tar.gz for *.tar, does not count as a match.
    for (const char* pattern : {"*.lzh", "*.LZH", "*.zip", "*.7z", "*.tar", "*.yz1", "*.cab", "*.exe"})
        EXPECT_TRUE(filter.contains(QString(pattern) + ' ') || filter.contains(QString(pattern) + ')'))
            << pattern;
    EXPECT_TRUE(filter.endsWith(";;すべてのファイル (*)")) << filter.toStdString();
}

// Gives each test a small archive, a settings file of its own and hooks that record instead of
// acting. A test may rewrite the archive before it calls MakeForm and OpenAtRoot, then drives the
// form's widgets and reads the results from the form, the desktop object, errors and opened.
class ArcroamDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        // The reporter is set for the whole application and captures this fixture, so TearDown has
        // to take it away again before the fixture is gone.
        TArcApplication::SetErrorReporter([this](const QString& m) { errors.push_back(m.toStdString()); });
        hooks.dialogs.noticeShower = [](const TNotice&) {};
        // Opening a member only records its path and reports success at once, so no other program
        // is started and the test need not wait.
        hooks.memberOpener = [this](const std::string& path, const TOpenResultProc& done) {
            opened.push_back(path);
            done(true);
        };
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        scratch = fs::temp_directory_path() / ("arcroam-desktop-" + std::to_string(getpid()));
        fs::create_directories(scratch);
        settings = std::make_unique<QSettings>(QString::fromStdString((scratch / "arcroam.ini").string()),
                                               QSettings::IniFormat);
        archive = (scratch / "tree.lzh").string();
        // Four files of 1000, 200, 1 and 1 bytes, 1202 in all. Root/ shows one file and the two
        // folders a and c; b lies inside a. The counts, sizes and paths in the tests below rest on
        // this tree.
        lzhbytes::TRawLzh()
            .Level2("top.txt", std::string(1000, 't'))
            .Level2("a/x.txt", std::string(200, 'x'))
            .Level2("a/b/y.txt", "y")
            .Level2("c/z.txt", "z")
            .Save(archive);
    }
    // The order matters: the form goes while the settings it was given still exist, and the
    // settings go before the folder, because QSettings writes its file on destruction and would
    // otherwise do so after the cleanup.
    void TearDown() override {
        form.reset();
        TArcApplication::SetErrorReporter(nullptr);
        // The translations hold for the whole process. Several tests expect Japanese texts without
        // installing them, so a test that switched to English must not leave it so for the next.
        InstallUiTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
        settings.reset();
        fs::remove_all(scratch);
    }
    // The hooks have to be filled in before this call; later changes go through ChangeHooks on the
    // form. It can be called again in one test, after form.reset(), to see what a new window takes
    // from the same settings.
    void MakeForm() {
        form = std::make_unique<Unit1::TForm1>(nullptr, hooks);
        desktop = new TArcroamDesktop(form.get(), settings.get());
        form->show();
        form->activateWindow();
        // Focus and key handling depend on an active window, so nothing is sent before the
        // platform reports it active. A failed ASSERT here ends only this helper, not the test
        // that called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // Opening an archive leaves the view on the archive's own node, which lists every file of
    // every folder. Selecting Root/ switches to the folder view, where only the direct children
    // are rows.
    void OpenAtRoot() {
        form->FileOpen1Accept(QString::fromStdString(archive));
        form->ArcTreeView1->SelectPath("Root/");
        form->ArcListView1->setFocus();
    }
    std::string Path() const { return form->LabeledEdit1->text().toStdString(); }
    void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(to, key, modifiers);
    }
    // Makes the row the current one, which is the row Enter acts on. If the caption is missing the
    // loop runs out and the test is marked as failed; FAIL needs a function returning void, hence
    // the return of a void call in the loop.
    void MakeCurrent(const std::string& caption) {
        TArcListView* list = form->ArcListView1;
        for (int i = 0; i < list->RowCount(); ++i)
            if (list->Row(i).caption == caption) return list->setCurrentIndex(list->model()->index(i, 0));
        FAIL() << "no row " << caption;
    }
    // Captions of the rows the name filter has left in view. They are sorted by plain string
    // order, so tests using this say nothing about the order on the screen; RowCaptions is the one
    // for that.
    std::vector<std::string> VisibleCaptions() const {
        std::vector<std::string> captions;
        for (int i = 0; i < form->ArcListView1->RowCount(); ++i)
            if (!form->ArcListView1->isRowHidden(i, QModelIndex()))
                captions.push_back(form->ArcListView1->Row(i).caption);
        std::sort(captions.begin(), captions.end());
        return captions;
    }

    fs::path scratch;
    std::string archive;
    std::unique_ptr<QSettings> settings;
    TWindowHooks hooks;  // what the form is made with
    std::unique_ptr<Unit1::TForm1> form;
    TArcroamDesktop* desktop = nullptr;
    std::vector<std::string> errors;
    std::vector<std::string> opened;
};

TEST_F(ArcroamDesktopTest, EnterOpensFoldersAndMembersBackspaceAndAltUpGoToTheParent) {
    MakeForm();
    OpenAtRoot();
    TArcListView* list = form->ArcListView1;
    MakeCurrent("a");
    Key(list, Qt::Key_Return);
    EXPECT_EQ(Path(), "Root/a/");
    MakeCurrent("b");
    // Key_Enter is the key of the numeric pad and has a code of its own, apart from Key_Return, so
    // both are tried.
    Key(list, Qt::Key_Enter);
    EXPECT_EQ(Path(), "Root/a/b/");
    MakeCurrent("y.txt");
    Key(list, Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    // Only the file name is compared, since the folder the member was unpacked to for opening is
    // not part of what is tested.
    EXPECT_EQ(fs::path(opened[0]).filename(), "y.txt");

    Key(list, Qt::Key_Backspace);
    EXPECT_EQ(Path(), "Root/a/");
    Key(form->ArcTreeView1, Qt::Key_Up, Qt::AltModifier);  // from the tree as well
    EXPECT_EQ(Path(), "Root/");
    Key(list, Qt::Key_Backspace);  // no parent above Root
    EXPECT_EQ(Path(), "Root/");
    // Backspace in the path box edits the text.
    form->LabeledEdit1->setFocus();
    Key(form->LabeledEdit1, Qt::Key_End);
    Key(form->LabeledEdit1, Qt::Key_Backspace);
    // Path() reads the text of the box, so this is an edit and not a step to another folder: End
    // and Backspace take the last slash off Root/. Had the key gone to the parent action, the text
    // would still end in a slash.
    EXPECT_EQ(Path(), "Root");
    EXPECT_TRUE(errors.empty());
}

TEST_F(ArcroamDesktopTest, AltLeftAndAltRightWalkTheHistoryAndANewFolderDropsWhatLayAhead) {
    MakeForm();
    OpenAtRoot();
    TArcListView* list = form->ArcListView1;
    MakeCurrent("a");
    Key(list, Qt::Key_Return);
    MakeCurrent("b");
    Key(list, Qt::Key_Return);
    Key(list, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Path(), "Root/a/");
    Key(list, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Path(), "Root/");
    Key(list, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Path(), "Root/a/");
    // The history stands on Root/a/ with Root/a/b/ ahead. Choosing a folder in the tree counts as
    // a visit like any other, so b is dropped, the forward action is disabled and the key for it
    // changes nothing.
    form->ArcTreeView1->SelectPath("Root/c/");
    EXPECT_FALSE(desktop->Navigation()->ForwardAction()->isEnabled());
    Key(list, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(Path(), "Root/c/");
    // One step back from Root/c/ is Root/a/, which shows that c took the place of b and that the
    // key press without effect added no step.
    Key(list, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Path(), "Root/a/");
}

TEST_F(ArcroamDesktopTest, F5ReadsTheArchiveAgainAndStaysInTheFolder) {
    MakeForm();
    OpenAtRoot();
    form->ArcTreeView1->SelectPath("Root/a/");
    // The file is replaced behind the form's back. Both new members are in a/, so the folder still
    // exists after the reload and the view can stay there; new.txt in the list proves that the
    // archive was read again.
    lzhbytes::TRawLzh().Level2("a/x.txt", "x").Level2("a/new.txt", "n").Save(archive);
    Key(form->ArcListView1, Qt::Key_F5);
    EXPECT_EQ(Path(), "Root/a/");
    EXPECT_EQ(VisibleCaptions(), (std::vector<std::string>{"new.txt", "x.txt"}));
}

TEST_F(ArcroamDesktopTest, CtrlFFiltersByNameThroughRefillsAndLeavesHiddenRowsUnselected) {
    MakeForm();
    form->FileOpen1Accept(QString::fromStdString(archive));  // the archive node: every file
    TArcListView* list = form->ArcListView1;
    list->setFocus();
    // Everything is selected before the filter is typed, so that the check for an empty selection
    // further down has something to lose.
    list->selectAll();
    Key(list, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* box = desktop->Filter()->Box();
    EXPECT_TRUE(box->hasFocus());
    // The characters arrive one by one and each makes a new filter. A lone * still shows all four
    // files, but *. has to match the whole name and hides them all, which clears the selection.
    // The full *.txt brings the rows back, unselected.
    QTest::keyClicks(box, "*.txt");
    EXPECT_EQ(VisibleCaptions(), (std::vector<std::string>{"top.txt", "x.txt", "y.txt", "z.txt"}));
    // Rows that a narrower filter hides leave the selection; selecting all takes only those shown.
    EXPECT_TRUE(list->SelectedRows().empty());
    list->selectAll();
    // Selecting the text in the box makes the next key replace the old filter instead of adding to
    // it. Y matches y.txt because case is ignored, and the three other rows leave the selection as
    // they are hidden.
    box->selectAll();
    QTest::keyClicks(box, "Y");
    EXPECT_EQ(VisibleCaptions(), std::vector<std::string>{"y.txt"});
    ASSERT_EQ(list->SelectedRows().size(), 1u);
    EXPECT_EQ(list->SelectedRows()[0]->caption, "y.txt");
    list->selectAll();
    EXPECT_EQ(list->SelectedRows().size(), 1u);
    // A sort and a new folder keep the filter.
    list->header()->sectionClicked(lcName);
    EXPECT_EQ(VisibleCaptions(), std::vector<std::string>{"y.txt"});
    // Root/ holds a, c and top.txt, none with a y in it, so the kept filter hides them all.
    // Folders are filtered by name just as files are.
    form->ArcTreeView1->SelectPath("Root/");
    EXPECT_TRUE(VisibleCaptions().empty());
    // Escape clears the filter and also hands the focus back to the list, so that the file-manager
    // keys work again at once.
    Key(box, Qt::Key_Escape);
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(VisibleCaptions(), (std::vector<std::string>{"a", "c", "top.txt"}));
    EXPECT_TRUE(list->hasFocus());
}

TEST_F(ArcroamDesktopTest, DeleteKeyOnTheListAsksForDeletionButNotInAnEditBox) {
    MakeForm();
    OpenAtRoot();
    int requests = 0;
    // Counts the form's signal only. The number must stay at 1 when the same key is pressed in the
    // edit box, where it takes the R off Root/ instead.
    QObject::connect(form.get(), &Unit1::TForm1::DeleteRequested, [&] { ++requests; });
    Key(form->ArcListView1, Qt::Key_Delete);
    EXPECT_EQ(requests, 1);
    form->LabeledEdit1->setFocus();
    Key(form->LabeledEdit1, Qt::Key_Home);
    Key(form->LabeledEdit1, Qt::Key_Delete);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(Path(), "oot/");
}

TEST_F(ArcroamDesktopTest, StatusBarCountsWhatIsShownAndWhatIsSelected) {
    MakeForm();
    EXPECT_EQ(desktop->Status()->ShownText(), "");
    OpenAtRoot();
    TRowSummary shown = desktop->Status()->Shown();
    // Only the direct rows count: top.txt with 1000 bytes, and the folders a and c without the
    // sizes of what lies in them.
    EXPECT_EQ(shown.files, 1u);
    EXPECT_EQ(shown.folders, 2u);
    EXPECT_EQ(shown.size, 1000u);
    EXPECT_TRUE(desktop->Status()->ShownText().startsWith("1 個のファイル、2 個のフォルダ"))
        << desktop->Status()->ShownText().toStdString();
    EXPECT_EQ(desktop->Status()->SelectedText(), "");
    // The first top-level item is the archive itself, whose view lists the files of all folders:
    // 1000 + 200 + 1 + 1 = 1202 bytes.
    form->ArcTreeView1->SelectPath(form->ArcTreeView1->GetNodePath(form->ArcTreeView1->topLevelItem(0)));
    EXPECT_EQ(desktop->Status()->Shown().files, 4u);
    EXPECT_EQ(desktop->Status()->Shown().size, 1202u);
    MakeCurrent("x.txt");
    // The selection is set explicitly to the one whole row, so that the sum of 200 bytes cannot
    // include rows selected earlier.
    form->ArcListView1->selectionModel()->select(
        form->ArcListView1->currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(desktop->Status()->Selected().size, 200u);
    EXPECT_TRUE(desktop->Status()->SelectedText().startsWith("選択: 1 個のファイル、0 個のフォルダ"));
    // The filter leaves only top.txt in view. The selected x.txt is hidden and so drops out of the
    // selection, which empties the selection text as well.
    QTest::keyClicks(desktop->Filter()->Box(), "top");
    EXPECT_EQ(desktop->Status()->Shown().files, 1u);
    EXPECT_EQ(desktop->Status()->SelectedText(), "");
    EXPECT_FALSE(desktop->Status()->Busy());
}

TEST_F(ArcroamDesktopTest, TheBusyMarkShowsWhileLoadingAndGoesEvenWhenTheOpenFails) {
    MakeForm();
    std::vector<bool> busyDuringLoad;
    // Qt calls the receivers of a signal in the order they were connected. This one is connected
    // after the desktop object was made, so it sees the state once any receiver made with the
    // desktop has run.
    QObject::connect(form.get(), &Unit1::TForm1::ArchiveOpening, desktop,
                     [&] { busyDuringLoad.push_back(desktop->Status()->Busy()); });
    form->FileOpen1Accept(QString::fromStdString(archive));
    EXPECT_FALSE(desktop->Status()->Busy());
    // Override cursors form a stack for the whole application. A null pointer means that every one
    // set was taken back; one left over would show over all windows.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_THROW(form->FileOpen1Accept(QString::fromStdString((scratch / "missing.lzh").string())),
                 std::exception);
    EXPECT_FALSE(desktop->Status()->Busy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Two entries mean that the failed open got as far as announcing itself, so the busy mark
    // really was on and had to be taken off on the way out through the exception.
    EXPECT_EQ(busyDuringLoad, (std::vector<bool>{true, true}));
}

TEST_F(ArcroamDesktopTest, AFailedLoadAfterAGoodOneLeavesNoEmptyArchiveBehindAndExtractSaysSo) {
    MakeForm();
    std::vector<std::string> notices;
    form->ChangeHooks([&](TWindowHooks& h) {
        h.dialogs.noticeShower = [&](const TNotice& n) { notices.push_back(n.text.toStdString()); };
    });
    OpenAtRoot();
    ASSERT_FALSE(desktop->Status()->ShownText().isEmpty());
    // Not an archive, though its name says so: the DLL gives no handle.
    const std::string junk = (scratch / "junk.lzh").string();
    std::ofstream(junk) << "no archive in here";
    form->FileOpen1Accept(QString::fromStdString(junk));
    // Unlike a missing file, which makes FileOpen1Accept throw, a file the DLL cannot open is told
    // to the error reporter and the call returns as usual.
    ASSERT_EQ(errors.size(), 1u);
    // No "0 files, 0 folders" of a list that pretends to show an archive.
    EXPECT_EQ(desktop->Status()->ShownText(), "");
    EXPECT_EQ(form->windowTitle(), "Form1");
    int folderAsked = 0;
    form->ChooseFolder = [&](QWidget*) {
        ++folderAsked;
        return QString();
    };
    form->FileExtract1->trigger();
    // Extraction checks that an archive is open before it asks for a folder, so the user is not
    // made to choose one for nothing.
    EXPECT_EQ(folderAsked, 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("開いていません"), std::string::npos) << notices[0];
}

TEST_F(ArcroamDesktopTest, TitleAndRecentMenuFollowTheOpenArchive) {
    MakeForm();
    EXPECT_EQ(form->windowTitle(), "Form1");
    form->FileOpen1Accept(QString::fromStdString(archive));
    EXPECT_EQ(form->windowTitle(), "tree.lzh");
    EXPECT_EQ(desktop->Recent().List(), QStringList{QString::fromStdString(archive)});
    EXPECT_EQ(desktop->Recent().LastFolder(), QString::fromStdString(scratch.string()));
    // A file that is not an archive: the views are emptied, so is the title, and the list is kept.
    const std::string junk = (scratch / "junk.lzh").string();
    std::ofstream(junk) << "not an archive";
    form->FileOpen1Accept(QString::fromStdString(junk));
    EXPECT_EQ(form->windowTitle(), "Form1");
    // Only an archive that opened gets into the recent list. The junk file neither joins it nor
    // pushes out the good one.
    EXPECT_EQ(desktop->Recent().List().size(), 1);

    QMenu* menu = desktop->RecentMenu();
    // Does what opening the menu would do, without putting it on the screen, so that the entries
    // are up to date when they are read.
    emit menu->aboutToShow();
    ASSERT_FALSE(menu->actions().isEmpty());
    QAction* first = menu->actions().front();
    // The path is read from the action's data and not from its text, because the text is a label
    // in which ampersands are doubled.
    EXPECT_EQ(first->data().toString(), QString::fromStdString(archive));
    first->trigger();
    EXPECT_EQ(form->windowTitle(), "tree.lzh");
    EXPECT_EQ(form->ArcListView1->ArcFileName(), archive);
    EXPECT_EQ(errors.size(), 1u);  // the junk file's
}

TEST_F(ArcroamDesktopTest, WindowSizeSplitterAndColumnsComeBackNameAndTypeFitTheirContent) {
    MakeForm();
    form->resize(900, 600);
    form->Splitter1->setSizes({300, 600});
    form->ArcListView1->setColumnWidth(lcSize, 77);
    form->close();
    // The splitter may not grant the exact 300 asked for, so the width it really gave is noted and
    // compared with the new window's.
    const int treeWidth = form->Splitter1->sizes()[0];
    form.reset();

    MakeForm();
    EXPECT_EQ(form->size(), QSize(900, 600));
    EXPECT_EQ(form->Splitter1->sizes()[0], treeWidth);
    EXPECT_EQ(form->ArcListView1->columnWidth(lcSize), 77);
    // The size column's width comes back from the settings, while the name column follows its
    // content: made far too narrow here, it has to grow when the archive is opened.
    form->ArcListView1->setColumnWidth(lcName, 5);
    form->FileOpen1Accept(QString::fromStdString(archive));
    EXPECT_GT(form->ArcListView1->columnWidth(lcName), 5);
}

// The list of the archive's root as the user sees it, row by row.
std::vector<std::string> RowCaptions(const TCustomArcListView& list) {
    // Keeps the order of the rows and includes hidden ones, unlike VisibleCaptions, so it is the
    // one to use for checks of sorting.
    std::vector<std::string> captions;
    for (int i = 0; i < list.RowCount(); ++i) captions.push_back(list.Row(i).caption);
    return captions;
}

// A real mouse click in the middle of the column's heading. The position is taken in viewport
// coordinates, which allow for horizontal scrolling, so the column has to be in view for the click
// to land on it.
void ClickHeader(TCustomArcListView& list, int column) {
    QHeaderView* header = list.header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(ArcroamDesktopTest, SizesReadInUnitsWithExactBytesInTheTooltipAndSortByBytes) {
    // The default locale decides how numbers are grouped and the installed translations which
    // words are used, so the test sets both. The default locale is put back at the end, as
    // TearDown restores only the translations.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    InstallUiTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    // big.bin claims 100 MiB in its header: the list reads headers only.
    lzhbytes::TRawLzh()
        .Level2("mid.txt", std::string(1000, 'm'))
        .Level2Declaring("big.bin", "b", 104857600)
        .Level2("small.txt", "s")
        .Save(archive);
    MakeForm();
    OpenAtRoot();
    TArcListView& list = *form->ArcListView1;
    // The first click on a column that was not sorted yet sorts it upwards: 1, 1000 and 104857600
    // bytes.
    ClickHeader(list, lcSize);
    ASSERT_EQ(RowCaptions(list), (std::vector<std::string>{"small.txt", "mid.txt", "big.bin"}));
    QAbstractItemDelegate* delegate = list.itemDelegateForColumn(lcSize);
    ASSERT_NE(delegate, nullptr);
    // The model keeps the size itself and the delegate turns it into text for display, so the text
    // has to be asked from the delegate. 104857600 / 1048576 gives 100.00 MiB, while 1000 is still
    // written out in bytes.
    const auto shown = [&](int row, int column) {
        const QModelIndex index = list.model()->index(row, column);
        return static_cast<QStyledItemDelegate*>(delegate)
            ->displayText(index.data(), QLocale())
            .toStdString();
    };
    EXPECT_EQ(shown(0, lcSize), "1 byte");
    EXPECT_EQ(shown(1, lcSize), "1,000 bytes");
    EXPECT_EQ(shown(2, lcSize), "100.00 MiB");
    EXPECT_EQ(list.itemDelegateForColumn(lcPackedSize), delegate);

    // The tooltip of the cell gives the exact count.
    const QRect cell = list.visualRect(list.model()->index(2, lcSize));
    // Sends the event Qt would send for a resting mouse pointer, with the position in both
    // viewport and screen coordinates, since the first picks the cell and the second places the
    // tooltip.
    QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list.viewport(), &help);
    EXPECT_EQ(QToolTip::text().toStdString(), "104,857,600 bytes");
    QToolTip::hideText();
    EXPECT_EQ(ExactBytesText(QString()), "");
    QLocale::setDefault(QLocale::system());
}

// A ZIP archive made by our DLL with one member encrypted and one not: only the encrypted one
// carries the padlock over its icon and says so in its tooltip.
TEST_F(ArcroamDesktopTest, EncryptedMembersCarryAPadlockAndSaySoInTheirTooltip) {
    InstallUiTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    archive = (scratch / "mixed.zip").string();
    std::ofstream(scratch / "open.txt") << "open";
    std::ofstream(scratch / "shut.txt") << "shut";
    // The members are packed in two runs into the same archive, because the password belongs to
    // the options of a run: given in the second only, it encrypts shut.txt and leaves open.txt
    // plain.
    for (const char* name : {"open.txt", "shut.txt"}) {
        TArchiveFile writer(nullptr);
        writer.SetFileName(archive);
        writer.Options()->x = 1;
        if (std::string(name) == "shut.txt") writer.Options()->Password = "pw";
        ASSERT_EQ(writer.Pack(nullptr, nullptr, scratch.string() + "/", {name}), 0);
    }
    MakeForm();
    OpenAtRoot();
    TArcListView& list = *form->ArcListView1;
    list.resize(600, 300);
    int open = -1, shut = -1;
    // The conditional picks the variable to assign to, so each row's index lands in open or in
    // shut. Any other caption would count as shut, which is fine with just these two members; -1
    // left over means that the row is missing.
    for (int i = 0; i < list.RowCount(); ++i) (list.Row(i).caption == "open.txt" ? open : shut) = i;
    ASSERT_GE(open, 0);
    ASSERT_GE(shut, 0);
    auto* delegate = qobject_cast<TEncryptedMarkDelegate*>(list.itemDelegateForColumn(lcName));
    ASSERT_NE(delegate, nullptr);
    EXPECT_FALSE(delegate->IsEncryptedRow(list.model()->index(open, lcName)));
    EXPECT_TRUE(delegate->IsEncryptedRow(list.model()->index(shut, lcName)));

    // The two rows differ in their icons' corner alone: the same icon, one with the mark over it.
    const QImage shown = list.viewport()->grab().toImage();
    const auto iconArea = [&](int row) {
        const QRect cell = list.visualRect(list.model()->index(row, lcName));
        // Cuts out the icon with a margin of 6 pixels, so that the names, which differ anyway, do
        // not decide the comparison. The copies carry pixels only, not where they came from.
        return shown.copy(QRect(cell.left(), cell.top(), list.iconSize().width() + 6, cell.height()));
    };
    EXPECT_NE(iconArea(open), iconArea(shut));

    const QRect cell = list.visualRect(list.model()->index(shut, lcName));
    QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list.viewport(), &help);
    EXPECT_EQ(QToolTip::text().toStdString(), "shut.txt\nEncrypted (opening it needs the password)");
    QToolTip::hideText();
}

TEST_F(ArcroamDesktopTest, FoldersComeFirstByNameInEitherDirection) {
    lzhbytes::TRawLzh()
        .Level2("b.txt", "b")
        .Level2("z/in.txt", "z")
        .Level2("A.txt", "a")
        .Level2("m/in.txt", "m")
        .Save(archive);
    MakeForm();
    OpenAtRoot();
    TArcListView& list = *form->ArcListView1;
    EXPECT_EQ(list.SortColumn(), lcName);
    EXPECT_EQ(RowCaptions(list), (std::vector<std::string>{"m", "z", "A.txt", "b.txt"}));
    // The list is already sorted by name, so the click turns the direction round. The order is
    // reversed within the folders and within the files, but the folders stay on top.
    ClickHeader(list, lcName);
    EXPECT_EQ(RowCaptions(list), (std::vector<std::string>{"z", "m", "b.txt", "A.txt"}));
    // The order holds through the next folder the user opens.
    ClickHeader(list, lcName);
    form->ArcTreeView1->SelectPath("Root/z/");
    form->ArcTreeView1->SelectPath("Root/");
    EXPECT_EQ(RowCaptions(list), (std::vector<std::string>{"m", "z", "A.txt", "b.txt"}));
}

TEST_F(ArcroamDesktopTest, ALongNameLeavesTheOtherColumnsInViewAtAnyWindowSize) {
    lzhbytes::TRawLzh().Level2(std::string(200, 'n') + ".txt", "long").Level2("short.txt", "s").Save(archive);
    // The Japanese captions and type names are the wider ones.
    for (const QLocale::Language language : {QLocale::Japanese, QLocale::English}) {
        SCOPED_TRACE(QLocale::languageToString(language).toStdString());
        InstallUiTranslations(QLocale(language));
        MakeForm();
        TArcListView& list = *form->ArcListView1;
        // The limit is a number of average characters in the list's own font, so it changes with
        // the font. The long name has 204 characters and would take the whole window without it.
        const int cap = list.fontMetrics().averageCharWidth() * kNameColumnCapChars;
        int nameAtSmall = 0;
        int treeAtSmall = 0;
        for (const QSize size : {QSize(696, 480), QSize(1600, 1000)}) {
            SCOPED_TRACE(size.width());
            form->resize(size);
            // Events are processed after the resize and again after opening, so that layout and
            // column widths have settled before they are measured.
            QApplication::processEvents();
            OpenAtRoot();
            QApplication::processEvents();
            // The right edge of the date column, measured in the viewport. Being no further right
            // than the viewport's width means that the long name has not pushed it out of view.
            const int dateEnd = list.header()->sectionViewportPosition(lcDate) + list.columnWidth(lcDate);
            EXPECT_LE(dateEnd, list.viewport()->width());
            EXPECT_LE(list.columnWidth(lcName), std::max(cap, kNameColumnFloor));
            EXPECT_EQ(list.horizontalScrollBar()->value(), 0);
            // Zero means not measured yet, so only the first pass, at the small size, is recorded.
            // After the loop the list is at the large size, and both the name column and the tree
            // have to be wider than these values.
            if (nameAtSmall == 0) {
                nameAtSmall = list.columnWidth(lcName);
                treeAtSmall = form->Splitter1->sizes()[0];
            }
        }
        EXPECT_GT(list.columnWidth(lcName), nameAtSmall);
        EXPECT_GT(form->Splitter1->sizes()[0], treeAtSmall);
        // Where the user puts the splitter, it stays, and the tree still grows from there.
        form->Splitter1->setSizes({500, 1100});
        form->resize(1700, 1000);
        QApplication::processEvents();
        EXPECT_GE(form->Splitter1->sizes()[0], 500);
        form.reset();
        // Cleared once the form is gone, so that nothing it stored of its size or splitter reaches
        // the window made for the next language.
        settings->clear();
    }
}

TEST_F(ArcroamDesktopTest, AnExtractionReportsInABarThatShowsTheFilesWithoutABoxToClick) {
    MakeForm();
    OpenAtRoot();
    form->ChangeHooks([](TWindowHooks& h) { h.dialogs.noticeShower = nullptr; });  // the program's own way
    bool boxCameUp = false;
    // The timer fires as soon as an event loop runs. If a modal box came up, its own loop would
    // run this and close it, so the test would fail on boxCameUp instead of hanging.
    QTimer::singleShot(0, [&boxCameUp] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            boxCameUp = true;
            modal->close();
        }
    });
    const std::string out = (scratch / "out").string();
    fs::create_directories(out);
    form->ExtractSelected(out);
    QApplication::processEvents();
    EXPECT_FALSE(boxCameUp);
    TPassingNoticeBar* bar = desktop->PassingNotice();
    ASSERT_TRUE(bar->isVisible());
    // The test has selected no rows, and the extraction then takes the whole archive: all 4
    // members, including those in the folders.
    EXPECT_EQ(bar->Text()->text().toStdString(), "4 個のメンバーを " + out + " に展開しました。");
    ASSERT_TRUE(bar->ShowFiles()->isVisible());
    QTest::mouseClick(bar->ShowFiles(), Qt::LeftButton);
    ASSERT_FALSE(opened.empty());
    // The button goes through the same hook as opening a member, this time with the folder that
    // was extracted to.
    EXPECT_EQ(opened.back(), out);
    QTest::mouseClick(bar->Dismiss(), Qt::LeftButton);
    EXPECT_FALSE(bar->isVisible());
    // The next archive's view starts without the last one's report.
    form->ChangeHooks([](TWindowHooks& h) {
        h.dialogs.questionAsker = [](const TQuestion&) { return 3; };  // skip every file that is there
    });
    // The files from the first run are still in the folder, so each one leads to the question and
    // is skipped. A run that extracted nothing still reports in the bar, and opening an archive
    // then takes the report away.
    form->ExtractSelected(out);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->Text()->text().startsWith("何も展開しませんでした。"));
    form->FileOpen1Accept(QString::fromStdString(archive));
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(ArcroamDesktopTest, EnglishUnderAnotherLocaleThePartsTextsUnderJapanese) {
    // The language is installed before the form is made, and the form is made anew for the
    // Japanese half, so each window is built under one language.
    InstallUiTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    MakeForm();
    EXPECT_EQ(form->File1->title(), "&File");
    EXPECT_EQ(form->FileOpen1->text(), "&Open...");
    EXPECT_EQ(form->CheckBox1->text(), "List in tree");
    EXPECT_EQ(form->LabeledEdit1Label->text(), "Archive path");
    EXPECT_EQ(ArchiveEditingOf(*form)->RenameMember1->text(), "Rena&me...");
    EXPECT_EQ(ArchiveEditingOf(*form)->AddFolder1->text(), "Add &Folder...");
    EXPECT_EQ(form->ArcListView1->model()->headerData(lcName, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(form->windowTitle(), "Form1");
    // Qt's own texts come in the same language.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), "Open");
    OpenAtRoot();
    EXPECT_TRUE(desktop->Status()->ShownText().startsWith("1 file, 2 folders ("))
        << desktop->Status()->ShownText().toStdString();
    // Files and folders each pick their singular or plural by their own number: 2 files beside 1
    // folder, where the archive's root above has 1 file beside 2 folders.
    EXPECT_TRUE(SummaryText({2, 1, 0, 0}).startsWith("2 files, 1 folder ("))
        << SummaryText({2, 1, 0, 0}).toStdString();
    // The library's messages are the same words in either language.
    EXPECT_THROW(form->FileOpen1Accept(QString::fromStdString((scratch / "x.qqq").string())), std::exception);
    form.reset();
    {
        ArcpeekUnit::TForm1 peek(nullptr, hooks.dialogs);
        // Stands in for the file dialog and returns an empty choice, so the click opens nothing.
        // The dialog's filter has been set by then and can be read afterwards.
        peek.OpenDialog1.Execute = [](QWidget*, const QString&) { return QString(); };
        peek.Button1Click();
        EXPECT_EQ(peek.OpenDialog1.Filter, "Archives|*.lzh;*.zip");
        EXPECT_EQ(peek.ArcListView1->model()->headerData(lcType, Qt::Horizontal).toString(), "Type");
    }

    InstallUiTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
    MakeForm();
    EXPECT_EQ(form->File1->title(), "ファイル(&F)");
    EXPECT_EQ(form->FileOpen1->text(), "開く(&O)...");
    EXPECT_EQ(form->CheckBox1->text(), "ツリーにリスト表示");
    EXPECT_EQ(form->ArcListView1->model()->headerData(lcName, Qt::Horizontal).toString(), "ファイル名");
    // Qt's own wording is not fixed here; it is enough that the text is no longer the English one.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Open"), "Open");
}

// The library raises its texts in Japanese whatever the locale (callers compare them); the window
// shows them in the user's language, and a DLL's result as a sentence, not a bare code.
TEST_F(ArcroamDesktopTest, LibraryFailuresAndResultCodesReadInTheUsersLanguage) {
    const std::string unknown = (scratch / "x.qqq").string();
    std::ofstream(unknown) << "not an archive of any kind";
    // The extension leads to a format whose DLL cannot be loaded, while .qqq leads to no format at
    // all, so the same content gives two different failures.
    const std::string bga = (scratch / "x.gza").string();
    std::ofstream(bga) << "not an archive of any kind";
    struct TCase {
        QLocale locale;
        std::vector<std::string> shown;
    };
    const TCase cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates),
         {"The archive's format cannot be determined.",
          "BGA archives need BGA32.DLL, which cannot be loaded."}},
        {QLocale(QLocale::Japanese, QLocale::Japan),
         {"書庫の形式を判別できません。", "BGA 形式書庫 を扱うには BGA32.DLL が 必要です。"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        InstallUiTranslations(c.locale);
        MakeForm();
        errors.clear();
        for (const std::string& name : {unknown, bga}) {
            // Replaces the dialog that asks for an archive, so Ctrl+O runs the whole command. On
            // this way the failure reaches the error reporter in the user's language and does not
            // leave the key press as an exception.
            form->ChooseArchive = [&](QWidget*) { return QString::fromStdString(name); };
            Key(form.get(), Qt::Key_O, Qt::ControlModifier);
        }
        EXPECT_EQ(errors, c.shown);
        try {
            // Called directly, the same failure comes out as an exception whose message is
            // Japanese under both locales. Translation happens only on the way to the user, so
            // code that compares messages keeps working.
            form->FileOpen1Accept(QString::fromStdString(unknown));
            ADD_FAILURE() << "opened";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, "書庫の形式を判別できません。");
        }
    }
    InstallUiTranslations(QLocale(QLocale::English, QLocale::UnitedStates));
    // A known code becomes a sentence with the code after it, and an unknown one such as 0x1234 is
    // shown as the code alone.
    EXPECT_EQ(ResultForUser(0x8017).toStdString(), "the archive is damaged (0x8017)");
    EXPECT_EQ(ResultForUser(0x1234).toStdString(), "0x1234");
    InstallUiTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(ResultForUser(0x800A).toStdString(),
              "メンバーが暗号化されていて、パスワードがないか違う (0x800A)");
}

// ---- the file manager's menus ----

// The Exec line of each action of a desktop entry, by the action's name.
std::map<std::string, std::string> ActionExecLines(const std::string& entry) {
    std::ifstream in(std::string(ARCKIT_SOURCE_DIR) + "/apps/arcroam/" + entry);
    std::map<std::string, std::string> lines;
    std::string line, action;
    while (std::getline(in, line)) {
        // The heading's fixed part is 16 characters long and the closing bracket takes one more,
        // so 17 come off the length: [Desktop Action Compress] has 25 characters and yields the 8
        // of Compress.
        if (line.rfind("[Desktop Action ", 0) == 0) action = line.substr(16, line.size() - 17);
        // An Exec line before the first action heading belongs to the entry itself. The action
        // name is still empty there, so the line is passed over.
        if (!action.empty() && line.rfind("Exec=", 0) == 0) lines[action] = line.substr(5);
    }
    return lines;
}

// The arguments as a file manager makes them from an Exec line: split as the desktop entry rules
// say, %F replaced by one argument per file.
QStringList ExpandExecLine(const std::string& exec, const QStringList& files) {
    QStringList arguments;
    // The line is split first and the file names are put in afterwards, so a name with spaces or
    // quotes stays one argument. Only a word that is exactly %F is replaced.
    for (const QString& word : QProcess::splitCommand(QString::fromStdString(exec))) {
        if (word == "%F")
            arguments << files;
        else
            arguments << word;
    }
    return arguments;
}

class FileManagerActionTest : public ArcroamDesktopTest {
protected:
    // A ZIP archive of the files named (paths below scratch/src), made by our DLL.
    std::string Zip(const std::string& name, const std::vector<std::string>& files) {
        const std::string path = (scratch / name).string();
        TArchiveFile writer(nullptr);
        writer.SetFileName(path);
        writer.Options()->x = 1;
        TArgList names;
        for (const std::string& f : files) {
            fs::create_directories((scratch / "src" / f).parent_path());
            // Each file contains its own relative path, so reading an extracted file shows both
            // that it is there and that it is the right one.
            std::ofstream(scratch / "src" / f) << f;
            names.emplace_back(f);
        }
        // EXPECT is used because ASSERT cannot stand in a function that returns a value; a failed
        // packing is recorded and the path is returned all the same.
        EXPECT_EQ(writer.Pack(nullptr, nullptr, (scratch / "src").string() + "/", names), 0)
            << writer.OutputText();
        return path;
    }
    // A file that is missing or cannot be read gives an empty string, so comparing with a text
    // that is not empty also checks that the file exists.
    static std::string Slurp(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// "Extract here" run as the file manager runs it: the program with the names as arguments. An
// archive of several top-level entries goes into a new folder named after it; one whose content
// lies below one folder goes beside it; a name a shell would act on is only a name.
TEST_F(FileManagerActionTest, ExtractHereNeverScattersFilesAndTakesNamesAsTheyAre) {
    // The name holds a space and a command substitution. If a shell saw it, the command would make
    // a file named pwned in the working directory, which is set to scratch below so that the check
    // further down would find it.
    const std::string spread = Zip("two tops $(touch pwned).zip", {"a.txt", "b/c.txt"});
    const std::string gathered = Zip("one.zip", {"pkg/x.txt", "pkg/y/z.txt"});
    for (const char* entry : {"arcroam.desktop", "arcroam-extract.desktop"}) {
        SCOPED_TRACE(entry);
        const auto actions = ActionExecLines(entry);
        const auto here = std::find_if(actions.begin(), actions.end(), [](const auto& a) {
            return a.first.find("ExtractHere") != std::string::npos;
        });
        ASSERT_NE(here, actions.end());
        QStringList arguments =
            ExpandExecLine(here->second, {QString::fromStdString(spread), QString::fromStdString(gathered)});
        ASSERT_EQ(arguments.value(0), "Arcroam");
        QProcess program;
        program.setWorkingDirectory(QString::fromStdString(scratch.string()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((scratch / "config").string()));
        program.setProcessEnvironment(environment);
        // The first word of the Exec line is only checked; the program built with the tests is
        // started in its place with the remaining arguments. Its configuration goes to the scratch
        // folder, so the user's own settings are not touched.
        program.start(ARCROAM_PROGRAM, arguments.mid(1));
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();

        EXPECT_EQ(Slurp(scratch / "two tops $(touch pwned)/a.txt"), "a.txt");
        EXPECT_EQ(Slurp(scratch / "two tops $(touch pwned)/b/c.txt"), "b/c.txt");
        EXPECT_EQ(Slurp(scratch / "pkg/y/z.txt"), "pkg/y/z.txt");
        EXPECT_FALSE(fs::exists(scratch / "pwned"));
        EXPECT_FALSE(fs::exists(scratch / "a.txt"));
        // Both desktop entries extract to the same places, so what the first run made is removed.
        // Otherwise the second run would be checked against the first one's files.
        fs::remove_all(scratch / "two tops $(touch pwned)");
        fs::remove_all(scratch / "pkg");
    }
}

// "Extract to…" and "Compress…" ask through the program's own dialogs: run in process with the
// arguments the Exec lines give.
TEST_F(FileManagerActionTest, ExtractToAndCompressUseTheProgramsDialogs) {
    const std::string spread = Zip("spread.zip", {"a.txt", "b/c.txt"});
    const auto actions = ActionExecLines("arcroam.desktop");
    MakeForm();
    const fs::path target = scratch / "chosen";
    fs::create_directories(target);
    form->ChooseFolder = [&](QWidget*) { return QString::fromStdString(target.string()); };
    const QStringList extractTo = ExpandExecLine(actions.at("ExtractTo"), {QString::fromStdString(spread)});
    // The whole list is passed, with the program's name in front, where the test above cut it off
    // for QProcess.
    EXPECT_EQ(RunFileManagerAction(*form, extractTo), 0);
    // The archive has two entries at its top, a.txt and b, so a folder named after it is made
    // inside the chosen one.
    EXPECT_EQ(Slurp(target / "spread/b/c.txt"), "b/c.txt");
    // A second time: the folder of that name is there, so the next one is new.
    EXPECT_EQ(RunFileManagerAction(*form, extractTo), 0);
    EXPECT_EQ(Slurp(target / "spread (2)/a.txt"), "a.txt");

    const std::string made = (scratch / "made.zip").string();
    // The action blocks in its dialog, so the answers are queued beforehand and run in the
    // dialog's own event loop. The timer for the second dialog is started before the first is
    // accepted, and fires once the save dialog's loop is running.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* formats = dialog->findChild<QComboBox*>("NewArchiveFormat");
        formats->setCurrentIndex(formats->findText("ZIP (.zip)"));
        QTimer::singleShot(0, [&] {
            auto* save = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(save, nullptr);
            save->selectFile(QString::fromStdString(made));
            // QFileDialog's accept is not public, so it is called by name through the meta-object
            // system.
            QMetaObject::invokeMethod(save, "accept");
        });
        static_cast<QDialog*>(dialog)->accept();
    });
    const QStringList compress =
        ExpandExecLine(actions.at("Compress"), {QString::fromStdString((scratch / "src/a.txt").string()),
                                                QString::fromStdString((scratch / "src/b").string())});
    EXPECT_EQ(RunFileManagerAction(*form, compress), 0);
    ASSERT_TRUE(fs::exists(made));
    std::vector<std::string> names;
    // The form shows the new archive afterwards. The members are named relative to the folder that
    // holds both arguments, and the folder b was taken in with its content.
    for (const auto& m : form->ArcListView1->Members()) names.emplace_back(m.Info.szFileName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b/c.txt"}));
    // The message is evaluated only when the check fails, and then the list has a first entry.
    EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST(FileManagerActionsTest, TheFolderAnArchiveIsExtractedInto) {
    // Members that share one top folder go right beside the archive, with ./pkg and pkg counting
    // as the same folder. Several tops, a name equal to the archive's own or a path that climbs
    // out with .. lead to a new folder instead, named x after x.tar.gz with both extensions
    // dropped.
    const struct {
        std::vector<std::string> members;
        const char* folder;
    } cases[] = {
        {{"pkg/", "pkg/a.txt", "pkg/b/c.txt"}, "/d"},
        {{"./pkg/a.txt", "pkg/b.txt"}, "/d"},
        {{"a.txt", "b.txt"}, "/d/x"},
        {{"pkg/a.txt", "other.txt"}, "/d/x"},
        {{"x.tar.gz"}, "/d/x"},  // the one entry would land on the archive
        {{"../a.txt"}, "/d/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractionFolderFor("/d/x.tar.gz", "/d", c.members), c.folder) << c.members[0];
}

TEST(WhenShownTest, TheWorkRunsOnceTheWindowIsOnTheScreen) {
    QWidget window;
    window.resize(200, 100);
    int runs = 0;
    bool exposedWhenRun = false;
    window.show();
    RunWhenShown(window, [&] {
        ++runs;
        // Recorded inside the work itself, because by the time the test looks the window would be
        // exposed anyway and would say nothing about the moment of the call.
        exposedWhenRun = window.windowHandle() && window.windowHandle()->isExposed();
    });
    EXPECT_EQ(runs, 0);  // not before the event loop has put the window up
    // Runs the event loop until the count is reached or the time is up; without it the window
    // would never be exposed and the work never run.
    QTRY_COMPARE(runs, 1);
    EXPECT_TRUE(exposedWhenRun);
}

TEST(UiLanguageTest, JapaneseOnlyForJapanese) {
    EXPECT_EQ(UiLanguageFor(QLocale(QLocale::Japanese, QLocale::Japan)), TUiLanguage::Japanese);
    for (const auto language : {QLocale::English, QLocale::German, QLocale::Chinese, QLocale::C})
        EXPECT_EQ(UiLanguageFor(QLocale(language)), TUiLanguage::English);
}

}  // namespace
