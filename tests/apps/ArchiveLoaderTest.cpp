// Loading an archive on a worker thread in both programs, offscreen: the window goes on handling
// events, Cancel ends the load, a second open cancels the first. The reader on the worker is the
// real one behind a gate the test controls, so that what happens during a load does not depend on
// how fast the machine reads.
#include <arckit/controls/MemberReader.h>
#include <arckit/platform/Exceptions.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "ArcApplication.h"
#include "ArchiveLoader.h"
#include "ArchiverDoubleControl.h"
#include "ArcpeekUnit.h"
#include "Unit1.h"
#include "UserDialogs.h"

using namespace arckit;
using namespace arckit::apps;

namespace {

namespace fs = std::filesystem;

// A bound on every wait, so that a load that never lets the test in fails instead of hanging.
constexpr auto kNeverThisLong = std::chrono::seconds(60);

int ReadForReal(const std::string& fileName, std::vector<TArcMemberInfo>& members, std::stop_token stop,
                std::atomic<size_t>& read) {
    TMemberReadControl control;
    control.stop = std::move(stop);
    control.read = &read;
    return ReadArchiveMembers(nullptr, 0, fileName, members, control);
}

// Held shut until the window thread opens it, or the load is stopped.
class Gate {
public:
    // False when the load was stopped first.
    bool Wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, stop, kNeverThisLong, [this] { return open_; });
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
};

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

class ArchiveLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbl = std::make_unique<ScopedArchiverDouble>("lha", "UNLHA32.DLL");
        for (const char* name : {"a.txt", "docs/readme.txt", "docs/sub/b.txt"})
            dbl->AddMember(ArchiverDouble::Member(name));
        dir = fs::temp_directory_path() / ("arcview-loader-" + std::to_string(getpid()));
        fs::create_directories(dir);
        for (const char* name : {"data.lzh", "other.lzh"}) std::ofstream(dir / name) << "x";
        TArcApplication::SetErrorReporter([this](const QString& m) { errors.push_back(m.toStdString()); });
        hooks.dialogs.noticeShower = [this](const TNotice& n) { notices.push_back(n.text.toStdString()); };
        form = std::make_unique<Unit1::TForm1>(nullptr, hooks);
        form->show();
    }
    void TearDown() override {
        form.reset();
        dbl.reset();
        TArcApplication::SetErrorReporter(nullptr);
        fs::remove_all(dir);
    }
    QString Path(const char* name) const { return QString::fromStdString((dir / name).string()); }
    TArchiveLoader& Loader() { return TArchiveLoader::Of(form.get()); }
    // Every archive the DLL opened was closed again.
    void ExpectNoArchiveLeftOpen() const {
        const std::string log = dbl->CallLog();
        EXPECT_EQ(Count(log, "OpenArchive("), Count(log, "CloseArchive(")) << log;
    }

    std::unique_ptr<ScopedArchiverDouble> dbl;
    fs::path dir;
    TWindowHooks hooks;  // the forms' notices come into notices
    std::unique_ptr<Unit1::TForm1> form;
    std::vector<std::string> errors, notices;
};

TEST_F(ArchiveLoaderTest, TheWindowHandlesEventsWhileTheArchiveLoads) {
    Gate gate;
    Loader().SetReader([&](const std::string& name, std::vector<TArcMemberInfo>& members,
                           std::stop_token stop, std::atomic<size_t>& read) {
        EXPECT_TRUE(gate.Wait(stop));
        return ReadForReal(name, members, std::move(stop), read);
    });
    // Only an event handled on the window thread during the load lets the load go on.
    bool handledDuringLoad = false;
    QTimer::singleShot(0, form.get(), [&] {
        handledDuringLoad = Loader().Loading();
        gate.Open();
    });
    form->FileOpen1Accept(Path("data.lzh"));
    EXPECT_TRUE(handledDuringLoad);
    EXPECT_FALSE(Loader().Loading());
    EXPECT_EQ(form->ArcListView1->Members().size(), 3u);
    EXPECT_EQ(form->ArcTreeView1->GetSelectedPath(), "data.lzh/");
    EXPECT_TRUE(errors.empty());
    ExpectNoArchiveLeftOpen();
}

