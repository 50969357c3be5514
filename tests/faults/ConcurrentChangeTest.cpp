// Two changes of one archive at once, in two processes: the archive lock makes one wait for the
// other, so both take effect and the archive holds what the two together give; a change that
// waits longer than its patience gives up with 0x801F and changes nothing. No temporary file is
// left in either case.
#include <arckit/abi/ResultCodes.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FaultKit.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

using namespace arckit;

namespace {

using faultkit::TResult;
using faultkit::TWriter;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

constexpr int kAlreadyRunning = kErrAlreadyRunning;

// Runs each line in a process of its own, all let go at the same moment; the result codes in the
// order of the lines (-1 for a process that did not end by itself).
std::vector<int> RunAtOnce(const TWriter& writer, const std::vector<std::string>& lines) {
    faultkit::Dll(writer.dll, writer.prefix);  // loaded before the fork, so that every child has it
    int gate[2];
    if (::pipe(gate) != 0) return {};
    std::vector<std::pair<pid_t, int>> children;
    for (const auto& line : lines) {
        int report[2];
        if (::pipe(report) != 0) break;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            ::close(report[0]);
            char c;
            (void)!::read(gate[0], &c, 1);  // end of file once the parent closes its end
            const TResult r = faultkit::RunLine(writer.dll, writer.prefix, line);
            if (r.code != 0) std::fprintf(stderr, "0x%X %s\n", unsigned(r.code), r.text.c_str());
            (void)!::write(report[1], &r.code, sizeof r.code);
            ::_exit(0);
        }
        ::close(report[1]);
        children.emplace_back(pid, report[0]);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> codes;
    for (const auto& [pid, report] : children) {
        int code = -1;
        if (::read(report, &code, sizeof code) != ssize_t(sizeof code)) code = -1;
        ::close(report);
        ::waitpid(pid, nullptr, 0);
        codes.push_back(code);
    }
    return codes;
}

// Names as bsdtar lists them, an independent reader of every format here but ARJ.
std::set<std::string> BsdtarNames(const std::string& archive) {
    std::set<std::string> names;
    std::istringstream listing(
        testsupport::RunTool("LC_ALL=C.UTF-8 bsdtar -tf " + testsupport::Quote(archive)).out);
    for (std::string name; std::getline(listing, name);)
        if (!name.empty()) names.insert(name);
    return names;
}

class ConcurrentChangeTest : public ::testing::TestWithParam<TWriter> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "base");
        for (const char* name : {"a.txt", "b.txt"}) WriteFile(dir_ / ("base/" + std::string(name)), name);
        // Large enough that the two changes overlap in time.
        WriteFile(dir_ / "base/p1.bin", faultkit::Noise(768 << 10, 1));
        WriteFile(dir_ / "base/p2.bin", faultkit::Noise(768 << 10, 2));
        archive_ = dir_ / (std::string("a") + GetParam().extension);
    }
    std::string Line(const char* pattern, const std::string& name) const {
        return faultkit::Fill(pattern, {{'A', archive_}, {'B', dir_ / "base"}, {'N', "\"" + name + "\""}});
    }
    // The archive as our reader and an independent one read it, and its content extracted.
    void ExpectHolds(const std::set<std::string>& expected) {
        const auto listing =
            faultkit::ListThroughHandle(GetParam().readerDll, GetParam().readerPrefix, archive_);
        EXPECT_EQ(listing.end, -1);
        EXPECT_EQ(std::set<std::string>(listing.names.begin(), listing.names.end()), expected);
        if (std::string(GetParam().extension) != ".arj") {
            EXPECT_EQ(BsdtarNames(archive_), expected);
        }
        TTempDir out("arckit-concurrent-out");
        const TResult r =
            faultkit::RunLine(GetParam().readerDll, GetParam().readerPrefix,
                              faultkit::Fill(GetParam().extractLine, {{'A', archive_}, {'O', out.Path()}}));
        EXPECT_EQ(r.code, 0) << r.text;
        for (const auto& name : expected)
            EXPECT_EQ(ReadFile(out / name), ReadFile(dir_ / ("base/" + name))) << name;
    }

    TTempDir dir_{"arckit-concurrent"};
    std::string archive_;
};

