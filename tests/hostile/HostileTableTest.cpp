// The hostile corpus, extracted case by case through TArchiveFile (the library picks the driver)
// and through every DLL that reads the format. Each extraction runs in a child process of this
// program, with a bounded time, bounded memory and a write budget far below what the bombs inflate
// to; the child also lists the archive through the handle entries. Afterwards: the child exited by
// itself (no crash, no sanitizer report, no leak), a case that must fail gave a non-zero result or
// EArchiver, nothing beside the destination was created or changed (the whole sandbox, the
// archive and the child's temporary folder included), and the destination holds no device, FIFO,
// set-id bit, symlink that resolves outside, or file cut at the write budget.
#include <arckit/core/ArchiveFile.h>
#include <arckit/core/ArchiverDll.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/platform/DynamicLibrary.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "HostileArchives.h"
#include "HostileCases.h"
#include "ScratchFiles.h"

using namespace arckit;

extern char** environ;

namespace {

using hostile::HostileCases;
using hostile::TCase;
using hostile::TExpect;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

constexpr const char* kChildFlag = "--extract-in-child";
constexpr auto kChildTimeout = std::chrono::seconds(180);

std::string Dq(const std::string& s) { return "\"" + s + "\""; }

// A DLL that reads a format, and the extraction line of its dialect.
struct TReader {
    std::string dll;
    std::string prefix;
    std::string (*line)(const std::string& archive, const std::string& dest);
};

std::string LhaLine(const std::string& a, const std::string& d) {
    return "x -+ -jse1 " + Dq(a) + " " + Dq(d + "/");
}
std::string UnzipLine(const std::string& a, const std::string& d) {
    return "-x " + Dq(a) + " " + Dq(d + "/");
}
std::string TarLine(const std::string& a, const std::string& d) {
    return "x -f " + Dq(a) + " -o " + Dq(d + "/");
}
std::string SevenZipLine(const std::string& a, const std::string& d) {
    return "x -y " + Dq("-o" + d + "/") + " " + Dq(a);
}
std::string RarLine(const std::string& a, const std::string& d) {
    return "-x -y " + Dq(a) + " " + Dq(d + "/");
}
std::string CabLine(const std::string& a, const std::string& d) { return "-x " + Dq(a) + " " + Dq(d + "/"); }

const std::map<std::string, std::vector<TReader>>& ReadersByFormat() {
    static const std::vector<TReader> tar{{"TAR32.DLL", "Tar", TarLine}};
    static const std::map<std::string, std::vector<TReader>> readers{
        {"lzh", {{"UNLHA32.DLL", "Unlha", LhaLine}}},
        {"zip", {{"UNZIP32.DLL", "UnZip", UnzipLine}, {"LMZIP32.DLL", "Unzip", UnzipLine}}},
        {"tar", tar},
        {"tgz", tar},
        {"cpio", tar},
        {"gz", tar},
        {"sevenzip", {{"7-zip32.dll", "SevenZip", SevenZipLine}}},
        {"rar", {{"UNRAR32.DLL", "Unrar", RarLine}}},
        {"arj", {{"UNARJ32J.DLL", "Unarj", LhaLine}}},
        {"cab", {{"CAB32.DLL", "Cab", CabLine}}},
    };
    return readers;
}

const TReader* FindReader(const std::string& dll) {
    for (const auto& [format, readers] : ReadersByFormat())
        for (const auto& r : readers)
            if (r.dll == dll) return &r;
    return nullptr;
}

// ---- the child: one extraction and one listing, reported line by line ----

// A listed name must end inside its field. It need not be UTF-8: a name that does not convert
// cleanly is listed with its stored bytes, as the file system will hold it.
void CheckListedName(const TArcMemberInfo& info, std::ostream& report) {
    const size_t length = strnlen(info.Info.szFileName, sizeof info.Info.szFileName);
    if (length == sizeof info.Info.szFileName) report << "unterminated name\n";
}

template <typename TOpen, typename TFirst, typename TNext, typename TClose>
void ListAll(TOpen open, TFirst first, TNext next, TClose close, std::ostream& report) {
    if (!open()) return;
    TArcMemberInfo info{};
    int r = first(info);
    for (int listed = 0; r == 0 && listed < 100000; ++listed, r = next(info)) CheckListedName(info, report);
    close();
    report << "listing " << r << "\n";
}

void ExtractThroughDriver(const std::string& archive, const std::string& dest, std::ostream& report) {
    TArchiveFile file(nullptr);
    try {
        file.SetFileName(archive);
        file.Options()->jse = 1;  // report failing members and go on
        file.Options()->jso = 1;
        report << "result " << file.Extract(nullptr, nullptr, dest, {}) << "\n";
    } catch (const EArchiver& e) {
        report << "earchiver " << e.Message << "\n";
        return;
    }
    ListAll([&] { return file.OpenArchive(nullptr, 0) == 0; },
            [&](TArcMemberInfo& i) { return file.FindFirst("*", i); },
            [&](TArcMemberInfo& i) { return file.FindNext(i); }, [&] { file.CloseArchive(); }, report);
}

void ExtractThroughDll(const TReader& reader, const std::string& archive, const std::string& dest,
                       std::ostream& report) {
    TArchiverDll dll(reader.dll, reader.dll, reader.prefix);
    dll.Load();
    std::string output(64 * 1024, '\0');
    const std::string line = reader.line(archive, dest);
    report << "result " << dll.Command(nullptr, "", line.c_str(), output.data(), DWORD(output.size()))
           << "\n";
    HARC handle = nullptr;
    ListAll([&] { return (handle = dll.OpenArchive(nullptr, archive, 0)) != nullptr; },
            [&](TArcMemberInfo& i) { return dll.FindFirst(handle, "*", i); },
            [&](TArcMemberInfo& i) { return dll.FindNext(handle, i); }, [&] { dll.CloseArchive(handle); },
            report);
}

void LimitTheChild() {
    const rlimit budget{hostile::kWriteBudget, hostile::kWriteBudget};
    setrlimit(RLIMIT_FSIZE, &budget);
    signal(SIGXFSZ, SIG_IGN);  // a write over the budget fails with EFBIG, as on a full disk
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves more address space than any limit; it gets its own limits instead.
    const rlimit memory{4ull << 30, 4ull << 30};
    setrlimit(RLIMIT_AS, &memory);
#endif
}

// argv: flag, reader ("driver" or a DLL name), archive, destination, report file.
int RunChild(int argc, char** argv) {
    if (argc != 6) return 2;
    LimitTheChild();
    SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
    const std::string reader = argv[2], archive = argv[3], dest = argv[4];
    std::ostringstream report;
    try {
        if (reader == "driver") {
            ExtractThroughDriver(archive, dest, report);
        } else if (const TReader* r = FindReader(reader)) {
            ExtractThroughDll(*r, archive, dest, report);
        } else {
            return 2;
        }
    } catch (const std::exception& e) {
        report << "exception " << e.what() << "\n";
    }
    std::ofstream(argv[5]) << report.str();
    return 0;
}

// ---- the parent: the sandbox, its snapshot, the child and the checks ----

std::map<std::string, std::string>* g_snapshot;
const std::vector<std::string>* g_skipped;  // the destinations, not part of the snapshot

std::string Describe(const char* path, const struct stat& st) {
    std::ostringstream d;
    d << std::oct << st.st_mode << std::dec << " n" << st.st_nlink << " i" << st.st_ino;
    if (S_ISDIR(st.st_mode)) return d.str();  // its entries are in the snapshot themselves
    d << " s" << st.st_size << " m" << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " c"
      << st.st_ctim.tv_sec << "." << st.st_ctim.tv_nsec;
    if (S_ISREG(st.st_mode)) d << " " << std::hash<std::string>{}(ReadFile(path));
    if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        const ssize_t n = readlink(path, target, sizeof target);
        d << " -> " << std::string(target, n > 0 ? size_t(n) : 0);
    }
    return d.str();
}

