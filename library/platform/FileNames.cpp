/*
 * Handles file names as text with "/" as the delimiter, and turns to the system for file status,
 * the current directory and the environment. The two extract functions cut at the same last
 * delimiter, so path plus name gives back the input. SearchPath builds candidates, lets FileExists
 * choose the first match and returns it through ExpandFileName.
 */
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/FileNames.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace arckit {

std::string ExpandFileName(const std::string& fileName) {
    std::string path = fileName;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        // Falls back to the root when the current directory cannot be read.
        path = std::string(getcwd(cwd, sizeof cwd) ? cwd : "/") + "/" + path;
    }
    std::vector<std::string> parts;
    std::stringstream in(path);
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root there is nothing to drop, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const auto& p : parts) result += "/" + p;
    // A delimiter at the end of the input is kept, so "/a/./b/" gives "/a/b/"; a name that folds
    // away entirely gives "/".
    if (result.empty() || (fileName.size() > 1 && fileName.back() == '/')) result += "/";
    return result;
}

std::string ExtractFileName(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
}

bool FileExists(const std::string& fileName) {
    struct stat st;
    return !fileName.empty() && stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& name) {
    struct stat st;
    return !name.empty() && stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetTempPath() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps path.back() below valid.
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/') path += '/';
    return path;
}

std::string SearchPath(const std::string& fileName) {
    if (fileName.empty()) return {};
    // A name that already holds a delimiter is checked as it stands and not searched for.
    if (fileName.find('/') != std::string::npos) return FileExists(fileName) ? ExpandFileName(fileName) : "";
    std::vector<std::string> dirs{ProgramDirectory(), "."};
    if (const char* path = std::getenv("PATH")) {
        std::stringstream in(path);
        // An empty entry before a colon stands for the current directory.
        for (std::string d; std::getline(in, d, ':');) dirs.push_back(d.empty() ? "." : d);
    }
    for (const auto& d : dirs) {
        const std::string candidate = d + "/" + fileName;
        if (FileExists(candidate)) return ExpandFileName(candidate);
    }
    return {};
}

}  // namespace arckit
