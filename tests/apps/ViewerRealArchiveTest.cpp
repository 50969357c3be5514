// Arcroam and Arcpeek over our real UNLHA32.DLL and real LZH archives, offscreen.
#include <arckit/core/ArchiveFile.h>
#include <arckit/platform/DynamicLibrary.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "ArcApplication.h"
#include "ArcpeekUnit.h"
#include "Corpus.h"
#include "MemberOpener.h"
#include "ScopedEnvironment.h"
#include "Unit1.h"
#include "UserDialogs.h"

using namespace arckit;
using namespace arckit::apps;

namespace {

namespace fs = std::filesystem;

// Sorted so that tests compare which rows are there and not the order the list shows them in. The
// sort goes by UTF-8 bytes, so expected lists must be written that way too: "一覧表.txt" (E4...)
// comes before "漢字.txt" (E6...).
std::vector<std::string> Captions(const TCustomArcListView& list) {
    std::vector<std::string> captions;
    for (int i = 0; i < list.RowCount(); ++i) captions.push_back(list.Row(i).caption);
    std::sort(captions.begin(), captions.end());
    return captions;
}

// Makes the first row with this caption current, which the double-click handlers then act on.
// FAIL() returns from this helper alone: the calling test runs on after a missing row, so its next
// checks may fail as a consequence.
void SelectRow(TCustomArcListView& list, const std::string& caption) {
    for (int i = 0; i < list.RowCount(); ++i)
        if (list.Row(i).caption == caption) return list.setCurrentIndex(list.model()->index(i, 0));
    FAIL() << "no row " << caption;
}

QString Corpus(const char* name) { return QString::fromStdString(testsupport::CorpusFile(name)); }

// Replaces every dialog and the launching of members with recorders, so the forms run unattended.
// Tests script the user through answers, then read errors, notices, questions and opened to see
// what the program said and did.
class RealArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        // The reporter is shared by the whole application and the lambda holds this fixture, so
        // TearDown has to take it out again before the object goes away.
        TArcApplication::SetErrorReporter([this](const QString& m) { errors.push_back(m.toStdString()); });
        hooks.dialogs.noticeShower = [this](const TNotice& n) { notices.push_back(n.text.toStdString()); };
        // Scripted answers are used up front first. A question nobody planned for gets the
        // dialog's own cancel choice instead of waiting for a user, and it still counts in
        // questions, so a test can notice it.
        hooks.dialogs.questionAsker = [this](const TQuestion& q) {
            ++questions;
            if (answers.empty()) return q.cancelChoice;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        // No program is started: the path is noted and success is reported at once through done.
        // The extracted file is left on disk for the test to inspect and remove.
        hooks.memberOpener = [this](const std::string& path, const TOpenResultProc& done) {
            opened.push_back(path);
            done(true);
        };
        // The process id keeps test processes running side by side out of each other's files.
        // Tests within one process share the path, so each relies on the remove_all of the one
        // before to start empty.
        scratch = fs::temp_directory_path() / ("arcroam-test-" + std::to_string(getpid()));
        fs::create_directories(scratch);
    }
    void TearDown() override {
        TArcApplication::SetErrorReporter(nullptr);
        fs::remove_all(scratch);
    }
    // An LZH archive packed by our DLL from two files: one.txt written 1975-06-01 12:34:57 UTC (before
    // DOS dates begin), two.txt 2021-03-04 05:06:07 UTC (an odd second).
    fs::path PackTwoFiles() {
        const fs::path source = scratch / "source";
        fs::create_directories(source);
        // DOS times count in steps of two seconds from 1980, so neither of these odd seconds fits
        // such a field, and 1975 lies before its range.
        const std::pair<const char*, time_t> files[] = {{"one.txt", 170858097}, {"two.txt", 1614834367}};
        for (const auto& [name, time] : files) {
            // The temporary stream is closed at the end of this statement, before utimes runs. A
            // stream still open could flush later and put the current time back on the file.
            std::ofstream(source / name) << name << " content\n";
            const timeval times[2] = {{time, 0}, {time, 0}};
            utimes((source / name).c_str(), times);
        }
        const fs::path archivePath = scratch / "two.lzh";
        TArchiveFile archive(nullptr);
        archive.SetFileName(archivePath.string());
        archive.Options()->jso = 1;
        // The base folder ends in a slash and the members are named relative to it. Their order
        // matters: the truncation and cancel tests count on one.txt coming before two.txt. EXPECT
        // is used because ASSERT cannot return from a function with a result.
        EXPECT_EQ(archive.Pack(nullptr, nullptr, source.string() + "/", {"one.txt", "two.txt"}), 0)
            << archive.OutputText();
        return archivePath;
    }
    std::string Slurp(const fs::path& path) {
        std::ifstream in(path);
        // Stream buffer iterators keep whitespace and the final newline. A file that can't be
        // opened gives an empty string, so a missing file shows up as a content mismatch.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TWindowHooks hooks;  // what the forms are made with
    std::vector<std::string> errors;
    std::vector<std::string> notices;
    int questions = 0;
    std::vector<int> answers;
    std::vector<std::string> opened;
    fs::path scratch;
};

}  // namespace

