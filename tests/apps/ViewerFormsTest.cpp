// The two programs' forms, offscreen, over the scripted "UNLHA32.DLL".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "ArcApplication.h"
#include "ArcpeekUnit.h"
#include "ArchiverDoubleControl.h"
#include "DynamicLibrary.h"
#include "MemberOpener.h"
#include "Unit1.h"

namespace peek {
using Form = ArcpeekUnit::TForm1;
}
using Unit1::TForm1;

namespace {

std::vector<std::string> Captions(const TCustomArcListView& list) {
    std::vector<std::string> captions;
    for (int i = 0; i < list.RowCount(); ++i) captions.push_back(list.Row(i).caption);
    std::sort(captions.begin(), captions.end());
    return captions;
}

int TopLevelCount(const QTreeWidget& tree) { return tree.topLevelItemCount(); }

class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbl = std::make_unique<ScopedArchiverDouble>("lha", "UNLHA32.DLL");
        for (const char* name : {"a.txt", "docs/readme.txt", "docs/sub/b.txt", "run.sh", "we\\ird.txt"})
            dbl->AddMember(ArchiverDouble::Member(name));
        errors.clear();
        TArcApplication::SetErrorReporter([this](const QString& m) { errors.push_back(m.toStdString()); });
        opened.clear();
        SetMemberOpener([this](const std::string& path) { opened.push_back(path); });
    }
    void TearDown() override {
        dbl.reset();
        TArcApplication::SetErrorReporter(nullptr);
        SetMemberOpener(nullptr);
    }
    std::unique_ptr<ScopedArchiverDouble> dbl;
    std::vector<std::string> errors;
    std::vector<std::string> opened;
};

int RowOf(const TCustomArcListView& list, const std::string& caption) {
    for (int i = 0; i < list.RowCount(); ++i)
        if (list.Row(i).caption == caption) return i;
    return -1;
}

void SelectRow(TCustomArcListView& list, const std::string& caption) {
    const int row = RowOf(list, caption);
    ASSERT_GE(row, 0) << caption;
    list.setCurrentIndex(list.model()->index(row, 0));
}

}  // namespace

// ---- Arcpeek ----

TEST_F(FormsTest, ArcpeekOpensAnArchiveAtTheRootLevel) {
    peek::Form form;
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_EQ(form.Button1->text(), "btnFile");
    QString filterSeen;
    form.OpenDialog1.Execute = [&](QWidget*, const QString& filter) {
        filterSeen = filter;
        return QString("/data/a.lzh");
    };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(filterSeen, "圧縮ファイル|*.lzh;*.zip");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::vector<std::string>{"a.txt", "docs", "run.sh", "we\\ird.txt"}));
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
    peek::Form form;
    form.OpenDialog1.Execute = [](QWidget*, const QString&) { return QString(); };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(TopLevelCount(*form.ArcTreeView1), 0);
    EXPECT_FALSE(dbl->Called("OpenArchive"));
}

TEST_F(FormsTest, ArcpeekShowsALoadingErrorAndGoesOn) {
    peek::Form form;
    form.OpenDialog1.Execute = [](QWidget*, const QString&) { return QString("/data/x.gca"); };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "書庫の形式を特定できませんでした。");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Still usable.
    form.OpenDialog1.Execute = [](QWidget*, const QString&) { return QString("/data/a.lzh"); };
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/");
}

// ---- Arcroam ----

TEST_F(FormsTest, ArcroamOpenSelectsTheArchiveNodeAndFillsThePathBox) {
    TForm1 form;
    EXPECT_EQ(form.FileOpen1->text(), "開く(&O)...");
    EXPECT_EQ(form.FileOpen1->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_O)));
    EXPECT_EQ(form.FileExit1->text(), "終了(&X)");
    EXPECT_EQ(form.File1->title(), "ファイル(&F)");
    form.FileOpen1Accept("/tmp/data.lzh");
    EXPECT_EQ(form.LabeledEdit1->text(), "data.lzh/");
    EXPECT_EQ(form.ArcListView1->RowCount(), 5);  // every file of the archive
}

