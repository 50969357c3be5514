// The two programs' forms, offscreen, over the scripted "UNLHA32.DLL".
#include <arckit/abi/ResultCodes.h>
#include <arckit/platform/DynamicLibrary.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "ArcApplication.h"
#include "ArchiverDoubleControl.h"
#include "ArcpeekUnit.h"
#include "MemberOpener.h"
#include "ScopedEnvironment.h"
#include "Unit1.h"
#include "UserDialogs.h"

using namespace arckit;
using namespace arckit::apps;

namespace peek {
using Form = ArcpeekUnit::TForm1;
}
using Unit1::TForm1;

namespace {

// Returns the captions sorted, so the expected lists in the tests hold whatever order the view
// keeps its rows in. Repeated captions are kept, so a row shown twice would fail a comparison.
std::vector<std::string> Captions(const TCustomArcListView& list) {
    std::vector<std::string> captions;
    for (int i = 0; i < list.RowCount(); ++i) captions.push_back(list.Row(i).caption);
    std::sort(captions.begin(), captions.end());
    return captions;
}

int TopLevelCount(const QTreeWidget& tree) { return tree.topLevelItemCount(); }

namespace fs = std::filesystem;

// Fixture for both programs' forms. A test builds its form with hooks, drives it, then reads what
// came back: messages in errors, notices in notices, question texts in questions and opened paths
// in opened, while answers and openSucceeds steer the replies. The archive library is a scripted
// double that logs its calls. The hooks and the error reporter capture this, so a form must not
// outlive its test.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbl = std::make_unique<ScopedArchiverDouble>("lha", "UNLHA32.DLL");
        // Needs dbl, so it has to follow the line that makes it.
        Rescript();
        // The forms open only files that exist; the double reads none of them.
        dir = fs::temp_directory_path() / ("arcview-forms-" + std::to_string(getpid()));
        fs::create_directories(dir / "out");
        for (const char* name : {"data.lzh", "a.lzh", "x.gca"}) std::ofstream(dir / name) << "x";
        // The reporter is set on the application class, not on a form, so it also catches failures
        // raised while an event is handled. TearDown takes it off again because the lambda points
        // into this fixture.
        TArcApplication::SetErrorReporter([this](const QString& m) { errors.push_back(m.toStdString()); });
        hooks.dialogs.noticeShower = [this](const TNotice& n) { notices.push_back(n); };
        hooks.dialogs.questionAsker = [this](const TQuestion& q) {
            questions.push_back(q.text.toStdString());
            // With no answer scripted the question is still recorded and gets its cancel choice,
            // so an unexpected question neither blocks the run nor goes unseen.
            if (answers.empty()) return q.cancelChoice;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        // Reports the result before it returns, so a test can check the outcome right after the
        // double-click without running the event loop.
        hooks.memberOpener = [this](const std::string& path, const TOpenResultProc& done) {
            opened.push_back(path);
            done(openSucceeds);
        };
    }
    // The reporter must be cleared here, since it holds a pointer to a fixture that is about to be
    // destroyed.
    void TearDown() override {
        dbl.reset();
        TArcApplication::SetErrorReporter(nullptr);
        fs::remove_all(dir);
    }
    // The double as SetUp scripts it: a load of it (or a reset) forgets members and results.
    void Rescript() {
        // Members go in after the reset, which would otherwise drop them. No member is a folder of
        // its own: "docs" and "docs/sub" exist only as parts of paths, so a folder row in a view
        // is derived from the names. The last name holds a single backslash.
        dbl->Reset();
        for (const char* name : {"a.txt", "docs/readme.txt", "docs/sub/b.txt", "run.sh", "we\\ird.txt"})
            dbl->AddMember(ArchiverDouble::Member(name));
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    QString QPath(const char* name) const { return QString::fromStdString(Path(name)); }
    std::string Data() const { return Path("data.lzh"); }
    // The trailing slash matters: the commands and questions name the target folder with it, while
    // the summaries name it without, as Path("out").
    std::string Out() const { return Path("out") + "/"; }

    std::unique_ptr<ScopedArchiverDouble> dbl;
    fs::path dir;
    TWindowHooks hooks;  // what the forms are made with
    std::vector<std::string> errors;
    std::vector<TNotice> notices;
    std::vector<std::string> questions;
    std::vector<int> answers;  // the choices the user makes, in turn; none left: the cancel choice
    std::vector<std::string> opened;
    bool openSucceeds = true;
};

// Gives the first row with exactly this caption, or -1, which the tests also use to show that a
// row is absent.
int RowOf(const TCustomArcListView& list, const std::string& caption) {
    for (int i = 0; i < list.RowCount(); ++i)
        if (list.Row(i).caption == caption) return i;
    return -1;
}

// A missing caption fails the test, but ASSERT_GE returns only from this helper; the calling test
// goes on with the selection it had before.
void SelectRow(TCustomArcListView& list, const std::string& caption) {
    const int row = RowOf(list, caption);
    ASSERT_GE(row, 0) << caption;
    list.setCurrentIndex(list.model()->index(row, 0));
}

}  // namespace