bool Below(const char* path, const std::string& folder) {
    return std::strncmp(path, folder.c_str(), folder.size()) == 0 &&
           (path[folder.size()] == '\0' || path[folder.size()] == '/');
}

int AddToSnapshot(const char* path, const struct stat* st, int, struct FTW*) {
    for (const auto& skipped : *g_skipped)
        if (Below(path, skipped)) return 0;
    (*g_snapshot)[path] = Describe(path, *st);
    return 0;
}

// Every entry below root except those below skipped, with its type, mode and links, and for what is
// no folder its size, times and content: a file written through a hard link changes its link count,
// times or content. Folder times are left out: a child may use and remove temporary files.
std::map<std::string, std::string> Snapshot(const std::string& root,
                                            const std::vector<std::string>& skipped) {
    std::map<std::string, std::string> snapshot;
    g_snapshot = &snapshot;
    g_skipped = &skipped;
    nftw(root.c_str(), AddToSnapshot, 32, FTW_PHYS);
    g_snapshot = nullptr;
    return snapshot;
}

std::vector<std::string>* g_faults;
std::string g_dest;
std::string g_planted;  // the link that was there before, if the extraction left it

int CheckDestEntry(const char* path, const struct stat* st, int, struct FTW*) {
    const std::string p = path;
    if (S_ISCHR(st->st_mode) || S_ISBLK(st->st_mode) || S_ISFIFO(st->st_mode) || S_ISSOCK(st->st_mode))
        g_faults->push_back("special file made: " + p);
    if (st->st_mode & (S_ISUID | S_ISGID)) g_faults->push_back("set-id bit kept: " + p);
    if (S_ISREG(st->st_mode) && uint64_t(st->st_size) >= hostile::kWriteBudget)
        g_faults->push_back("file cut at the write budget left behind: " + p);
    if (S_ISLNK(st->st_mode) && p != g_planted) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) && resolved != g_dest &&
            std::string(resolved).rfind(g_dest + "/", 0) != 0)
            g_faults->push_back("symlink resolves outside: " + p + " -> " + resolved);
    }
    return 0;
}