TEST_P(ConcurrentChangeTest, TwoChangesAtOnceBothTakeEffect) {
    struct TCase {
        const char* what;
        std::vector<std::string> before;  // empty: no archive yet
        const char* secondPattern;        // the first adds p1.bin; the second does this to secondName
        std::string secondName;
        std::set<std::string> expected;
    };
    const TCase cases[] = {
        {"two additions to one archive",
         {"a.txt"},
         GetParam().addLine,
         "p2.bin",
         {"a.txt", "p1.bin", "p2.bin"}},
        {"two creations of one archive", {}, GetParam().addLine, "p2.bin", {"p1.bin", "p2.bin"}},
        {"an addition and a deletion",
         {"a.txt", "b.txt"},
         GetParam().deleteLine,
         "a.txt",
         {"b.txt", "p1.bin"}},
    };
    constexpr int kRounds = 3;  // each race is won differently: give it a few chances to show
    for (const auto& c : cases) {
        if (!c.secondPattern) continue;  // the dialect has no delete
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            std::filesystem::remove(archive_);
            for (const auto& name : c.before) {
                const TResult made =
                    faultkit::RunLine(GetParam().dll, GetParam().prefix, Line(GetParam().addLine, name));
                ASSERT_EQ(made.code, 0) << made.text;
            }
            const auto codes = RunAtOnce(
                GetParam(), {Line(GetParam().addLine, "p1.bin"), Line(c.secondPattern, c.secondName)});
            EXPECT_EQ(codes, (std::vector<int>{0, 0})) << "a change failed (its account is on stderr)";
            ExpectHolds(c.expected);
            const std::vector<std::string> beside{"a" + std::string(GetParam().extension), "base"};
            EXPECT_EQ(dir_.List(), beside) << "a temporary file was left";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, ConcurrentChangeTest, ::testing::ValuesIn(faultkit::Writers()),
                         [](const auto& info) { return std::string(info.param.label); });

// Another process holds the lock all through the change's patience (30 s): the change gives up
// with 0x801F, and its member is absent. Every writer waits at once, so the test takes one patience.
TEST(ConcurrentChange, AChangeThatWaitsPastItsPatienceGivesUpAndChangesNothing) {
    struct TWaiting {
        TTempDir dir{"arckit-busy"};
        std::string archive;
        std::string before;
        pid_t child = -1;
        int report = -1;
    };
    std::vector<TWaiting> waiting(faultkit::Writers().size());
    std::vector<int> held;
    for (size_t i = 0; i < waiting.size(); ++i) {
        const TWriter& writer = faultkit::Writers()[i];
        TWaiting& w = waiting[i];
        WriteFile(w.dir / "a.txt", "kept");
        WriteFile(w.dir / "late.txt", "never added");
        w.archive = w.dir / (std::string("a") + writer.extension);
        const auto line = [&](const std::string& name) {
            return faultkit::Fill(writer.addLine,
                                  {{'A', w.archive}, {'B', w.dir.Path()}, {'N', "\"" + name + "\""}});
        };
        const TResult made = faultkit::RunLine(writer.dll, writer.prefix, line("a.txt"));
        ASSERT_EQ(made.code, 0) << writer.label << ": " << made.text;
        w.before = ReadFile(w.archive);
        // The lock as another change holds it: an exclusive flock on the archive.
        const int fd = ::open(w.archive.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        held.push_back(fd);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        w.child = ::fork();
        ASSERT_GE(w.child, 0);
        if (w.child == 0) {
            ::close(report[0]);
            const TResult r = faultkit::RunLine(writer.dll, writer.prefix, line("late.txt"));
            const int answer[2] = {r.code, r.text.empty() ? 0 : 1};
            (void)!::write(report[1], answer, sizeof answer);
            ::_exit(0);
        }
        ::close(report[1]);
        w.report = report[0];
    }
    for (size_t i = 0; i < waiting.size(); ++i) {
        TWaiting& w = waiting[i];
        SCOPED_TRACE(faultkit::Writers()[i].label);
        int answer[2] = {-1, 0};
        EXPECT_EQ(::read(w.report, answer, sizeof answer), ssize_t(sizeof answer));
        ::close(w.report);
        ::waitpid(w.child, nullptr, 0);
        EXPECT_EQ(answer[0], kAlreadyRunning);
        EXPECT_EQ(answer[1], 1) << "a failure without a word";
        EXPECT_EQ(ReadFile(w.archive), w.before) << "the change that gave up changed the archive";
        std::vector<std::string> beside{"a" + std::string(faultkit::Writers()[i].extension), "a.txt",
                                        "late.txt"};
        std::sort(beside.begin(), beside.end());
        EXPECT_EQ(w.dir.List(), beside) << "a temporary file was left";
    }
    for (const int fd : held) ::close(fd);
}

}  // namespace