// ---- Arcpeek ----

// Two windows side by side each answer through their own hooks, not the other's.
TEST_F(FormsTest, EachWindowShowsItsNoticesThroughItsOwnHooks) {
    std::vector<std::string> first, second;
    TWindowHooks one, two;
    one.dialogs.noticeShower = [&](const TNotice& n) { first.push_back(n.text.toStdString()); };
    two.dialogs.noticeShower = [&](const TNotice& n) { second.push_back(n.text.toStdString()); };
    TForm1 a(nullptr, one);
    TForm1 b(nullptr, two);
    a.FileExtract1->trigger();  // no archive open: said in a notice
    b.FileExtract1->trigger();
    // Triggered twice, so the expected counts differ (1 and 2) and hooks that were swapped or
    // shared between the windows would show.
    b.FileExtract1->trigger();
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 2u);
    EXPECT_TRUE(notices.empty());  // the fixture's hooks belong to its own forms
}

TEST_F(FormsTest, ArcpeekOpensAnArchiveAtTheRootLevel) {
    peek::Form form(nullptr, hooks.dialogs);
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_EQ(form.Button1->text(), "btnFile");
    QString filterSeen;
    // Stands in for the file dialog: it notes the filter it is given and returns a path as if the
    // user had picked it.
    form.OpenDialog1.Execute = [&](QWidget*, const QString& filter) {
        filterSeen = filter;
        return QPath("a.lzh");
    };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(filterSeen, "圧縮ファイル|*.lzh;*.zip");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/");
    // Five members make four rows at the root, because docs/readme.txt and docs/sub/b.txt fold
    // into the one row "docs".
    EXPECT_EQ(Captions(*form.ArcListView1),
              (std::vector<std::string>{"a.txt", "docs", "run.sh", "we\\ird.txt"}));
    // Into a folder by double-click; a file row does nothing.
    SelectRow(*form.ArcListView1, "docs");
    form.ArcListView1DblClick();
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/docs/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::vector<std::string>{"readme.txt", "sub"}));
    SelectRow(*form.ArcListView1, "readme.txt");
    form.ArcListView1DblClick();
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/docs/");
    EXPECT_TRUE(errors.empty());
}

TEST_F(FormsTest, ArcpeekCancelChangesNothing) {
    peek::Form form(nullptr, hooks.dialogs);
    // An empty result is how the dialog reports that the user cancelled. The form must then leave
    // the tree alone and not call the library at all.
    form.OpenDialog1.Execute = [](QWidget*, const QString&) { return QString(); };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(TopLevelCount(*form.ArcTreeView1), 0);
    EXPECT_FALSE(dbl->Called("OpenArchive"));
}

TEST_F(FormsTest, ArcpeekShowsALoadingErrorAndGoesOn) {
    peek::Form form(nullptr, hooks.dialogs);
    // The file exists, so what fails is recognising its type, not finding it.
    form.OpenDialog1.Execute = [this](QWidget*, const QString&) { return QPath("x.gca"); };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "書庫の形式を特定できませんでした。");
    // The cursor must be restored on the failing path too, or the application would keep showing
    // the override cursor.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Still usable.
    form.OpenDialog1.Execute = [this](QWidget*, const QString&) { return QPath("a.lzh"); };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/");
}

// ---- Arcroam ----