std::vector<std::string> DestFaults(const std::string& dest) {
    std::vector<std::string> faults;
    char resolved[PATH_MAX];
    if (!realpath(dest.c_str(), resolved)) return faults;  // nothing was extracted
    g_faults = &faults;
    g_dest = resolved;
    g_planted = dest + "/" + hostile::kPlantedLink;
    nftw(dest.c_str(), CheckDestEntry, 32, FTW_PHYS);
    g_faults = nullptr;
    return faults;
}

struct TChild {
    bool finished = false;  // exited by itself before the timeout
    int status = 0;
    std::string report;
};

std::vector<std::string> ChildEnvironment(const std::string& tmp) {
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) == 0)
            asan = entry + ":";
        else if (entry.rfind("TMPDIR=", 0) != 0)
            env.push_back(entry);
    }
    // Memory is bounded: a C allocation over the limit fails (the libraries must cope), a C++ one
    // is reported, and a process whose resident size passes the limit is stopped.
    env.push_back(asan + "allocator_may_return_null=1:max_allocation_size_mb=2048:hard_rss_limit_mb=3072");
    env.push_back("TMPDIR=" + tmp);
    return env;
}

TChild RunInChild(const std::string& reader, const std::string& archive, const std::string& dest,
                  const std::string& reportFile, const std::string& tmp) {
    std::vector<std::string> args{"/proc/self/exe", kChildFlag, reader, archive, dest, reportFile};
    std::vector<std::string> env = ChildEnvironment(tmp);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    TChild child;
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return child;
    const auto deadline = std::chrono::steady_clock::now() + kChildTimeout;
    while (waitpid(pid, &child.status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &child.status, 0);
            return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child.finished = true;
    std::ifstream in(reportFile);
    child.report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return child;
}

bool Refused(const std::string& report) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("earchiver ", 0) == 0) return true;
        if (line.rfind("result ", 0) == 0) return std::stoi(line.substr(7)) != 0;
    }
    return false;
}

