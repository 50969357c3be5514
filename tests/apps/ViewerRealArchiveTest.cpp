// Arcroam and Arcpeek over our real UNLHA32.DLL and real LZH archives, offscreen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "ArcApplication.h"
#include "ArcpeekUnit.h"
#include "DynamicLibrary.h"
#include "MemberOpener.h"
#include "Unit1.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Captions(const TCustomArcListView& list) {
    std::vector<std::string> captions;
    for (int i = 0; i < list.RowCount(); ++i) captions.push_back(list.Row(i).caption);
    std::sort(captions.begin(), captions.end());
    return captions;
}

void SelectRow(TCustomArcListView& list, const std::string& caption) {
    for (int i = 0; i < list.RowCount(); ++i)
        if (list.Row(i).caption == caption) return list.setCurrentIndex(list.model()->index(i, 0));
    FAIL() << "no row " << caption;
}

QString Corpus(const char* name) { return QString::fromUtf8(ARCKIT_CORPUS_DIR) + "/" + QString::fromUtf8(name); }

class RealArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        TArcApplication::SetErrorReporter([this](const QString& m) { errors.push_back(m.toStdString()); });
        SetMemberOpener([this](const std::string& path) { opened.push_back(path); });
        scratch = fs::temp_directory_path() / ("arcroam-test-" + std::to_string(getpid()));
        fs::create_directories(scratch);
    }
    void TearDown() override {
        TArcApplication::SetErrorReporter(nullptr);
        SetMemberOpener(nullptr);
        fs::remove_all(scratch);
    }
    std::vector<std::string> errors;
    std::vector<std::string> opened;
    fs::path scratch;
};

}  // namespace

TEST_F(RealArchiveTest, ArcroamShowsShiftJisNamesAndOpensAMember) {
    Unit1::TForm1 form;
    form.FileOpen1Accept(Corpus("test_read_format_lha_filename_cp932.lzh"));
    EXPECT_EQ(form.LabeledEdit1->text(), "test_read_format_lha_filename_cp932.lzh/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::vector<std::string>{"漢字.txt", "表.txt"}));

    form.ArcTreeView1->SelectPath("Root/");
    SelectRow(*form.ArcListView1, "漢字.txt");
    form.ArcListView1DblClick();
    ASSERT_EQ(opened.size(), 1u) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(opened[0], PrivateTempFolder() + "漢字.txt");
    struct stat st {};
    ASSERT_EQ(stat(opened[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(st.st_size, 8);
    fs::remove(opened[0]);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RealArchiveTest, ArcroamExtractsTheWholeArchiveWithProgress) {
    Unit1::TForm1 form;
    form.FileOpen1Accept(Corpus("test_read_format_lha_header2.lzh"));
    form.ArcTreeView1->SelectPath("Root/");
    form.ArcListView1->clearSelection();
    form.ExtractSelected(scratch.string());
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(fs::file_size(scratch / "file1"), 60u);
    EXPECT_TRUE(fs::is_directory(scratch / "dir2"));
}

TEST_F(RealArchiveTest, ArcpeekListsFoldersOfARealArchive) {
    ArcpeekUnit::TForm1 form;
    form.OpenDialog1.Execute = [](QWidget*, const QString&) {
        return Corpus("test_read_format_lha_filename_utf16.lzh");
    };
    form.Button1->click();
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::vector<std::string>{"ÜÖÄüöä", "äöüÄÖÜ.txt", "テスト"}));
    SelectRow(*form.ArcListView1, "テスト");
    form.ArcListView1DblClick();
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/テスト/");
    EXPECT_FALSE(form.ArcListView1->RowCount() == 0);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RealArchiveTest, AFileTheDllCannotOpenIsReportedAndTheNextOneOpens) {
    const fs::path broken = scratch / "broken.lzh";
    std::ofstream(broken, std::ios::binary) << std::string("\x20\x00-lh5-garbage", 14);
    Unit1::TForm1 form;
    form.FileOpen1Accept(QString::fromStdString(broken.string()));
    EXPECT_EQ(form.ArcListView1->RowCount(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], broken.string() + " を書庫として開けませんでした。");
    form.FileOpen1Accept(Corpus("test_read_format_lha_header0.lzh"));
    EXPECT_EQ(form.LabeledEdit1->text(), "test_read_format_lha_header0.lzh/");
    EXPECT_GT(form.ArcListView1->RowCount(), 0);
}