TEST_F(FormsTest, ArcroamOpenSelectsTheArchiveNodeAndFillsThePathBox) {
    TForm1 form(nullptr, hooks);
    EXPECT_EQ(form.FileOpen1->text(), "開く(&O)...");
    EXPECT_EQ(form.FileOpen1->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_O)));
    EXPECT_EQ(form.FileExit1->text(), "終了(&X)");
    EXPECT_EQ(form.File1->title(), "ファイル(&F)");
    form.FileOpen1Accept(QPath("data.lzh"));
    EXPECT_EQ(form.LabeledEdit1->text(), "data.lzh/");
    // The archive node lists the files of all folders flat, hence 5 rows, where "Root/" shows 4
    // because it groups by folder.
    EXPECT_EQ(form.ArcListView1->RowCount(), 5);  // every file of the archive
}

TEST_F(FormsTest, ArcroamPathBoxEnterAndLeave) {
    TForm1 form(nullptr, hooks);
    form.show();
    form.FileOpen1Accept(QPath("data.lzh"));
    form.LabeledEdit1->setFocus();
    form.LabeledEdit1->setText("Root/");
    QTest::keyClick(form.LabeledEdit1, Qt::Key_Return);
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/");
    EXPECT_EQ(Captions(*form.ArcListView1),
              (std::vector<std::string>{"a.txt", "docs", "run.sh", "we\\ird.txt"}));
    // A path that names nothing empties the list and the box.
    form.LabeledEdit1->setText("Root/nothing/");
    // Key_Enter is the keypad's key and Key_Return the main one. Qt reports them as different
    // keys, so both are tried in this test.
    QTest::keyClick(form.LabeledEdit1, Qt::Key_Enter);
    EXPECT_EQ(form.ArcListView1->RowCount(), 0);
    EXPECT_EQ(form.LabeledEdit1->text(), "");
    // Leaving the box does what Enter does.
    form.LabeledEdit1->setText("Root/docs/");
    form.LabeledEdit1Exit();
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/docs/");
    EXPECT_EQ(form.LabeledEdit1->text(), "Root/docs/");
}

TEST_F(FormsTest, ArcroamPathBoxAppliesOnlyWhenTheFocusMovesToAnotherControl) {
    TForm1 form(nullptr, hooks);
    form.show();
    form.FileOpen1Accept(QPath("data.lzh"));
    // The focus reason alone decides whether typed text is applied: a pop-up, the menu bar or
    // another window takes the focus only for a while, but Tab, Backtab or a click moves it to
    // another control.
    const struct {
        Qt::FocusReason reason;
        bool applied;
    } cases[] = {
        {Qt::PopupFocusReason, false},         // a menu or the completer popped up
        {Qt::MenuBarFocusReason, false},       // Alt went to the menu bar
        {Qt::ActiveWindowFocusReason, false},  // another window came up
        {Qt::TabFocusReason, true},           {Qt::BacktabFocusReason, true}, {Qt::MouseFocusReason, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.reason));
        // Puts the selection back on the archive node in each pass; otherwise "Root/docs/" left
        // from an earlier pass could pass for text that was applied now.
        form.ArcTreeView1->SelectPath("data.lzh/");
        form.LabeledEdit1->setText("Root/docs/");  // typed, no Enter yet
        // The event is built by hand and sent straight to the box, so the form sees exactly this
        // reason, whatever the window system does with the real focus.
        QFocusEvent out(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(form.LabeledEdit1, &out);
        EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), c.applied ? "Root/docs/" : "data.lzh/");
        EXPECT_EQ(form.LabeledEdit1->text(), "Root/docs/");  // the typing stays either way
    }
}

TEST_F(FormsTest, ArcroamPathBoxReachesAcrossThePanelFromTheFirstShow) {
    TForm1 form(nullptr, hooks);
    form.show();
    // The geometry is read only once the window is exposed, when the first layout has been done.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // It ends 7 pixels short of the panel's right edge, at every width of the form.
    const QRect box = form.LabeledEdit1->geometry();
    EXPECT_EQ(box.x() + box.width(), form.Panel1->width() - 7) << box.width();
    form.resize(900, form.height());
    // The new width may reach the panel only through later events, so the test waits for it. At
    // 900 pixels the box must end at 893.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Panel1->width() == 900; }));
    EXPECT_EQ(form.LabeledEdit1->x() + form.LabeledEdit1->width(), form.Panel1->width() - 7);
}