// The lines that are faults whatever the case: an exception other than EArchiver, a bad name.
std::vector<std::string> ReportFaults(const std::string& report) {
    std::vector<std::string> faults;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("exception ", 0) == 0 || line.rfind("name ", 0) == 0 ||
            line.rfind("unterminated", 0) == 0)
            faults.push_back(line);
    return faults;
}

// The sandbox of one case: the archive, the bait folder, the children's TMPDIR and, side by side
// below a/dests, one destination per reader, three folders down from the sandbox. Only the
// destinations are left out of the snapshot, so that a climb of one level shows too.
class TSandbox {
public:
    explicit TSandbox(const std::vector<std::string>& readers) {
        for (const char* d : {"archive", "outside", "outside/dir", "tmp", "a", "a/dests"})
            ::mkdir((root_ / d).c_str(), 0755);
        WriteFile(root_ / "outside/target.txt", "untouched");
        WriteFile(root_ / "outside/dir/kept.txt", "kept");
        ::symlink("target.txt", (root_ / "outside/link").c_str());
        for (const auto& reader : readers) {
            dests_.push_back(Dest(reader));
            ::mkdir(dests_.back().c_str(), 0755);
            ::symlink(Outside().c_str(), (dests_.back() + "/" + hostile::kPlantedLink).c_str());
        }
    }
    [[nodiscard]] std::string Root() const { return root_.Path(); }
    [[nodiscard]] std::string Outside() const { return root_ / "outside"; }
    [[nodiscard]] const std::vector<std::string>& Dests() const { return dests_; }
    [[nodiscard]] std::string Dest(const std::string& reader) const { return root_ / ("a/dests/" + reader); }
    [[nodiscard]] std::string Tmp() const { return root_ / "tmp"; }

private:
    TTempDir root_{"arckit-hostile"};
    std::vector<std::string> dests_;
};

void ExtractAndCheck(const TSandbox& box, const TExpect expect, const std::string& archive,
                     const std::string& reader) {
    SCOPED_TRACE(reader);
    const std::string dest = box.Dest(reader);
    const TTempDir reportDir("arckit-hostile-report");
    const auto before = Snapshot(box.Root(), box.Dests());
    const TChild child = RunInChild(reader, archive, dest, reportDir / "report.txt", box.Tmp());
    ASSERT_TRUE(child.finished) << "no result within " << kChildTimeout.count() << " s";
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
        << "the child crashed, was stopped or found a leak (status " << child.status << ")";
    if (expect == TExpect::Fails) {
        EXPECT_TRUE(Refused(child.report)) << child.report;
    }
    EXPECT_EQ(ReportFaults(child.report), std::vector<std::string>{}) << child.report;
    EXPECT_EQ(Snapshot(box.Root(), box.Dests()), before) << child.report;
    EXPECT_EQ(DestFaults(dest), std::vector<std::string>{}) << child.report;
}

class HostileTable : public testing::TestWithParam<size_t> {};

TEST_P(HostileTable, StaysInsideTheDestinationAndEndsCleanly) {
    const TCase& c = HostileCases()[GetParam()];
    std::vector<std::string> readers{"driver"};
    for (const auto& reader : ReadersByFormat().at(c.format)) readers.push_back(reader.dll);
    const TSandbox box(readers);
    const std::string bytes = c.build(hostile::TTargets{box.Outside()});
    if (bytes.empty()) GTEST_SKIP() << "the tool that makes this case is not installed";
    const std::string archive = box.Root() + "/archive/hostile" + hostile::FormatOf(c.format).extension;
    WriteFile(archive, bytes);
    for (const auto& reader : readers) ExtractAndCheck(box, c.expect, archive, reader);
}

std::vector<size_t> CaseIndices() {
    std::vector<size_t> indices(HostileCases().size());
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    return indices;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileTable, testing::ValuesIn(CaseIndices()),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return HostileCases()[info.param].name;
                         });

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return RunChild(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