TEST_F(RealArchiveTest, ArcroamShowsShiftJisNamesAndOpensAMember) {
    SKIP_WITHOUT_CORPUS();
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(Corpus("test_read_format_lha_filename_cp932.lzh"));
    EXPECT_EQ(form.LabeledEdit1->text(), "test_read_format_lha_filename_cp932.lzh/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::vector<std::string>{"漢字.txt", "表.txt"}));

    form.ArcTreeView1->SelectPath("Root/");
    SelectRow(*form.ArcListView1, "漢字.txt");
    form.ArcListView1DblClick();
    // Stops here on failure, since opened[0] is read next. The member may fail to open without any
    // error being reported, hence the check before errors[0] goes into the message.
    ASSERT_EQ(opened.size(), 1u) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(opened[0], PrivateTempFolder() + "漢字.txt");
    struct stat st {};
    ASSERT_EQ(stat(opened[0].c_str(), &st), 0);
    // 0111 covers the execute bits of owner, group and others: an extracted member must carry none
    // of them.
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(st.st_size, 8);
    // The member was written to the private temp folder, and TearDown clears nothing but scratch.
    fs::remove(opened[0]);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RealArchiveTest, ArcroamExtractsTheWholeArchiveWithProgress) {
    SKIP_WITHOUT_CORPUS();
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(Corpus("test_read_format_lha_header2.lzh"));
    form.ArcTreeView1->SelectPath("Root/");
    // With no row selected, extraction is expected to take the whole archive, folders included,
    // and not to do nothing.
    form.ArcListView1->clearSelection();
    form.ExtractSelected(scratch.string());
    // The streamed message is evaluated only when the check fails, and then errors has a first
    // element, so errors[0] needs no guard of its own.
    EXPECT_TRUE(errors.empty()) << errors[0];
    EXPECT_EQ(fs::file_size(scratch / "file1"), 60u);
    EXPECT_TRUE(fs::is_directory(scratch / "dir2"));
}

TEST_F(RealArchiveTest, ArcpeekListsFoldersOfARealArchive) {
    SKIP_WITHOUT_CORPUS();
    ArcpeekUnit::TForm1 form(nullptr, hooks.dialogs);
    // Stands in for the file dialog, which would otherwise block the click on Button1 while it
    // waits for a user.
    form.OpenDialog1.Execute = [](QWidget*, const QString&) {
        return Corpus("test_read_format_lha_filename_utf16.lzh");
    };
    form.Button1->click();
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::vector<std::string>{"ÜÖÄüöä", "äöüÄÖÜ.txt", "テスト"}));
    SelectRow(*form.ArcListView1, "テスト");
    // On a folder row a double click moves the tree into that folder; no member is opened.
    form.ArcListView1DblClick();
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/テスト/");
    EXPECT_FALSE(form.ArcListView1->RowCount() == 0);
    EXPECT_TRUE(errors.empty());
}

