/*
 * Turns the names of a command into the files to add, with notes on names and entries that could
 * not be added. Name looks up a plain name itself and leaves one with a wildcard to Expand; both
 * pass what they find to Entry, which filters it and hands folders to Walk, and Walk calls Entry
 * again for their content. The disk path and the stored name travel side by side through this
 * recursion. Files enter the result only through Add, which drops repeated stored names.
 */
#include "FileCollector.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "ResultCodes.h"
#include "Selection.h"
#include "Wildcard.h"

namespace arc {

namespace {

// Bounds the recursion of Walk and Expand; what lies deeper is not collected.
constexpr int kMaxDepth = 256;

// Joins path parts with one "/" and without "." parts or doubled delimiters.
std::string Normalize(const std::string& path) {
    std::string out;
    size_t start = 0;
    // The "<=" only adds an empty last part, which is dropped: "./a//b/" becomes "a/b". A leading
    // "/" vanishes the same way, so "/etc/hosts" becomes "etc/hosts".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

class TCollector {
public:
    TCollector(const TCommand& command, dev_t skipDevice, ino_t skipInode)
        : command_(command),
          selection_({}, command.exclusions),
          skipDevice_(skipDevice),
          skipInode_(skipInode) {
        base_ = command.directory;
        // The closing "/" lets Name simply prepend the base, and keeps a base of "/data/in" from
        // matching the start of "/data/input/x".
        if (!base_.empty() && base_.back() != '/') base_ += '/';
    }

    void Name(const std::string& name) {
        const bool absolute = !name.empty() && name.front() == '/';
        const std::string diskPath = absolute ? name : base_ + name;
        std::string stored;
        // With the base "/data/", "/data/a/b.txt" is stored as "a/b.txt".
        if (absolute && !base_.empty() && name.compare(0, base_.size(), base_) == 0)
            stored = Normalize(name.substr(base_.size()));
        else
            stored = Normalize(name);  // an absolute name is stored without its root
        const std::string leaf(FileNamePart(name));
        if (HasWildcard(leaf)) {
            const size_t slash = diskPath.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : diskPath.substr(0, slash + 1);
            const size_t storedSlash = stored.rfind('/');
            const std::string storedFolder =
                storedSlash == std::string::npos ? "" : stored.substr(0, storedSlash + 1);
            if (!Expand(folder, storedFolder, leaf, 0))
                collected_.notes.push_back({kWarnNotExist, name, "no file matches"});
            return;
        }
        struct stat st {};
        // stat follows links, so a link to a folder that is named outright is entered, unlike one
        // that Walk comes across.
        if (stat(diskPath.c_str(), &st) != 0) {
            collected_.notes.push_back(
                {kWarnNotExist, name, std::string("cannot add: ") + std::strerror(errno)});
            return;
        }
        Entry(diskPath, stored, st, command_.recursion >= 1, 0, true);
    }

    TCollected Take() { return std::move(collected_); }

private:
    // Adds one file or folder found at diskPath under the stored name.
    void Entry(const std::string& diskPath, const std::string& stored, const struct stat& st, bool recurse,
               int depth, bool named) {
        // A folder's stored name is empty for "." or the base folder itself: it gets no member of
        // its own, but its content is still collected.
        if (stored.empty() && !S_ISDIR(st.st_mode)) return;
        // Device and inode together identify the file to leave out, whatever path or link leads to
        // it.
        if (st.st_dev == skipDevice_ && st.st_ino == skipInode_) return;
        const std::string storedName = command_.storeFolders ? stored : std::string(FileNamePart(stored));
        // This returns before Walk, so excluding a folder leaves out everything below it too.
        if (!storedName.empty() && selection_.Excludes(storedName)) return;
        if (S_ISREG(st.st_mode)) {
            Add({storedName, diskPath, false, uint64_t(st.st_size), int64_t(st.st_mtim.tv_sec)}, named);
        } else if (S_ISDIR(st.st_mode)) {
            if (!stored.empty() && command_.storeFolders)
                Add({storedName, diskPath, true, 0, int64_t(st.st_mtim.tv_sec)}, named);
            if (recurse) Walk(diskPath, stored, depth);
        } else {
            collected_.notes.push_back(
                {kWarnUnknownType, stored, "not added: devices, pipes and sockets are never read"});
        }
    }

    void Walk(const std::string& folder, const std::string& storedFolder, int depth) {
        if (depth >= kMaxDepth) return;
        for (const auto& name : List(folder)) {
            const std::string diskPath = Join(folder, name);
            struct stat st {};
            if (lstat(diskPath.c_str(), &st) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                // A link to a file adds the file's content; a link to a folder is not entered.
                if (stat(diskPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
            }
            // Walk runs only when recursion is wanted, so it passes true on; nothing found here
            // counts as named, which keeps Add quiet about repeats.
            Entry(diskPath, storedFolder.empty() ? name : storedFolder + "/" + name, st, true, depth + 1,
                  false);
        }
    }

    // Files in folder matching pattern; with recursion 2, also in its subfolders.
    bool Expand(const std::string& folder, const std::string& storedFolder, const std::string& pattern,
                int depth) {
        bool any = false;
        if (depth >= kMaxDepth) return any;
        for (const auto& name : List(folder)) {
            const std::string diskPath = Join(folder, name);
            struct stat st {};
            if (lstat(diskPath.c_str(), &st) != 0) continue;
            const bool isLink = S_ISLNK(st.st_mode);
            if (isLink && stat(diskPath.c_str(), &st) != 0) continue;
            const std::string stored = Normalize(storedFolder + name);
            // A matching folder goes to Entry, which takes its whole content from recursion 1 on;
            // the else keeps it from being searched for the pattern as well.
            if (MatchWildcard(pattern, name) && !(isLink && S_ISDIR(st.st_mode))) {
                Entry(diskPath, stored, st, command_.recursion >= 1 && !isLink, depth, false);
                // Set even when Entry then excludes the file, so the "no file matches" note means
                // that the pattern itself found nothing.
                any = true;
            } else if (command_.recursion >= 2 && S_ISDIR(st.st_mode) && !isLink) {
                // "|=" calls Expand even when any is already true; a short-circuiting "||" would
                // skip the remaining subfolders. The "/" is needed because the stored name is
                // built by plain appending.
                any |= Expand(diskPath + "/", stored + "/", pattern, depth + 1);
            }
        }
        return any;
    }

    std::vector<std::string> List(const std::string& folder) {
        std::vector<std::string> names;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
        // A folder that cannot be opened counts as empty.
        if (!dir) return names;
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            // This concerns only entries found by listing; a dot file named outright never passes
            // here and is added.
            if (name[0] == '.' && !command_.anyAttributes) continue;
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());  // a stable order makes archives reproducible
        return names;
    }

    static std::string Join(const std::string& folder, const std::string& name) {
        if (folder.empty()) return name;
        return folder.back() == '/' ? folder + name : folder + "/" + name;
    }

    void Add(TFileToAdd file, bool named) {
        std::string key = file.storedName;
        // The first file under a stored name wins. Without stored folders, "a/x.txt" and "b/x.txt"
        // both become "x.txt", and the second is dropped, with a note only if it was named itself.
        if (!seen_.insert(key).second) {
            if (named) collected_.notes.push_back({kWarnAlreadyExist, key, "named twice: added once"});
            return;
        }
        collected_.files.push_back(std::move(file));
    }

    // Held by reference, so the command must outlive the collector.
    const TCommand& command_;
    TSelection selection_;
    dev_t skipDevice_;
    ino_t skipInode_;
    std::string base_;
    std::set<std::string> seen_;
    TCollected collected_;
};

}  // namespace

// Names are taken in the order of the command, which decides which file wins when two share a
// stored name.
TCollected CollectFiles(const TCommand& command, dev_t skipDevice, ino_t skipInode) {
    TCollector collector(command, skipDevice, skipInode);
    for (const auto& name : command.names) collector.Name(name);
    return collector.Take();
}

}  // namespace arc
