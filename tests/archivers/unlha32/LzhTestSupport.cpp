/*
 * Loads the archiver DLL once for the test process, runs command lines through it, and makes,
 * dates and compares the files the tests work on. A snapshot is filled by a callback of nftw,
 * which passes no user data, so the map, the root's length and the time flag travel in file-level
 * variables. Two snapshots must therefore not run at once.
 */
#include "LzhTestSupport.h"

#include <arckit/platform/DynamicLibrary.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace arckit;

namespace lzhtest {

TArchiverDll& Dll() {
    // Built on first use and never deleted. The search folder has to be set before Load looks for
    // the module.
    static TArchiverDll* dll = [] {
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        auto* binding = new TArchiverDll("LHA 形式書庫", "UNLHA32.DLL", "Unlha");
        binding->Load();  // the entries that do not load on demand need the module already
        return binding;
    }();
    return *dll;
}

TRun RunLine(const std::string& line) {
    std::string output(64 * 1024, '\0');
    TRun run;
    run.code = Dll().Command(nullptr, "", line.c_str(), output.data(), DWORD(output.size()));
    run.text = output.c_str();
    return run;
}

void MakeDirs(const std::string& path) {
    // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b". Folders that already
    // exist just make mkdir fail, which is ignored.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos) break;
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

void SetMtime(const std::string& path, int64_t seconds) {
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

int64_t Mtime(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

namespace {

std::map<std::string, std::string>* g_snapshot;
size_t g_rootLength;
bool g_withTimes;

int AddToSnapshot(const char* path, const struct stat* st, int type, struct FTW*) {
    // Leaves out the root itself. The + 1 below skips the slash, so the root must be given without
    // a trailing one.
    if (std::strlen(path) <= g_rootLength) return 0;
    const std::string rel = path + g_rootLength + 1;
    std::string value;
    if (type == FTW_D) {
        value = "d";
    } else if (type == FTW_SL) {
        char target[4096];
        const ssize_t n = readlink(path, target, sizeof target);
        value = "l:";
        value.append(target, n > 0 ? size_t(n) : 0);
    } else {
        value = "f:";
        value += ReadFile(path);
        if (g_withTimes) value += "@" + std::to_string(st->st_mtim.tv_sec);
    }
    (*g_snapshot)[rel] = value;
    return 0;
}

}  // namespace

std::map<std::string, std::string> Snapshot(const std::string& root, bool withTimes) {
    std::map<std::string, std::string> snapshot;
    g_snapshot = &snapshot;
    g_rootLength = root.size();
    g_withTimes = withTimes;
    // FTW_PHYS reports symlinks as themselves instead of following them.
    nftw(root.c_str(), AddToSnapshot, 64, FTW_PHYS);
    return snapshot;
}

}  // namespace lzhtest