TEST_F(FormsTest, ArcroamCheckBoxesSwitchTheDisplayOptions) {
    TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QPath("data.lzh"));
    // CheckBox2 governs the folder tree and CheckBox1 the archive node. Switching them off in turn
    // takes the top-level items from 2 to 1 to 0, and with no node left the list has nothing to
    // show.
    form.CheckBox2->setChecked(false);
    EXPECT_EQ(TopLevelCount(*form.ArcTreeView1), 1);  // only the archive node
    form.CheckBox1->setChecked(false);
    EXPECT_EQ(TopLevelCount(*form.ArcTreeView1), 0);
    EXPECT_EQ(form.ArcListView1->RowCount(), 0);
    form.CheckBox1->setChecked(true);
    form.CheckBox2->setChecked(true);
    EXPECT_EQ(TopLevelCount(*form.ArcTreeView1), 2);
    form.ArcTreeView1->SelectPath("Root/");
    EXPECT_NE(RowOf(*form.ArcListView1, "docs"), -1);
    // CheckBox3 governs the folder rows in the list. The change must show at once, without
    // selecting the node again.
    form.CheckBox3->setChecked(false);
    EXPECT_EQ(RowOf(*form.ArcListView1, "docs"), -1);
    form.CheckBox3->setChecked(true);
    EXPECT_NE(RowOf(*form.ArcListView1, "docs"), -1);
}

TEST_F(FormsTest, ArcroamOpensAMemberFromTheUsersOwnFolder) {
    TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QPath("data.lzh"));
    form.ArcTreeView1->SelectPath("Root/docs/");
    const std::string folder = PrivateTempFolder();
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link in the folder's place would not pass on
    // the mode of its target. Mode 0700 leaves the folder to its owner alone.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The double extracts nothing by itself, so it is told to write the file when the command
    // arrives. The member is docs/readme.txt in the archive, yet the form expects it directly in
    // the folder under its last name part.
    dbl->SetWriteOnCommand(folder + "readme.txt", "hello");
    SelectRow(*form.ArcListView1, "readme.txt");
    form.ArcListView1DblClick();
    // The progress window is registered for extra streams, hence -n1.
    EXPECT_TRUE(dbl->Called("Command(x -+ -n1 -x0 -jse1 -jso1  \"" + Data() + "\" \"" + folder +
                            "\" \"docs/readme.txt\" ,8192,"))
        << dbl->CallLog();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], folder + "readme.txt");
    // A second double-click replaces the first copy.
    form.ArcListView1DblClick();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(errors.empty());
    // This folder belongs to the user, not to the test's own directory, so TearDown does not
    // remove what was put there.
    std::filesystem::remove(folder + "readme.txt");
}

