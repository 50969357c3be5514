// Creating and changing archives: add, update, freshen and delete leave exactly the expected
// members, checked with lhasa and bsdtar; failures and cancellations leave the archive as it was;
// changes in several processes at once lose nothing; a killed change leaves nothing behind.
#include <arckit/abi/ResultCodes.h>
#include <arckit/platform/WindowMessages.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <sstream>

#include "LzhTestSupport.h"

using namespace arckit;

using namespace lzhtest;

namespace {

// Names as lhasa lists them (an independent reader).
std::set<std::string> LhasaNames(const std::string& archive) {
    std::set<std::string> names;
    std::istringstream listing(RunTool("LC_ALL=C.UTF-8 lhasa l " + Quote(archive)).out);
    int dashes = 0;
    for (std::string s; std::getline(listing, s);) {
        if (s.rfind("----------", 0) == 0) {
            ++dashes;
            continue;
        }
        if (dashes != 1) continue;
        while (!s.empty() && s.back() == '\r') s.pop_back();
        // The name is the last column, after the date stamp.
        names.insert(s.substr(s.find_last_of(' ', s.size()) + 1));
    }
    return names;
}

// Runs body in a child process and returns what it wrote to the pipe it is given; the child ends
// with _exit, so nothing of the test's own state runs twice.
std::string InChild(const std::function<void(int out)>& body) {
    Dll();  // loaded before the fork, so that the child has it bound
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        body(pipeFds[1]);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

void Send(int out, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(out, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// Runs every line in a process of its own, all let go at the same moment; true where a process's
// command returned 0 (the others print their account).
std::vector<bool> RunAtOnce(const std::vector<std::string>& lines) {
    Dll();
    int gate[2];
    if (pipe(gate) != 0) return {};
    std::vector<pid_t> children;
    for (const auto& line : lines) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);  // end of file once the parent closes its end
            const TRun run = RunLine(line);
            if (run.code != 0) fprintf(stderr, "0x%X %s\n", unsigned(run.code), run.text.c_str());
            _exit(run.code == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    std::vector<bool> ok;
    for (const pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ok.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return ok;
}

class ChangeTest : public testing::Test {
protected:
    void SetUp() override {
        MakeDirs(src_ / "sub/deeper");
        WriteFile(src_ / "file1.txt", "one");
        WriteFile(src_ / "sub/file2.txt", "two");
        WriteFile(src_ / "sub/deeper/file3.txt", "three");
        WriteFile(src_ / "sub/old.bak", "backup");
        WriteFile(src_ / "sub/.hidden", "hidden");
        for (const char* f : {"file1.txt", "sub/file2.txt", "sub/deeper/file3.txt", "sub/old.bak"})
            SetMtime(src_ / f, 1600000000);
        archive_ = dir_ / "made.lzh";
    }
    TRun Change(const std::string& verb, const std::string& names, const std::string& switches = "") {
        const std::string folder = verb == "d" ? "" : "\"" + src_.Path() + "/\" ";
        return RunLine(verb + " -+ " + switches + " -jso1  \"" + archive_ + "\" " + folder + names + " ");
    }
    std::set<std::string> BsdtarTree() {
        TTempDir out;
        RunTool("LC_ALL=C.UTF-8 bsdtar -xf " + Quote(archive_) + " -C " + Quote(out.Path()));
        std::set<std::string> files;
        for (const auto& [path, value] : Snapshot(out.Path())) files.insert(path + "=" + value);
        return files;
    }
    TTempDir dir_, src_;
    std::string archive_;
};

}  // namespace

TEST_F(ChangeTest, CreateWithNamesRelativeToTheBaseFolderAndAbsolute) {
    const auto run =
        Change("u", "\"file1.txt\" \"sub/file2.txt\" \"" + src_.Path() + "/sub/deeper/file3.txt\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_),
              (std::set<std::string>{"file1.txt", "sub/file2.txt", "sub/deeper/file3.txt"}));
    EXPECT_EQ(BsdtarTree(), (std::set<std::string>{"file1.txt=f:one", "sub=d", "sub/deeper=d",
                                                   "sub/deeper/file3.txt=f:three", "sub/file2.txt=f:two"}));
}

TEST_F(ChangeTest, FoldersByRecursionHiddenFilesAndExclusions) {
    auto run = Change("u", "\"sub\"", "\"-jx*.bak\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_),
              (std::set<std::string>{"sub/", "sub/deeper/", "sub/deeper/file3.txt", "sub/file2.txt"}));
    std::remove(archive_.c_str());
    run = Change("u", "\"sub\"", "-r0");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_), std::set<std::string>{"sub/"});
    std::remove(archive_.c_str());
    run = Change("u", "\"sub\"", "-a1");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_TRUE(LhasaNames(archive_).count("sub/.hidden"));
    std::remove(archive_.c_str());
    run = Change("u", "\"*.txt\"", "-r2");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_),
              (std::set<std::string>{"file1.txt", "sub/file2.txt", "sub/deeper/file3.txt"}));
}