// An archive dropped from a file manager on any part of Arcpeek's window opens; a drop that is no
// single local file is refused and leaves the open archive as it is.
TEST_F(RealArchiveTest, ArcpeekOpensAnArchiveDroppedOnItsWindow) {
    const fs::path archive = PackTwoFiles();
    ArcpeekUnit::TForm1 form(nullptr, hooks.dialogs);
    // The window has to be shown for its layout to give the viewports their sizes, since drops are
    // aimed at the middle of the target.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Plays a drag as Qt delivers it: the enter event comes first, and a target that refuses it
    // gets no drop event. The result is true only if both were accepted. sendEvent returns after
    // handling, so data can live on the stack for both events.
    const auto drop = [&](QWidget* target, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    };
    EXPECT_TRUE(
        drop(form.ArcListView1->viewport(), {QUrl::fromLocalFile(QString::fromStdString(archive.string()))}));
    EXPECT_EQ(form.ArcListView1->ArcFileName(), archive.string());
    EXPECT_EQ(form.ArcTreeView1->GetSelectedPath(), "Root/");
    EXPECT_EQ(Captions(*form.ArcListView1), (std::vector<std::string>{"one.txt", "two.txt"}));

    // This source file and the scratch folder both exist, so the refusals below can't come from a
    // missing path.
    const QUrl other = QUrl::fromLocalFile(QString::fromStdString((scratch / "source/one.txt").string()));
    const QList<QUrl> refused[] = {
        {other, other},                                                   // two files
        {QUrl::fromLocalFile(QString::fromStdString(scratch.string()))},  // a folder
        {QUrl("https://example.org/a.lzh")},                              // not a local file
    };
    for (const QList<QUrl>& urls : refused) EXPECT_FALSE(drop(form.ArcTreeView1->viewport(), urls));
    EXPECT_EQ(form.ArcListView1->ArcFileName(), archive.string());
    // The form as it always was.
    EXPECT_EQ(form.windowTitle(), "Form1");
    EXPECT_TRUE(errors.empty()) << errors[0];
}

// ZIP goes through its own driver and UNZIP32.DLL: names stored in CP932 without the UTF-8 flag come
// out as the user wrote them, in both programs, and Arcroam opens and extracts them.
TEST_F(RealArchiveTest, ZipArchivesWithShiftJisNamesWorkInBothViewers) {
    SKIP_WITHOUT_CORPUS();
    // In the byte order Captions sorts by, as the same list is compared with both programs' rows.
    const std::vector<std::string> names{"一覧表.txt", "漢字.txt"};
    Unit1::TForm1 roam(nullptr, hooks);
    roam.FileOpen1Accept(Corpus("test_read_format_zip_filename_cp932.zip"));
    ASSERT_TRUE(errors.empty()) << errors[0];
    roam.ArcTreeView1->SelectPath("Root/表だよ/");
    EXPECT_EQ(Captions(*roam.ArcListView1), names);
    SelectRow(*roam.ArcListView1, "漢字.txt");
    roam.ArcListView1DblClick();
    ASSERT_EQ(opened.size(), 1u) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(fs::file_size(opened[0]), 5u);
    fs::remove(opened[0]);

    roam.ArcTreeView1->SelectPath("Root/");
    roam.ArcListView1->clearSelection();
    roam.ExtractSelected(scratch.string());
    EXPECT_TRUE(errors.empty()) << errors[0];
    // Extraction from the root keeps the folder stored in the archive, so the files land under 表だよ
    // and not directly in scratch.
    for (const std::string& name : names) EXPECT_EQ(fs::file_size(scratch / "表だよ" / name), 5u) << name;

    ArcpeekUnit::TForm1 peek(nullptr, hooks.dialogs);
    peek.OpenDialog1.Execute = [](QWidget*, const QString&) {
        return Corpus("test_read_format_zip_filename_cp932.zip");
    };
    peek.Button1->click();
    SelectRow(*peek.ArcListView1, "表だよ");
    peek.ArcListView1DblClick();
    EXPECT_EQ(peek.ArcTreeView1->GetSelectedPath(), "Root/表だよ/");
    EXPECT_EQ(Captions(*peek.ArcListView1), names);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RealArchiveTest, AFileTheDllCannotOpenIsReportedAndTheNextOneOpens) {
    SKIP_WITHOUT_CORPUS();
    const fs::path broken = scratch / "broken.lzh";
    // The length is given because the second byte is zero: without it the string would end after
    // one character. The 14 bytes have "-lh5-" at offset 2, where an LZH header names its method,
    // followed by junk.
    std::ofstream(broken, std::ios::binary) << std::string("\x20\x00-lh5-garbage", 14);
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QString::fromStdString(broken.string()));
    EXPECT_EQ(form.ArcListView1->RowCount(), 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], broken.string() + " を書庫として開けませんでした。");
    // The same form is used again, to show that a failed open leaves it able to open the next
    // archive.
    form.FileOpen1Accept(Corpus("test_read_format_lha_header0.lzh"));
    EXPECT_EQ(form.LabeledEdit1->text(), "test_read_format_lha_header0.lzh/");
    EXPECT_GT(form.ArcListView1->RowCount(), 0);
}