TEST_F(FormsTest, ArcroamNeverOpensProgramsOrOddCaptions) {
    // The private temporary folder is per user: this run's own, so that a run beside it (another
    // suite at the same time) never writes or removes the same run.sh.
    fs::create_directories(dir / "tmp");
    // Must be set before PrivateTempFolder is first asked and stay in scope to the end, so that
    // the test and the form work in the same folder.
    const testsupport::TScopedEnv ownTemp("TMPDIR", (dir / "tmp").string());
    TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QPath("data.lzh"));
    form.ArcTreeView1->SelectPath("Root/");
    const std::string folder = PrivateTempFolder();
    dbl->SetWriteOnCommand(folder + "run.sh", "#!/bin/sh\necho hi\n");
    SelectRow(*form.ArcListView1, "run.sh");
    form.ArcListView1DblClick();
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("開きません"), std::string::npos);
    struct stat st;
    // The member is extracted although it is not opened, so the file must exist. 0111 covers the
    // execute bits of owner, group and others, and none may be set.
    ASSERT_EQ(stat((folder + "run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    std::filesystem::remove(folder + "run.sh");

    // A caption holding "\" is neither extracted nor opened.
    ArchiverDouble fresh("UNLHA32.DLL");
    // The new double begins with an empty call log, so the command that extracted run.sh above
    // does not count in the check below.
    SelectRow(*form.ArcListView1, "we\\ird.txt");
    form.ArcListView1DblClick();
    EXPECT_FALSE(fresh.Called("Command"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(FormsTest, ArcroamLoadingErrorGoesToAMessageBox) {
    TForm1 form(nullptr, hooks);
    form.show();
    form.ChooseArchive = [this](QWidget*) { return QPath("x.gca"); };
    form.activateWindow();
    // A shortcut fires only in the active window, so the key press has to wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);  // the shortcut, through the event loop
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "書庫の形式を特定できませんでした。");
    form.FileOpen1Accept(QPath("data.lzh"));
    EXPECT_EQ(form.LabeledEdit1->text(), "data.lzh/");
}

TEST_F(FormsTest, ArcroamExtractsTheSelectionOrEverything) {
    TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QPath("data.lzh"));
    form.ArcTreeView1->SelectPath("Root/");
    // With nothing selected, ExtractSelected takes the whole archive, and the command then names
    // no members at all.
    form.ArcListView1->clearSelection();
    form.ExtractSelected(Path("out"));
    EXPECT_TRUE(dbl->Called("Command(x -+ -n1 -jse1 -jso1  \"" + Data() + "\" \"" + Out() + "\" ,"))
        << dbl->CallLog();
    ArchiverDouble again("UNLHA32.DLL");
    // A selected folder stands for every file below it, at any depth: "docs" becomes
    // docs/readme.txt and docs/sub/b.txt. The double made just before keeps this command apart
    // from the first one.
    SelectRow(*form.ArcListView1, "docs");
    form.ExtractSelected(Path("out"));
    EXPECT_TRUE(again.Called("Command(x -+ -n1 -jse1 -jso1  \"" + Data() + "\" \"" + Out() +
                             "\" \"docs/readme.txt\" \"docs/sub/b.txt\" ,"))
        << again.CallLog();
}

// ---- what the views keep quiet about ----

TEST_F(FormsTest, AFailedOpenLeavesBothFormsEmptyWithTheReason) {
    // One way for an open to fail. dllAsked tells whether the failure comes from the library
    // itself or is found before the library is asked to open anything.
    struct Case {
        const char* what;
        std::string fileName;
        std::string message;
        bool dllAsked;
    };
    const Case cases[] = {
        {"unknown type", Path("x.gca"), "書庫の形式を特定できませんでした。", false},
        {"missing", Path("nope.lzh"), Path("nope.lzh") + " が見つかりません。", false},
        {"folder", Path("out"), Path("out") + " はフォルダです。書庫ファイルを選んでください。", false},
        {"not openable", Data(), Data() + " を書庫として開けませんでした。", true},
    };
    for (const Case& c : cases) {
        Rescript();
        TForm1 roam(nullptr, hooks);
        peek::Form peekForm(nullptr, hooks.dialogs);
        // Both forms first open a good archive and show rows, so the empty views checked later
        // prove that the failed open cleared them.
        roam.FileOpen1Accept(QPath("a.lzh"));
        peekForm.OpenArchive(QPath("a.lzh"));
        ASSERT_GT(roam.ArcListView1->RowCount(), 0);
        ASSERT_GT(peekForm.ArcListView1->RowCount(), 0);
        ArchiverDouble fresh("UNLHA32.DLL");
        // A result of 0 from OpenArchive means that the library gave no handle, which is the only
        // failure here that gets as far as the library.
        if (c.dllAsked) fresh.SetResult("OpenArchive", 0);
        errors.clear();
        // The forms are called directly here, so RunReportingErrors is what takes the failure to
        // the reporter, and from there into errors.
        RunReportingErrors([&] { roam.FileOpen1Accept(QString::fromStdString(c.fileName)); });
        RunReportingErrors([&] { peekForm.OpenArchive(QString::fromStdString(c.fileName)); });
        // One message from each form, with the same text, since both forms fail for the same
        // reason.
        EXPECT_EQ(errors, (std::vector<std::string>{c.message, c.message})) << c.what;
        // The two forms' trees have different types; the casts to the common base let one braced
        // list hold both.
        for (TCustomArcTreeView* tree : {static_cast<TCustomArcTreeView*>(roam.ArcTreeView1),
                                         static_cast<TCustomArcTreeView*>(peekForm.ArcTreeView1)}) {
            EXPECT_EQ(tree->topLevelItemCount(), 0) << c.what;
            EXPECT_EQ(tree->ArcFileName(), "") << c.what;
        }
        for (TCustomArcListView* list : {static_cast<TCustomArcListView*>(roam.ArcListView1),
                                         static_cast<TCustomArcListView*>(peekForm.ArcListView1)}) {
            EXPECT_EQ(list->RowCount(), 0) << c.what;
            EXPECT_TRUE(list->Members().empty()) << c.what;
            EXPECT_EQ(list->ArcFileName(), "") << c.what;
        }
        EXPECT_EQ(roam.LabeledEdit1->text(), "") << c.what;
        EXPECT_EQ(fresh.Called("OpenArchive"), c.dllAsked) << c.what;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(FormsTest, BothFormsSayWhenTheListingEndedOnDamage) {
    TForm1 roam(nullptr, hooks);
    peek::Form peekForm(nullptr, hooks.dialogs);
    roam.FileOpen1Accept(QPath("data.lzh"));
    peekForm.OpenArchive(QPath("data.lzh"));
    EXPECT_TRUE(notices.empty());  // a clean listing
    // The listing now breaks at the step after the first member. That member stays in the list,
    // which is why one row and the number 1 in the notice are expected. The archive counts as
    // opened, so this is a warning and not an error.
    dbl->SetResult("FindNext", kErrHeaderBroken);
    roam.FileOpen1Accept(QPath("data.lzh"));
    peekForm.OpenArchive(QPath("data.lzh"));
    EXPECT_EQ(roam.ArcListView1->RowCount(), 1);
    ASSERT_EQ(notices.size(), 2u);
    for (const TNotice& n : notices) {
        EXPECT_EQ(n.kind, TNoticeKind::Warning);
        EXPECT_EQ(n.text.toStdString(),
                  Data() +
                      " は壊れています。\n表示している 1 個のメンバーより後は読み取れませんでした: "
                      "書庫が壊れている (0x8017)。");
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(FormsTest, AMemberNoApplicationOpensIsShownInItsFolderWhenAsked) {
    // Makes the opener report failure for whatever it is given, the folder included.
    openSucceeds = false;
    TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QPath("data.lzh"));
    form.ArcTreeView1->SelectPath("Root/");
    const std::string folder = PrivateTempFolder();
    dbl->SetWriteOnCommand(folder + "a.txt", "hello");
    SelectRow(*form.ArcListView1, "a.txt");
    form.ArcListView1DblClick();  // closes the question: nothing more
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0],
              "a.txt を開くアプリケーションが見つかりませんでした。\n展開したファイルはここにあります:\n" +
                  folder + "a.txt");
    EXPECT_EQ(opened, (std::vector<std::string>{folder + "a.txt"}));
    // Choice 0 asks for the folder. The second double-click thus adds the file and then the folder
    // to opened, three entries in all, and as the folder fails too, an error follows.
    answers = {0};  // show the folder
    form.ArcListView1DblClick();
    EXPECT_EQ(opened, (std::vector<std::string>{folder + "a.txt", folder + "a.txt", folder}));
    // Not even the folder could be shown.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "フォルダ " + folder + " を表示できませんでした。");
    std::filesystem::remove(folder + "a.txt");
}

// ---- extracting into a folder that holds some of the files ----

TEST_F(FormsTest, ExtractingAsksAboutEachFileInTheWayAndPassesTheChoices) {
    // The values are the positions of the choices in the question, since the hook returns them as
    // they are. Their order must match the order in which the form offers them.
    enum { kOverwrite, kSkip, kOverwriteAll, kSkipAll, kRename, kCancel };
    const std::string head = "Command(x -+ ";
    // "-c1 " goes between head and tail only in the cases where some file is to be overwritten; a
    // run that just skips files does without it.
    const std::string tail = "-n1 -jse1 -jso1  \"" + Data() + "\" \"" + Out() + "\"";
    struct Case {
        const char* what;
        std::vector<int> answers;
        size_t questionsAsked;
        std::string command;  // empty: no command at all
        std::string summary;
    };
    // Three of the five members are in the way: a.txt, docs/readme.txt and run.sh. Skip,
    // overwrite, skip leaves readme.txt and the two members that met no file, so the command names
    // three. If nothing is skipped it names none. Skip followed by skip-all asks twice and skips
    // three. The summaries start with 0 members because the double is given no progress to report,
    // while the overwritten and skipped numbers follow from the answers.
    const Case cases[] = {
        {"one by one",
         {kSkip, kOverwrite, kSkip},
         3,
         head + "-c1 " + tail + " \"docs/readme.txt\" \"docs/sub/b.txt\" \"we\\ird.txt\" ,",
         "0 個のメンバーを " + Path("out") +
             " に展開しました。\n既にあった 1 個のファイルを上書きしました。\n既にある 2 "
             "個のファイルはスキップしました。"},
        {"overwrite all",
         {kOverwriteAll},
         1,
         head + "-c1 " + tail + " ,",
         "0 個のメンバーを " + Path("out") +
             " に展開しました。\n既にあった 3 個のファイルを上書きしました。"},
        {"skip all",
         {kSkip, kSkipAll},
         2,
         head + tail + " \"docs/sub/b.txt\" \"we\\ird.txt\" ,",
         "0 個のメンバーを " + Path("out") +
             " に展開しました。\n既にある 3 個のファイルはスキップしました。"},
        {"cancel", {kCancel}, 1, "", ""},
    };
    for (const Case& c : cases) {
        // The old files are put back for each case, so every case meets the same three conflicts.
        for (const char* name : {"a.txt", "docs/readme.txt", "run.sh"}) {
            fs::create_directories((dir / "out" / name).parent_path());
            std::ofstream(dir / "out" / name) << "old";
        }
        Rescript();
        TForm1 form(nullptr, hooks);
        form.FileOpen1Accept(QPath("data.lzh"));
        form.ArcTreeView1->SelectPath("Root/");
        form.ArcListView1->clearSelection();
        // Made after the archive is open: the form has its listing by now, so this double needs no
        // members and its log holds only the extraction.
        ArchiverDouble fresh("UNLHA32.DLL");
        answers = c.answers;
        questions.clear();
        notices.clear();
        form.ExtractSelected(Path("out"));
        EXPECT_EQ(questions.size(), c.questionsAsked) << c.what;
        // rfind with position 0 can match only at the start, so this checks the beginning of the
        // text. a.txt is the first file asked about.
        if (!questions.empty()) {
            // Both sides' size and time stand between these lines.
            EXPECT_EQ(questions[0].rfind(Out() + "a.txt は既にあります。\n", 0), 0u) << c.what;
            EXPECT_TRUE(questions[0].ends_with("\n書庫の中のファイルで上書きしますか?")) << c.what;
        }
        // Cancelling a question gives up the whole extraction: no command is run and no summary is
        // shown.
        if (c.command.empty()) {
            EXPECT_FALSE(fresh.Called("Command")) << c.what;
            EXPECT_TRUE(notices.empty()) << c.what;
        } else {
            EXPECT_TRUE(fresh.Called(c.command)) << c.what << "\n" << fresh.CallLog();
            ASSERT_EQ(notices.size(), 1u) << c.what;
            EXPECT_EQ(notices[0].text.toStdString(), c.summary) << c.what;
        }
        EXPECT_TRUE(errors.empty()) << c.what;
    }
}

TEST_F(FormsTest, ExtractingOnlyFilesThatAreThereAlreadyRunsNothingWhenAllAreSkipped) {
    std::ofstream(dir / "out" / "a.txt") << "old";
    TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QPath("data.lzh"));
    form.ArcTreeView1->SelectPath("Root/");
    SelectRow(*form.ArcListView1, "a.txt");
    ArchiverDouble fresh("UNLHA32.DLL");
    // Choice 1 is skip. The only selected member drops out, and an empty selection left at this
    // point must not be taken for "extract everything".
    answers = {1};
    form.ExtractSelected(Path("out"));
    EXPECT_FALSE(fresh.Called("Command"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text.toStdString(),
              "何も展開しませんでした。\n既にある 1 個のファイルはスキップしました。");
}

TEST_F(FormsTest, ACancelledExtractionSaysHowFarItGotAndAFailureKeepsTheAccountInTheDetails) {
    TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QPath("data.lzh"));
    form.ArcListView1->clearSelection();
    // Scripts the progress messages that the library sends while it works. The form counts members
    // from these, as the double extracts nothing.
    for (const char* name : {"a.txt", "docs/readme.txt", "docs/sub/b.txt"})
        dbl->AddProgress(ARCEXTRACT_INPROCESS, name, Out() + name);
    dbl->SetResult("Command", kErrUserCancel);
    int asked = 0;
    // The form asks this as progress comes in. The second call says yes, while the second member
    // is under way, so only the first counts as finished and the notice says 1.
    form.ExtractionCancelled = [&] { return ++asked == 2; };  // the user cancels during the second member
    form.ExtractSelected(Path("out"));
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, TNoticeKind::Information);
    EXPECT_EQ(notices[0].text.toStdString(),
              "展開を取り消しました。\n取り消すまでに 1 個のメンバーを展開しました。");

    notices.clear();
    form.ExtractionCancelled = [] { return false; };
    // The progress script is still in place and nobody cancels now, so all 3 members are counted
    // before the command returns the error.
    dbl->SetResult("Command", kErrHeaderBroken);
    // The long tail shows that the details carry the library's output whole, while the notice
    // itself stays short.
    const std::string account = "damaged: docs/sub/b.txt\n" + std::string(3000, 'x');
    dbl->SetOutputText(account);
    form.ExtractSelected(Path("out"));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, TNoticeKind::Warning);
    EXPECT_EQ(notices[0].text.toStdString(),
              "展開中に問題がありました: 書庫が壊れている (0x8017)。\n3 "
              "個のメンバーまで処理しました。\n詳しくは「詳細」をご覧ください。");
    EXPECT_EQ(notices[0].details.toStdString(), account);
}

TEST(ExtractionTargetTest, NamesTheFileAMemberBecomesOrNothing) {
    // "." and empty parts are dropped from a member's name. An empty target means that the member
    // becomes no file below the folder: a folder entry, an absolute path, a name holding "..", or
    // no name.
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "/out/a.txt"},
        {"d/./e//f.txt", "/out/d/e/f.txt"},
        {"d/", ""},
        {"/etc/passwd", ""},
        {"d/../../x", ""},
        {"", ""},
    };
    for (const auto& [member, target] : cases) EXPECT_EQ(ExtractionTarget("/out/", member), target) << member;
    // The folder may come with or without its trailing slash; the result has just one either way.
    EXPECT_EQ(ExtractionTarget("/out", "a.txt"), "/out/a.txt");
}