TEST_F(ArchiveLoaderTest, CancelEndsTheLoadAndLeavesTheWindowEmptyAndUsable) {
    form->FileOpen1Accept(Path("other.lzh"));
    ASSERT_EQ(form->ArcListView1->Members().size(), 3u);
    bool stopped = false;
    Loader().SetReader([&](const std::string& name, std::vector<TArcMemberInfo>& members,
                           std::stop_token stop, std::atomic<size_t>& read) {
        Gate never;
        stopped = !never.Wait(stop);
        // The real reading, already stopped: it opens, stops before a record and closes.
        return ReadForReal(name, members, std::move(stop), read);
    });
    std::vector<std::pair<std::string, bool>> opened;
    QObject::connect(form.get(), &Unit1::TForm1::ArchiveOpened, form.get(),
                     [&](const QString& name, bool ok) { opened.emplace_back(name.toStdString(), ok); });
    QTimer::singleShot(0, form.get(), [&] {
        auto* cancel = form->findChild<QPushButton*>(QStringLiteral("archiveLoadCancel"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->isVisible());
        cancel->click();
    });
    form->FileOpen1Accept(Path("data.lzh"));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(form->ArcTreeView1->topLevelItemCount(), 0);
    EXPECT_EQ(form->ArcListView1->RowCount(), 0);
    EXPECT_TRUE(form->ArcListView1->Members().empty());
    EXPECT_EQ(form->ArcTreeView1->ArcFileName(), "");
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("archiveLoadCancel"))->isVisible());
    // Nothing to tell: the user cancelled.
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{Path("data.lzh").toStdString(), false}}));
    ExpectNoArchiveLeftOpen();

    // The window is usable: the next open shows the archive.
    Loader().SetReader(ReadForReal);
    form->FileOpen1Accept(Path("data.lzh"));
    EXPECT_EQ(form->ArcListView1->Members().size(), 3u);
    EXPECT_EQ(form->ArcTreeView1->ArcFileName(), Path("data.lzh").toStdString());
}

TEST_F(ArchiveLoaderTest, ASecondOpenCancelsTheFirst) {
    int reads = 0;
    bool firstStopped = false;
    Loader().SetReader([&](const std::string& name, std::vector<TArcMemberInfo>& members,
                           std::stop_token stop, std::atomic<size_t>& read) {
        if (reads++ == 0) {
            Gate never;  // the first load can only end by being cancelled
            firstStopped = !never.Wait(stop);
        }
        return ReadForReal(name, members, std::move(stop), read);
    });
    std::vector<std::pair<std::string, bool>> opened;
    QObject::connect(form.get(), &Unit1::TForm1::ArchiveOpened, form.get(),
                     [&](const QString& name, bool ok) { opened.emplace_back(name.toStdString(), ok); });
    QTimer::singleShot(0, form.get(), [&] { form->FileOpen1Accept(Path("other.lzh")); });
    form->FileOpen1Accept(Path("data.lzh"));
    EXPECT_TRUE(firstStopped);
    EXPECT_EQ(reads, 2);
    // The second archive is shown; the first one's end changed nothing after it.
    EXPECT_EQ(form->ArcTreeView1->ArcFileName(), Path("other.lzh").toStdString());
    EXPECT_EQ(form->ArcListView1->Members().size(), 3u);
    EXPECT_EQ(form->ArcTreeView1->GetSelectedPath(), "other.lzh/");
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, bool>>{{Path("other.lzh").toStdString(), true},
                                                                 {Path("data.lzh").toStdString(), false}}));
    EXPECT_TRUE(errors.empty());
    ExpectNoArchiveLeftOpen();
}

// Arcpeek loads through the same loader; an error of the component raised on the worker is raised
// on the window thread as before, with the views left empty.
TEST_F(ArchiveLoaderTest, ArcpeekLoadsOnTheWorkerAndComponentErrorsPassToTheWindow) {
    ArcpeekUnit::TForm1 peek(nullptr, hooks.dialogs);
    peek.show();
    peek.OpenArchive(Path("data.lzh"));
    EXPECT_EQ(peek.ArcListView1->Members().size(), 3u);
    EXPECT_EQ(peek.ArcTreeView1->GetSelectedPath(), "Root/");
    ASSERT_NE(peek.findChild<TArchiveLoader*>(QStringLiteral("archiveLoader")), nullptr);

    TArchiveLoader::Of(&peek).SetReader(
        [](const std::string&, std::vector<TArcMemberInfo>&, std::stop_token, std::atomic<size_t>&) -> int {
            throw Exception("no reading today");
        });
    try {
        peek.OpenArchive(Path("data.lzh"));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "no reading today");
    }
    EXPECT_EQ(peek.ArcTreeView1->topLevelItemCount(), 0);
    EXPECT_TRUE(peek.ArcListView1->Members().empty());
}

}  // namespace