TEST_F(ChangeTest, UpdateReplacesOnlyByNewerFilesAndFreshenAddsNothing) {
    const auto made = Change("u", "\"file1.txt\" \"sub/file2.txt\"");
    ASSERT_EQ(made.code, 0) << made.text;
    WriteFile(src_ / "file1.txt", "ONE");  // same time as archived: not newer
    SetMtime(src_ / "file1.txt", 1600000000);
    WriteFile(src_ / "sub/file2.txt", "TWO");
    SetMtime(src_ / "sub/file2.txt", 1600000100);
    WriteFile(src_ / "new.txt", "new");
    auto run = Change("f", "\"file1.txt\" \"sub/file2.txt\" \"new.txt\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(BsdtarTree(), (std::set<std::string>{"file1.txt=f:one", "sub=d", "sub/file2.txt=f:TWO"}));

    run = Change("u", "\"file1.txt\" \"new.txt\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(BsdtarTree(),
              (std::set<std::string>{"file1.txt=f:one", "new.txt=f:new", "sub=d", "sub/file2.txt=f:TWO"}));
    run = Change("u", "\"file1.txt\"", "-c1");  // regardless of the times
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_TRUE(BsdtarTree().count("file1.txt=f:ONE"));
}

TEST_F(ChangeTest, DeleteLeavesExactlyTheOtherMembers) {
    const auto made = Change("u", "\"file1.txt\" \"sub\"");
    ASSERT_EQ(made.code, 0) << made.text;
    auto run = Change("d", "\"sub/old.bak\" \"*.txt\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_), (std::set<std::string>{"sub/", "sub/deeper/"}));

    const std::string before = ReadFile(archive_);
    run = Change("d", "\"nothing\"");
    EXPECT_EQ(run.code, kWarnNotExist);
    EXPECT_EQ(ReadFile(archive_), before);  // nothing to delete: not rewritten

    run = Change("d", "\"sub\"");  // a folder's name takes its content along; then nothing is left
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_FALSE(Exists(archive_));
}

TEST_F(ChangeTest, CancelledOrFailedChangesLeaveTheArchiveAsItWas) {
    const auto made = Change("u", "\"file1.txt\"");
    ASSERT_EQ(made.code, 0) << made.text;
    const std::string before = ReadFile(archive_);
    const UINT message = RegisterWindowMessage("wm_arcextract");
    HWND window = AllocateHWnd(
        [&](UINT msg, WPARAM state, LPARAM) -> LRESULT { return msg == message && state == 1 ? 1 : 0; });
    ASSERT_TRUE(Dll().SetOwnerWindowEx(window, nullptr));
    auto run = Change("u", "\"sub\"");
    Dll().KillOwnerWindowEx(window);
    DeallocateHWnd(window);
    EXPECT_EQ(run.code, kErrUserCancel) << run.text;
    EXPECT_EQ(ReadFile(archive_), before);

    // A damaged archive is not changed: what cannot be read would be lost.
    std::string damaged = before.substr(0, before.size() / 2);
    WriteFile(archive_, damaged);
    run = Change("u", "\"sub\"");
    EXPECT_NE(run.code, 0);
    EXPECT_EQ(ReadFile(archive_), damaged);
    for (const auto& [path, value] : Snapshot(dir_.Path())) EXPECT_EQ(path, "made.lzh");  // no temporary left
}

TEST_F(ChangeTest, MissingFilesAreReported) {
    const auto run = Change("u", "\"file1.txt\" \"absent.txt\"");
    EXPECT_EQ(run.code, kWarnNotExist);
    EXPECT_NE(run.text.find("absent.txt"), std::string::npos) << run.text;
    EXPECT_EQ(LhasaNames(archive_), std::set<std::string>{"file1.txt"});
}

TEST_F(ChangeTest, ChangesInSeveralProcessesAtOnceLoseNoMember) {
    constexpr int kProcesses = 8;
    constexpr int kRounds = 3;  // each race is won differently: give it a few chances to show
    for (int round = 0; round < 2 * kRounds; ++round) {
        const bool archiveExists = round % 2 == 0;
        SCOPED_TRACE(archiveExists ? "adding to one archive" : "creating one archive");
        std::remove(archive_.c_str());
        std::set<std::string> expected;
        if (archiveExists) {
            ASSERT_EQ(Change("a", "\"file1.txt\"").code, 0);
            expected.insert("file1.txt");
        }
        std::vector<std::string> lines;
        for (int i = 0; i < kProcesses; ++i) {
            // GCC 12 at -O3 warns of an overlap in "literal" + std::string&& that cannot happen (bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
            const std::string name = "p" + std::to_string(i) + ".txt";
#pragma GCC diagnostic pop
            WriteFile(src_ / name, std::string(size_t(2000 + i), char('a' + i)));
            lines.push_back("a -+ \"" + archive_ + "\" \"" + src_.Path() + "/\" \"" + name + "\"");
            expected.insert(name);
        }
        EXPECT_EQ(RunAtOnce(lines), std::vector<bool>(kProcesses, true));
        EXPECT_EQ(LhasaNames(archive_), expected);
        EXPECT_EQ(dir_.List(), std::vector<std::string>{"made.lzh"});
    }
}

// A child makes one.lzh and stops inside that change (its progress handler waits on a pipe), so it
// holds what serialises the making of one.lzh; meanwhile two.lzh in the same folder is made at once.
TEST_F(ChangeTest, ANewArchiveIsMadeWhileAnotherIsBeingMadeInTheSameFolder) {
    Dll();
    int held[2], gate[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(gate), 0);
    const std::string one = dir_ / "one.lzh", two = dir_ / "two.lzh";
    const pid_t pid = fork();
    if (pid == 0) {
        close(held[0]);
        close(gate[1]);
        const UINT message = RegisterWindowMessage("wm_arcextract");
        HWND window = AllocateHWnd([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg != message || held[1] < 0) return 0;
            Send(held[1], "held");
            close(held[1]);
            held[1] = -1;
            char c;
            (void)!read(gate[0], &c, 1);  // end of file once the test closes its end
            return 0;
        });
        Dll().SetOwnerWindowEx(window, nullptr);
        const TRun run = RunLine("u -+ -jso1 \"" + one + "\" \"" + src_.Path() + "/\" \"file1.txt\"");
        _exit(run.code == 0 ? 0 : 1);
    }
    close(held[1]);
    close(gate[0]);
    char word[4] = {};
    ASSERT_EQ(read(held[0], word, sizeof word), ssize_t(sizeof word));
    const TRun run = RunLine("u -+ -jso1 \"" + two + "\" \"" + src_.Path() + "/\" \"sub/file2.txt\"");
    close(gate[1]);
    close(held[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(LhasaNames(one), std::set<std::string>{"file1.txt"});
    EXPECT_EQ(LhasaNames(two), std::set<std::string>{"sub/file2.txt"});
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"one.lzh", "two.lzh"}));  // no lock file left
}