TEST_F(RealArchiveTest, TheListShowsTheExactWriteTimesOfARealArchive) {
    const testsupport::TScopedEnv utc("TZ", "UTC0");  // the DLL's DOS fields and the list agree on the zone
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QString::fromStdString(PackTwoFiles().string()));
    form.ArcTreeView1->SelectPath("Root/");
    ASSERT_EQ(form.ArcListView1->RowCount(), 2);
    // Keyed by caption so that row order doesn't matter. A caption missing from the list yields an
    // empty string below and fails the comparison.
    std::map<std::string, std::string> shown;
    for (int i = 0; i < form.ArcListView1->RowCount(); ++i)
        shown[form.ArcListView1->Row(i).caption] = form.ArcListView1->Row(i).subItems[4];
    EXPECT_EQ(shown["one.txt"], "1975/06/01 12:34:57");
    EXPECT_EQ(shown["two.txt"], "2021/03/04 05:06:07");
    EXPECT_TRUE(errors.empty());
}

TEST_F(RealArchiveTest, ATruncatedArchiveShowsItsFirstMemberAndSaysTheRestIsDamaged) {
    const fs::path archivePath = PackTwoFiles();
    // Cut inside the second member's header.
    fs::resize_file(archivePath, 100);
    ArcpeekUnit::TForm1 form(nullptr, hooks.dialogs);
    form.OpenArchive(QString::fromStdString(archivePath.string()));
    EXPECT_EQ(Captions(*form.ArcListView1), (std::vector<std::string>{"one.txt"}));
    // Damage after a readable member is told as a notice and not as an error: the archive stays
    // open with what could be read, and the 1 in the text is the number of rows shown.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], archivePath.string() +
                              " は壊れています。\n表示している 1 個のメンバーより後は読み取れませんでした: "
                              "書庫が壊れている (0x8017)。");
    EXPECT_TRUE(errors.empty());
}

TEST_F(RealArchiveTest, ExtractingOverExistingFilesDoesWhatTheUserChose) {
    // The values stand for the choices in the order the overwrite question numbers them, 0 to 3,
    // so kOverwriteAll has to keep its place although no answer uses it. A change to the order of
    // the choices must be carried over here.
    enum { kOverwrite, kSkip, kOverwriteAll, kSkipAll };
    const fs::path out = scratch / "out";
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QString::fromStdString(PackTwoFiles().string()));
    form.ArcListView1->clearSelection();
    // The out folder doesn't exist yet; the extraction creates it. With nothing to overwrite, no
    // question may come up.
    form.ExtractSelected(out.string());
    ASSERT_EQ(Slurp(out / "one.txt"), "one.txt content\n");
    EXPECT_EQ(questions, 0);

    // The files are newer than the members: without the user's word the DLL would keep them.
    std::ofstream(out / "one.txt") << "mine 1";
    std::ofstream(out / "two.txt") << "mine 2";
    notices.clear();
    // One answer for two existing files. If the choice didn't carry over to two.txt, a second
    // question would be asked and questions would be 2.
    answers = {kSkipAll};
    form.ExtractSelected(out.string());
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(Slurp(out / "one.txt"), "mine 1");
    EXPECT_EQ(Slurp(out / "two.txt"), "mine 2");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "何も展開しませんでした。\n既にある 2 個のファイルはスキップしました。");

    notices.clear();
    // One answer per file, in member order: one.txt is overwritten, two.txt is kept. This also
    // shows that the earlier "skip all" ended with its own extraction, or one.txt would still read
    // "mine 1".
    answers = {kOverwrite, kSkip};
    form.ExtractSelected(out.string());
    EXPECT_EQ(Slurp(out / "one.txt"), "one.txt content\n");
    EXPECT_EQ(Slurp(out / "two.txt"), "mine 2");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "1 個のメンバーを " + out.string() +
                              " に展開しました。\n既にあった 1 個のファイルを上書きしました。\n既にある 1 "
                              "個のファイルはスキップしました。");
    EXPECT_TRUE(errors.empty());
}

