// Every DLL of ours that writes, failing half way through a change or an extraction: the disk
// fills up (the file-size limit makes every write past it fail, as a full disk does), or the
// process is killed. The archive must stay byte-identical, with no partial archive or member and
// no temporary file left beside it.
#include <arckit/platform/WindowMessages.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FaultKit.h"
#include "ScratchFiles.h"

using namespace arckit;

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

using faultkit::Fill;
using faultkit::Noise;
using faultkit::RunLine;
using faultkit::TResult;
using faultkit::TWriter;

// While it lives, no file this process writes may grow past `limit` bytes: the write that would
// fails (EFBIG), as on a full disk. SIGXFSZ is ignored so that the write fails instead of killing.
class TFullDiskAt {
public:
    explicit TFullDiskAt(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~TFullDiskAt() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    TFullDiskAt(const TFullDiskAt&) = delete;
    TFullDiskAt& operator=(const TFullDiskAt&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_;
};

constexpr size_t kBig = 256 << 10;
constexpr rlim_t kLimit = 64 << 10;

class FaultsTest : public ::testing::TestWithParam<TWriter> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "base");
        WriteFile(dir_ / "base/small.txt", "a small member\n");
        WriteFile(dir_ / "base/big.bin", Noise(kBig, 7));
        archive_ = dir_ / (std::string("a") + GetParam().extension);
    }
    TResult Change(const char* pattern, const std::string& name) {
        return RunLine(GetParam().dll, GetParam().prefix,
                       Fill(pattern, {{'A', archive_}, {'B', dir_ / "base"}, {'N', name}}));
    }
    void MakeArchive(const std::vector<std::string>& names) {
        for (const auto& name : names) ASSERT_EQ(Change(GetParam().addLine, name).code, 0) << name;
    }
    // The archive as it was and nothing beside it but what the test made.
    void ExpectUntouched(const std::string& before, const TResult& r) {
        EXPECT_NE(r.code, 0);
        EXPECT_FALSE(r.text.empty()) << "a failure without a word";
        EXPECT_EQ(ReadFile(archive_), before) << "the archive changed";
        const std::vector<std::string> expected{"a" + std::string(GetParam().extension), "base"};
        EXPECT_EQ(dir_.List(), expected) << "something was left beside the archive";
    }

    TTempDir dir_{"arckit-faults"};
    std::string archive_;
};

TEST_P(FaultsTest, AFullDiskWhileAddingLeavesTheArchiveAsItWas) {
    MakeArchive({"small.txt"});
    const std::string before = ReadFile(archive_);
    TResult r;
    {
        TFullDiskAt full(before.size() + kLimit);
        r = Change(GetParam().addLine, "big.bin");
    }
    ExpectUntouched(before, r);
}

TEST_P(FaultsTest, AFullDiskWhileDeletingLeavesTheArchiveAsItWas) {
    if (!GetParam().deleteLine) GTEST_SKIP() << "the dialect has no delete";
    MakeArchive({"small.txt", "big.bin"});
    const std::string before = ReadFile(archive_);
    TResult r;
    {
        TFullDiskAt full(kLimit);
        r = Change(GetParam().deleteLine, "small.txt");
    }
    ExpectUntouched(before, r);
}

TEST_P(FaultsTest, AFullDiskWhileExtractingLeavesNoPartialMember) {
    MakeArchive({"small.txt", "big.bin"});
    std::filesystem::create_directory(dir_ / "out");
    const std::string line = Fill(GetParam().extractLine, {{'A', archive_}, {'O', dir_ / "out"}});
    TResult r;
    {
        TFullDiskAt full(kLimit);
        r = RunLine(GetParam().readerDll, GetParam().readerPrefix, line);
    }
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out/big.bin")) << "a partial member was left";
    EXPECT_EQ(ReadFile(dir_ / "out/small.txt"), "a small member\n") << "the member that fits";
}

// Answers the progress messages of one DLL's commands with "go on" and counts them; at the k-th
// (k > 0) it writes a byte into `signal` and waits there for good, so that whoever reads the byte
// knows the command is half way and stays there.
class TPauseAt {
public:
    TPauseAt(TArchiverDll& dll, int k, int signal) : dll_(dll), k_(k), signal_(signal) {
        window_ = AllocateHWnd([this](UINT message, WPARAM state, LPARAM) -> LRESULT {
            if (message != message_ || state != ARCEXTRACT_INPROCESS) return 0;
            if (++seen_ == k_) {
                (void)!::write(signal_, "!", 1);
                for (;;) ::pause();
            }
            return 0;
        });
        dll_.SetOwnerWindowEx(window_, nullptr);
    }
    ~TPauseAt() {
        dll_.KillOwnerWindowEx(window_);
        DeallocateHWnd(window_);
    }
    TPauseAt(const TPauseAt&) = delete;
    TPauseAt& operator=(const TPauseAt&) = delete;

    [[nodiscard]] int Seen() const { return seen_; }

private:
    TArchiverDll& dll_;
    const UINT message_ = RegisterWindowMessage("wm_arcextract");
    HWND window_ = nullptr;
    int k_;
    int signal_;
    int seen_ = 0;
};

// The change runs in a child killed half way (at the middle one of its progress messages, so the
// kill never races the change); the archive must be the old one, whole, and the file it was
// building must not outlive the process.
TEST_P(FaultsTest, AProcessKilledWhileAddingLeavesTheArchiveAsItWas) {
    MakeArchive({"small.txt"});
    WriteFile(dir_ / "base/big.bin", Noise(8 << 20, 9));
    const std::string before = ReadFile(archive_);
    TArchiverDll& writer = faultkit::Dll(
        GetParam().dll, GetParam().entriesPrefix ? GetParam().entriesPrefix : GetParam().prefix);
    int messages = 0;
    {
        TPauseAt count(writer, 0, -1);
        ASSERT_EQ(Change(GetParam().addLine, "big.bin").code, 0);
        messages = count.Seen();
    }
    ASSERT_GT(messages, 0) << "the change sent no progress message";
    WriteFile(archive_, before);

    int halfWay[2];
    ASSERT_EQ(::pipe(halfWay), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(halfWay[0]);
        TPauseAt pause(writer, (messages + 1) / 2, halfWay[1]);
        (void)Change(GetParam().addLine, "big.bin");
        ::_exit(0);
    }
    ::close(halfWay[1]);
    char byte = 0;
    const bool paused = ::read(halfWay[0], &byte, 1) == 1;
    ::close(halfWay[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(paused) << "the change ended before its middle message";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(archive_), before) << "the archive changed";
    const std::vector<std::string> expected{"a" + std::string(GetParam().extension), "base"};
    EXPECT_EQ(dir_.List(), expected) << "the killed change left a file beside the archive";
}

INSTANTIATE_TEST_SUITE_P(Writers, FaultsTest, ::testing::ValuesIn(faultkit::Writers()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
