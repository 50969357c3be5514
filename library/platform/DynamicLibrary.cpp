#include <arckit/platform/DynamicLibrary.h>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace arckit {

#ifndef ARCKIT_INSTALLED_ARCHIVER_DIR
#define ARCKIT_INSTALLED_ARCHIVER_DIR ""
#endif
#ifndef ARCKIT_BUILD_LIBRARY_DIR
#define ARCKIT_BUILD_LIBRARY_DIR ""
#endif

namespace {

// A program may set the list on one thread while another loads a DLL.
struct TSearchDirs {
    std::mutex mutex;
    std::vector<std::string> dirs;
};

TSearchDirs& SearchDirs() {
    // Built on first use, so the order of static initialisation does not matter.
    static TSearchDirs list;
    return list;
}

std::vector<std::string> SearchDirsCopy() {
    auto& list = SearchDirs();
    std::lock_guard lock(list.mutex);
    return list.dirs;
}

// Per thread, as the platform's last error is: a load failing on another thread must not change
// what this thread reads after its own LoadLibrary.
std::string& LoadError() {
    thread_local std::string text;
    return text;
}

std::string ProgramPath() {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the returned length alone decides where the text
    // ends.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// The entry of dir whose name equals fileName without regard to case; an exact match wins.
std::string FindInDirectory(const std::string& dir, const std::string& fileName) {
    if (dir.empty()) return {};
    const std::string exact = dir + "/" + fileName;
    if (access(exact.c_str(), F_OK) == 0) return exact;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return {};
    // Among several names that differ only in case, the first one readdir delivers wins, and that
    // order is not defined.
    while (dirent* e = readdir(d.get()))
        if (strcasecmp(e->d_name, fileName.c_str()) == 0) return dir + "/" + e->d_name;
    return {};
}

}  // namespace

std::string ProgramDirectory() {
    const std::string path = ProgramPath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The folder of this library's own file: the DLLs are installed beside it, in
// arckit/archivers, wherever the installed tree was put or moved since the build was configured.
// Empty in the build tree, whose folders stand for no installation.
static std::string OwnLibraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&OwnLibraryDirectory), &info) == 0 || !info.dli_fname) return {};
    const std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string dir = path.substr(0, slash);
    std::error_code ec;
    if (*ARCKIT_BUILD_LIBRARY_DIR && std::filesystem::equivalent(dir, ARCKIT_BUILD_LIBRARY_DIR, ec))
        return {};
    return dir;
}

std::vector<std::string> InstalledArchiverDirs() {
    std::vector<std::string> dirs{ProgramDirectory() + "/../lib/arckit/archivers"};
    if (const std::string own = OwnLibraryDirectory(); !own.empty())
        dirs.push_back(own + "/arckit/archivers");
    if (*ARCKIT_INSTALLED_ARCHIVER_DIR) dirs.emplace_back(ARCKIT_INSTALLED_ARCHIVER_DIR);
    return dirs;
}

void SetLibrarySearchDirs(std::vector<std::string> dirs) {
    auto& list = SearchDirs();
    std::lock_guard lock(list.mutex);
    list.dirs = std::move(dirs);
}

std::vector<std::string> LibrarySearchDirs() { return SearchDirsCopy(); }

std::string FindLibraryFile(const std::string& fileName) {
    if (fileName.empty()) return {};
    if (fileName.find('/') != std::string::npos)
        return access(fileName.c_str(), F_OK) == 0 ? fileName : std::string();
    std::vector<std::string> dirs{ProgramDirectory()};
    for (auto& d : SearchDirsCopy()) dirs.push_back(std::move(d));
    for (auto& d : InstalledArchiverDirs()) dirs.push_back(std::move(d));
    for (const auto& dir : dirs)
        if (auto found = FindInDirectory(dir, fileName); !found.empty()) return found;
    return {};
}

HMODULE LoadLibrary(const std::string& fileName) {
    const std::string path = FindLibraryFile(fileName);
    if (path.empty()) {
        LoadError() = fileName + ": not found";
        return nullptr;
    }
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps equal entry names in different DLLs from binding to one another.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its state when read, so it is called once and the pointer kept.
        const char* err = dlerror();
        LoadError() = err ? err : path;
    }
    return handle;
}

// dlclose answers 0 for success, the reverse of BOOL.
BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0 ? 1 : 0; }

namespace {
thread_local unsigned long entryLookups = 0;
}  // namespace

unsigned long EntryLookupsOnThisThread() { return entryLookups; }

void* GetProcAddress(HMODULE module, const std::string& entryName) {
    ++entryLookups;
    if (!module) return nullptr;
    return dlsym(module, entryName.c_str());
}

std::string GetModuleFileName(HMODULE module) {
    if (!module) return ProgramPath();
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    char resolved[PATH_MAX];
    // l_name may be relative or a symbolic link; if it cannot be resolved, the loader's own
    // spelling is returned.
    return realpath(map->l_name, resolved) ? std::string(resolved) : std::string(map->l_name);
}

DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    const std::string path = GetModuleFileName(module);
    // One byte is reserved for the NUL: with size 5 the path "/a/b/c" is cut to "/a/b" and 4 is
    // returned.
    const size_t n = std::min<size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
    return DWORD(n);
}

std::string LastLoadError() { return LoadError(); }

}  // namespace arckit