// The desktop's opener, played by scripts on PATH: its exit code says whether anything opened the file.
TEST(DesktopOpenerTest, TheOpenersExitCodeTellsWhetherTheFileWasOpened) {
    const fs::path bin = fs::temp_directory_path() / ("arcview-opener-" + std::to_string(getpid()));
    // Copied into a string at once, because the pointer from getenv may no longer be valid after
    // setenv.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> scripts;  // name, body
        bool opened;
    };
    // In the second case gio would succeed, yet the answer is no: gio is used only where xdg-open
    // is missing, not when xdg-open fails. The gio script of the third case also checks that its
    // first argument is "open" and exits with 9 otherwise.
    const Case cases[] = {
        {"xdg-open opens", {{"xdg-open", "exit 0"}}, true},
        {"xdg-open finds no application", {{"xdg-open", "exit 3"}, {"gio", "exit 0"}}, false},
        {"only gio, which opens", {{"gio", "[ \"$1\" = open ] && exit 0; exit 9"}}, true},
        {"only gio, which finds none", {{"gio", "exit 1"}}, false},
        {"no opener at all", {}, false},
    };
    for (const Case& c : cases) {
        // Removes the scripts of the case before, which would otherwise still be found on PATH.
        fs::remove_all(bin);
        fs::create_directories(bin);
        for (const auto& [name, body] : c.scripts) {
            std::ofstream(bin / name) << "#!/bin/sh\n" << body << "\n";
            // A script without the execute bit could not be started as a program.
            fs::permissions(bin / name, fs::perms::owner_all);
        }
        // PATH holds nothing but this folder, so the openers installed on the machine cannot
        // answer instead of the scripts.
        setenv("PATH", bin.c_str(), 1);
        // Empty until the callback runs, which keeps "no answer yet" apart from "answered: not
        // opened".
        std::optional<bool> answer;
        OpenWithAssociatedProgram({}, "/nowhere/file.xyz", [&](bool opened) { answer = opened; });
        // The answer comes through the event loop once the opener has ended, so the test waits up
        // to 20 seconds. EXPECT and not ASSERT: a timeout must still reach the line that restores
        // PATH.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) << c.what;
        setenv("PATH", oldPath.c_str(), 1);
        EXPECT_EQ(answer, std::optional<bool>(c.opened)) << c.what;
    }
    fs::remove_all(bin);
}