// A new archive of the folder it is made from: what serialises its making is not stored in it.
TEST_F(ChangeTest, ANewArchiveOfItsOwnFolderHoldsOnlyTheFiles) {
    archive_ = src_ / "self.lzh";
    const TRun run = RunLine("u -+ -jso1 -r2 -a1 \"" + archive_ + "\" \"" + src_.Path() + "/\" \"*\"");
    ASSERT_EQ(run.code, 0) << run.text;
    for (const std::string& name : LhasaNames(archive_))
        EXPECT_EQ(name.find("lock"), std::string::npos) << name;
    EXPECT_TRUE(LhasaNames(archive_).count("sub/.hidden"));
}

TEST_F(ChangeTest, AKilledChangeLeavesTheArchiveAndNoTemporaryFile) {
    WriteFile(src_ / "big.bin", std::string(100000, 'x'));
    ASSERT_EQ(Change("a", "\"file1.txt\"").code, 0);
    const std::string before = ReadFile(archive_);
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    Dll();
    const pid_t pid = fork();
    if (pid == 0) {
        // Tells the parent once the new archive is being written, then waits to be killed.
        const UINT message = RegisterWindowMessage("wm_arcextract");
        HWND window = AllocateHWnd([&](UINT msg, WPARAM state, LPARAM) -> LRESULT {
            if (msg == message && state == 1) {
                Send(stop[1], "x");
                for (;;) pause();
            }
            return 0;
        });
        Dll().SetOwnerWindowEx(window, nullptr);
        (void)Change("a", "\"big.bin\"");
        _exit(0);
    }
    close(stop[1]);
    char c = 0;
    EXPECT_EQ(read(stop[0], &c, 1), 1);
    close(stop[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"made.lzh"});
    EXPECT_EQ(ReadFile(archive_), before);
    // The lock died with the process: the next change goes through.
    const auto run = Change("a", "\"sub/file2.txt\"");
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_), (std::set<std::string>{"file1.txt", "sub/file2.txt"}));
}