TEST_F(FormsTest, ArcroamPathBoxEnterAndLeave) {
    TForm1 form;
    form.show();
    form.FileOpen1Accept("/tmp/data.lzh");
    form.LabeledEdit1->setFocus();
    form.LabeledEdit1->setText("Root/");
    QTest::keyClick(form.LabeledEdit1, Qt::Key_Return);
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::vector<std::string>{"a.txt", "docs", "run.sh", "we\\ird.txt"}));
    // A path that names nothing empties the list and the box.
    form.LabeledEdit1->setText("Root/nothing/");
    QTest::keyClick(form.LabeledEdit1, Qt::Key_Enter);
    EXPECT_EQ(form.ArcListView1->RowCount(), 0);
    EXPECT_EQ(form.LabeledEdit1->text(), "");
    // Leaving the box does what Enter does.
    form.LabeledEdit1->setText("Root/docs/");
    form.LabeledEdit1Exit();
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/docs/");
    EXPECT_EQ(form.LabeledEdit1->text(), "Root/docs/");
}

TEST_F(FormsTest, ArcroamCheckBoxesSwitchTheDisplayOptions) {
    TForm1 form;
    form.FileOpen1Accept("/tmp/data.lzh");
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
    form.CheckBox3->setChecked(false);
    EXPECT_EQ(RowOf(*form.ArcListView1, "docs"), -1);
    form.CheckBox3->setChecked(true);
    EXPECT_NE(RowOf(*form.ArcListView1, "docs"), -1);
}

TEST_F(FormsTest, ArcroamOpensAMemberFromTheUsersOwnFolder) {
    TForm1 form;
    form.FileOpen1Accept("/tmp/data.lzh");
    form.ArcTreeView1->SelectPath("Root/docs/");
    const std::string folder = PrivateTempFolder();
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    dbl->SetWriteOnCommand(folder + "readme.txt", "hello");
    SelectRow(*form.ArcListView1, "readme.txt");
    form.ArcListView1DblClick();
    // The progress window is registered for extra streams, hence -n1.
    EXPECT_TRUE(dbl->Called("Command(x -+ -n1 -x0 -jse1 -jso1  \"/tmp/data.lzh\" \"" + folder + "\" \"docs/readme.txt\" ,8192,"))
        << dbl->CallLog();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], folder + "readme.txt");
    // A second double-click replaces the first copy.
    form.ArcListView1DblClick();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(errors.empty());
    std::filesystem::remove(folder + "readme.txt");
}

TEST_F(FormsTest, ArcroamNeverOpensProgramsOrOddCaptions) {
    TForm1 form;
    form.FileOpen1Accept("/tmp/data.lzh");
    form.ArcTreeView1->SelectPath("Root/");
    const std::string folder = PrivateTempFolder();
    dbl->SetWriteOnCommand(folder + "run.sh", "#!/bin/sh\necho hi\n");
    SelectRow(*form.ArcListView1, "run.sh");
    form.ArcListView1DblClick();
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("開きません"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((folder + "run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    std::filesystem::remove(folder + "run.sh");

    // A caption holding "\" is neither extracted nor opened.
    ArchiverDouble fresh("UNLHA32.DLL");
    SelectRow(*form.ArcListView1, "we\\ird.txt");
    form.ArcListView1DblClick();
    EXPECT_FALSE(fresh.Called("Command"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(FormsTest, ArcroamLoadingErrorGoesToAMessageBox) {
    TForm1 form;
    form.show();
    form.ChooseArchive = [](QWidget*) { return QString("/data/x.gca"); };
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);  // the shortcut, through the event loop
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "書庫の形式を特定できませんでした。");
    form.FileOpen1Accept("/tmp/data.lzh");
    EXPECT_EQ(form.LabeledEdit1->text(), "data.lzh/");
}

TEST_F(FormsTest, ArcroamExtractsTheSelectionOrEverything) {
    TForm1 form;
    form.FileOpen1Accept("/tmp/data.lzh");
    form.ArcTreeView1->SelectPath("Root/");
    form.ArcListView1->clearSelection();
    form.ExtractSelected("/out");
    EXPECT_TRUE(dbl->Called("Command(x -+ -n1 -jse1 -jso1  \"/tmp/data.lzh\" \"/out/\" ,")) << dbl->CallLog();
    ArchiverDouble again("UNLHA32.DLL");
    SelectRow(*form.ArcListView1, "docs");
    form.ExtractSelected("/out");
    EXPECT_TRUE(again.Called("Command(x -+ -n1 -jse1 -jso1  \"/tmp/data.lzh\" \"/out/\" \"docs/readme.txt\" \"docs/sub/b.txt\" ,"))
        << again.CallLog();
}
