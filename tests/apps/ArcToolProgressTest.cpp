// arctool's progress line: drawn on a terminal (a pseudo-terminal here) for extract, add and test,
// never on a pipe; -v still names the members.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "ScratchFiles.h"
#include "ToolRun.h"

namespace {

using testsupport::Quote;
using testsupport::RunTool;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct TerminalRun {
    int exitCode = -1;
    std::string screen;  // everything the program wrote on the terminal, both streams
};

// Runs arctool in folder with standard input, output and error on a new pseudo-terminal of 80
// columns, and reads the terminal until the program has closed it.
TerminalRun RunOnTerminal(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ARCTOOL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    for (std::string& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (pid < 0) return run;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            run.screen.append(buffer, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO: the program's side is closed
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ArcToolProgress : public ::testing::Test {
protected:
    void SetUp() override {
        // 300000 bytes in two files: the line shows the total as 293.0 KiB.
        std::filesystem::create_directories(At("src/d"));
        testsupport::WriteFile(At("src/d/one.bin"), std::string(200000, 'o'));
        testsupport::WriteFile(At("src/d/two.bin"), std::string(100000, 't'));
    }
    std::string At(const std::string& name) const { return work_ / name; }
    testsupport::TTempDir work_;
};

// Expects the line drawn with the total, and erased at the end: after the last erase comes nothing,
// or test's verdict.
void ExpectProgressLine(const TerminalRun& run, const std::string& archive) {
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    EXPECT_TRUE(Has(run.screen, "\r\x1b[K")) << run.screen;
    EXPECT_TRUE(Has(run.screen, " / 293.0 KiB")) << run.screen;
    EXPECT_TRUE(Has(run.screen, "B/s")) << run.screen;
    const size_t last = run.screen.rfind("\r\x1b[K");
    ASSERT_NE(last, std::string::npos);
    const std::string after = run.screen.substr(last + 4);
    EXPECT_TRUE(after.empty() || after == archive + ": OK\r\n") << run.screen;
}

TEST_F(ArcToolProgress, IsDrawnOnATerminalAndErasedAtTheEnd) {
    // The ZIP writer's DLL is given no progress window by the library: zip is added over a pipe.
    ASSERT_EQ(RunTool("cd " + Quote(work_.Path()) + " && " + Quote(ARCTOOL_PROGRAM) + " add a.zip -C src d")
                  .exitCode,
              0);
    for (const char* archive : {"a.tgz", "a.7z", "a.lzh", "a.zip"}) {
        SCOPED_TRACE(archive);
        const std::vector<std::vector<std::string>> steps = {
            {"add", archive, "-C", "src", "d"},
            {"test", archive},
            {"extract", "-C", "out", archive},
        };
        for (const auto& step : steps) {
            if (std::string(archive) == "a.zip" && step[0] == "add") continue;
            SCOPED_TRACE(step[0]);
            ExpectProgressLine(RunOnTerminal(work_.Path(), step), archive);
        }
        EXPECT_EQ(testsupport::ReadFile(At("out/d/two.bin")), std::string(100000, 't'));
        std::filesystem::remove_all(At("out"));
    }
}

TEST_F(ArcToolProgress, IsNotDrawnOnAPipeNorWithQuiet) {
    const auto piped =
        RunTool("cd " + Quote(work_.Path()) + " && " + Quote(ARCTOOL_PROGRAM) +
                " add a.zip -C src d 2>&1 && " + Quote(ARCTOOL_PROGRAM) + " extract -C out a.zip 2>&1 && " +
                Quote(ARCTOOL_PROGRAM) + " test a.zip 2>&1");
    EXPECT_EQ(piped.exitCode, 0) << piped.out;
    EXPECT_EQ(piped.out, "a.zip: OK\n");
    const TerminalRun quiet = RunOnTerminal(work_.Path(), {"-q", "extract", "-C", "out2", "a.zip"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.screen;
    EXPECT_EQ(quiet.screen, "");
}

// -v names each member on a line of its own: the progress line is erased before a name goes out.
TEST_F(ArcToolProgress, VerboseNamesStayOnLinesOfTheirOwn) {
    ASSERT_EQ(RunOnTerminal(work_.Path(), {"add", "a.zip", "-C", "src", "d"}).exitCode, 0);
    const TerminalRun run = RunOnTerminal(work_.Path(), {"-v", "extract", "-C", "out", "a.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.screen;
    for (const char* name : {"d/one.bin", "d/two.bin"}) {
        const size_t at = run.screen.find(name);
        ASSERT_NE(at, std::string::npos) << run.screen;
        // At the start of the screen, after a line's end, or after the erased progress line.
        EXPECT_TRUE(at == 0 || run.screen[at - 1] == '\n' ||
                    (at >= 4 && run.screen.compare(at - 4, 4, "\r\x1b[K") == 0))
            << run.screen;
    }
}

}  // namespace