// The write bits are the read-only mark for everyone, root included, so this holds as root too.
TEST_F(ChangeTest, AReadOnlyArchiveIsRefusedByEveryChange) {
    const struct {
        const char* verb;
        const char* names;
    } cases[] = {
        {"a", "\"sub/file2.txt\""},
        {"u", "\"sub/file2.txt\""},
        {"f", "\"file1.txt\""},
        {"d", "\"file1.txt\""},  // one of two members
        {"d", "\"*\""},          // every member: the archive would be removed
    };
    ASSERT_EQ(Change("a", "\"file1.txt\" \"sub/deeper/file3.txt\"").code, 0);
    SetMtime(src_ / "file1.txt", 1700000000);  // newer, so that freshen would replace it
    ASSERT_EQ(chmod(archive_.c_str(), 0444), 0);
    const std::string before = ReadFile(archive_);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.names);
        const auto run = Change(c.verb, c.names);
        EXPECT_EQ(run.code, kErrCannotWrite) << run.text;
        EXPECT_NE(run.text.find(archive_), std::string::npos) << run.text;
        EXPECT_EQ(run.text.find("added"), std::string::npos) << run.text;
        EXPECT_EQ(run.text.find("deleted"), std::string::npos) << run.text;
        ASSERT_TRUE(Exists(archive_));
        EXPECT_EQ(ReadFile(archive_), before);
        EXPECT_EQ(dir_.List(), std::vector<std::string>{"made.lzh"});
    }
}

TEST_F(ChangeTest, AChangedArchiveKeepsItsOwnerGroupAndMode) {
    ASSERT_EQ(Change("a", "\"file1.txt\"").code, 0);
    ASSERT_EQ(chmod(archive_.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(archive_.c_str(), 4321, 4322), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(archive_.c_str(), &before), 0);
    for (const char* verb : {"a", "d"}) {
        SCOPED_TRACE(verb);
        const auto run = Change(verb, "\"sub/file2.txt\"");
        ASSERT_EQ(run.code, 0) << run.text;
        struct stat after {};
        ASSERT_EQ(stat(archive_.c_str(), &after), 0);
        EXPECT_EQ(LhasaNames(archive_).count("sub/file2.txt"), verb[0] == 'a' ? 1u : 0u);  // rewritten
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
    if (!root) GTEST_SKIP() << "owner and group could only be given away as root";
}

TEST_F(ChangeTest, ADeleteThatCannotWriteTheNewArchiveReportsNothingDeleted) {
    WriteFile(src_ / "big.bin", std::string(64 * 1024, '\0'));
    ASSERT_EQ(Change("a", "\"file1.txt\" \"big.bin\"", "-z1").code, 0);
    const std::string before = ReadFile(archive_);
    // The new archive may not grow past 4 KiB in the child: writing it fails half way.
    const std::string reply = InChild([&](int out) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto run = Change("d", "\"file1.txt\"");
        Send(out, std::to_string(run.code) + "\n" + run.text);
    });
    EXPECT_EQ(reply.substr(0, reply.find('\n')), std::to_string(kErrCannotWrite)) << reply;
    EXPECT_EQ(reply.find("deleted"), std::string::npos) << reply;
    EXPECT_EQ(ReadFile(archive_), before);
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"made.lzh"});
}
