// Every DLL of ours that writes, failing half way through a change or an extraction: the disk
// fills up (the file-size limit makes every write past it fail, as a full disk does), or the
// process is killed. The archive must stay byte-identical, with no partial archive or member and
// no temporary file left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ArchiverDll.h"
#include "DynamicLibrary.h"
#include "ScratchFiles.h"

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

// One writable format: the DLL that changes it, the one that extracts it, and their lines
// (%A the archive, %B the base folder, %N a name, %O the destination).
struct TWriter {
    const char* label;
    const char* dll;
    const char* prefix;
    const char* extension;
    const char* addLine;
    const char* deleteLine;  // null: the dialect has no delete
    const char* readerDll;
    const char* readerPrefix;
    const char* extractLine;
    // Why a killed change is known to leave something behind, or null.
    const char* killLeftover = nullptr;
};

const TWriter kWriters[] = {
    {"Lzh", "UNLHA32.DLL", "Unlha", ".lzh", "a \"%A\" \"%B/\" \"%N\"", "d \"%A\" \"%N\"", "UNLHA32.DLL",
     "Unlha", "x \"%A\" \"%O/\""},
    {"Zip", "ZIP32J.DLL", "Zip", ".zip", "-D \"%A\" \"%B/\" \"%N\"", "-d \"%A\" \"%N\"", "UNZIP32.DLL",
     "UnZip", "-x \"%A\" \"%O/\""},
    {"Tar", "TAR32.DLL", "Tar", ".tar", "c -f \"%A\" -o \"%B/\" \"%N\"", nullptr, "TAR32.DLL", "Tar",
     "x -f \"%A\" -o \"%O/\""},
    {"SevenZip", "7-zip32.dll", "SevenZip", ".7z", "a \"-o%B/\" \"%A\" \"%N\"", "d \"%A\" \"%N\"",
     "7-zip32.dll", "SevenZip", "x -aoa \"-o%O/\" \"%A\""},
    {"Cab", "CAB32.DLL", "Cab", ".cab", "-a \"%A\" \"%B/\" \"%N\"", nullptr, "CAB32.DLL", "Cab",
     "-x \"%A\" \"%O/\""},
    {"Arj", "UNARJ32J.DLL", "Unarj", ".arj", "a \"%A\" \"%B/\" \"%N\"", "d \"%A\" \"%N\"", "UNARJ32J.DLL",
     "Unarj", "x \"%A\" \"%O/\""},
};

TArchiverDll& Dll(const std::string& name, const std::string& prefix) {
    static std::map<std::string, std::unique_ptr<TArchiverDll>> loaded;
    auto& dll = loaded[name];
    if (!dll) {
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        dll = std::make_unique<TArchiverDll>(name, name, prefix);
        dll->Load();
    }
    return *dll;
}

std::string Fill(std::string line, const std::map<char, std::string>& values) {
    for (size_t at = line.find('%'); at != std::string::npos; at = line.find('%', at)) {
        const std::string& value = values.at(line[at + 1]);
        line.replace(at, 2, value);
        at += value.size();
    }
    return line;
}

struct TResult {
    int code = 0;
    std::string text;
};

TResult RunLine(const std::string& dll, const std::string& prefix, const std::string& line) {
    std::string output(64 * 1024, '\0');
    TResult r;
    r.code = Dll(dll, prefix).Command(nullptr, "", line.c_str(), output.data(), DWORD(output.size()));
    r.text = output.c_str();
    return r;
}

// Bytes no compressor shrinks, so that the archive grows by about their size.
std::string Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = char(random());
    return s;
}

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

// The change runs in a child killed part way; the archive must be the old one, whole, and the
// file it was building must not outlive the process.
TEST_P(FaultsTest, AProcessKilledWhileAddingLeavesTheArchiveAsItWas) {
    if (GetParam().killLeftover) GTEST_SKIP() << "open: " << GetParam().killLeftover;
    MakeArchive({"small.txt"});
    WriteFile(dir_ / "base/big.bin", Noise(48 << 20, 9));
    const std::string before = ReadFile(archive_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)Change(GetParam().addLine, "big.bin");
        ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const bool killedInTime = ::kill(child, SIGKILL) == 0;
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status)) GTEST_SKIP() << "the change ended before the kill (a faster machine)";
    EXPECT_TRUE(killedInTime);
    EXPECT_EQ(ReadFile(archive_), before) << "the archive changed";
    const std::vector<std::string> expected{"a" + std::string(GetParam().extension), "base"};
    EXPECT_EQ(dir_.List(), expected) << "the killed change left a file beside the archive";
}

INSTANTIATE_TEST_SUITE_P(Writers, FaultsTest, ::testing::ValuesIn(kWriters),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