// The question names both sides' size and time; Rename writes the incoming file under a new name
// beside the one that stays, after refusing a name that is taken.
TEST_F(RealArchiveTest, TheOverwriteQuestionShowsBothSidesAndRenameKeepsBoth) {
    // Same numbering of choices as in the test above, with Rename as number 4.
    enum { kSkip = 1, kRename = 4 };
    const fs::path out = scratch / "out";
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QString::fromStdString(PackTwoFiles().string()));
    form.ArcListView1->clearSelection();
    form.ExtractSelected(out.string());
    std::ofstream(out / "one.txt") << "mine 1";
    std::ofstream(out / "two.txt") << "mine 2";
    // Local time, like the formatting in the checks below, so the test holds in any time zone
    // without setting TZ.
    const QDateTime mine(QDate(2020, 1, 2), QTime(3, 4, 5));
    const timeval times[2] = {{time_t(mine.toSecsSinceEpoch()), 0}, {time_t(mine.toSecsSinceEpoch()), 0}};
    utimes((out / "one.txt").c_str(), times);

    std::vector<QString> asked;
    // The form already exists, so its asker is swapped in place. This one also keeps the text of
    // each question, but it doesn't count in questions.
    form.ChangeHooks([&](TWindowHooks& h) {
        h.dialogs.questionAsker = [&](const TQuestion& q) {
            asked.push_back(q.text);
            if (answers.empty()) return q.cancelChoice;
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
    });
    std::vector<QString> suggested;
    std::vector<QString> names = {"two.txt", ""};  // "" takes the suggestion
    form.AskIncomingName = [&](QWidget*, const QString& suggestion) {
        suggested.push_back(suggestion);
        const QString name = names.front().isEmpty() ? suggestion : names.front();
        names.erase(names.begin());
        return name;
    };
    // The first Rename gets "two.txt", which is taken, so a notice appears and the question for
    // one.txt comes again. The second Rename takes the suggestion "one (2).txt". Skip then answers
    // for two.txt. That makes three questions and two requests for a name.
    answers = {kRename, kRename, kSkip};
    notices.clear();
    form.ExtractSelected(out.string());

    ASSERT_EQ(asked.size(), 3u);
    const QString pattern = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    const QString first = asked[0];
    EXPECT_TRUE(first.contains(QString::fromStdString((out / "one.txt").string()))) << first.toStdString();
    // "mine 1" is 6 bytes and the member "one.txt content\n" is 16. Both sizes go through the
    // locale's own formatting, so the check doesn't depend on the machine's language.
    EXPECT_TRUE(first.contains(QLocale().formattedDataSize(6)) && first.contains(mine.toString(pattern)))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QLocale().formattedDataSize(16)) &&
                first.contains(QDateTime::fromSecsSinceEpoch(170858097).toString(pattern)))
        << first.toStdString();
    EXPECT_EQ(suggested, (std::vector<QString>{"one (2).txt", "one (2).txt"}));
    ASSERT_GE(notices.size(), 1u);
    EXPECT_NE(notices[0].find("two.txt"), std::string::npos) << notices[0];  // the name that was taken

    EXPECT_EQ(Slurp(out / "one.txt"), "mine 1");
    EXPECT_EQ(Slurp(out / "one (2).txt"), "one.txt content\n");
    EXPECT_EQ(Slurp(out / "two.txt"), "mine 2");
    // The last notice is the summary, the first was the refused name. The refused attempt counts
    // neither as renamed nor as skipped.
    EXPECT_EQ(notices.back(),
              "1 個のファイルを別の名前で展開しました。\n既にある 1 個のファイルはスキップしました。");
    EXPECT_TRUE(errors.empty()) << errors[0];
}

TEST_F(RealArchiveTest, CancellingARealExtractionCountsWhatWasWritten) {
    const fs::path out = scratch / "out";
    Unit1::TForm1 form(nullptr, hooks);
    form.FileOpen1Accept(QString::fromStdString(PackTwoFiles().string()));
    form.ArcListView1->clearSelection();
    int asked = 0;
    // Messages: the start, one.txt, two.txt: the user cancels when two.txt comes up.
    form.ExtractionCancelled = [&] { return ++asked == 3; };
    form.ExtractSelected(out.string());
    EXPECT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "展開を取り消しました。\n取り消すまでに 1 個のメンバーを展開しました。");
    // Cancelling keeps what was already written; only the member that was due next is left out.
    EXPECT_TRUE(fs::exists(out / "one.txt"));
    EXPECT_FALSE(fs::exists(out / "two.txt"));
}
