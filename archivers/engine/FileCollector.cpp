/*
 * Turns the names of an adding command into a list of files with their stored names, plus notes on
 * what could not go in. Name sends a wildcard to Expand and anything else to Entry; Entry adds
 * what it is given and, for a folder, goes on through Walk, which calls Entry again for the
 * content. Add keeps the file list and named_ in step. Take comes last, once: it drops repeated
 * stored names and moves the result out.
 */
#include "FileCollector.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "ResultCodes.h"
#include "Selection.h"
#include "Wildcard.h"

namespace arc {

namespace {

// Walk and Expand return without listing at this depth, counted from 0 at the name given, which
// bounds their recursion.
constexpr int kMaxDepth = 256;

// Joins path parts with one "/" and without "." parts or doubled delimiters.
std::string Normalize(const std::string& path) {
    // Leading and trailing delimiters go too: "./a//b/" becomes "a/b", while "/" and "." become
    // "". The loop runs once more at start == size, where the part is empty and adds nothing.
    std::string out;
    size_t start = 0;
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
        // The trailing "/" lets Name compare base_ as a plain prefix: with base "/a/b/", the name
        // "/a/bc/x" does not count as lying inside.
        base_ = command.directory;
        if (!base_.empty() && base_.back() != '/') base_ += '/';
    }

    void Name(const std::string& name) {
        const bool absolute = !name.empty() && name.front() == '/';
        const std::string diskPath = absolute ? name : base_ + name;
        // With base "/a/b/", the name "/a/b/c/x" is stored as "c/x" and "/etc/x" as "etc/x".
        std::string stored;
        if (absolute && !base_.empty() && name.compare(0, base_.size(), base_) == 0)
            stored = Normalize(name.substr(base_.size()));
        else
            stored = Normalize(name);  // an absolute name is stored without its root
        const std::string leaf(FileNamePart(name));
        if (HasWildcard(leaf)) {
            // Both folder strings keep their trailing "/", because Expand appends a found name
            // straight to the stored one. Without a "/" in the path, the current folder is listed
            // and nothing is put before the stored names.
            const size_t slash = diskPath.rfind('/');
            const std::string folder = slash == std::string::npos ? "." : diskPath.substr(0, slash + 1);
            const size_t storedSlash = stored.rfind('/');
            const std::string storedFolder =
                storedSlash == std::string::npos ? "" : stored.substr(0, storedSlash + 1);
            // A match counts even when Entry then leaves the file out, so a pattern whose matches
            // are all excluded brings no note.
            if (!Expand(folder, storedFolder, leaf, 0))
                collected_.notes.push_back({kWarnNotExist, name, "no file matches"});
            return;
        }
        struct stat st {};
        if (!Look(diskPath, st)) {
            collected_.notes.push_back(
                {kWarnNotExist, name, std::string("cannot add: ") + std::strerror(errno)});
            return;
        }
        Entry(diskPath, stored, st, command_.recursion >= 1, 0, true);
    }

    TCollected Take() {
        DropRepeatedNames();
        return std::move(collected_);
    }

private:
    // What lies at path: the link itself, or what it points to when links are followed.
    bool Look(const std::string& path, struct stat& st) const {
        // When links are followed, a link that leads nowhere fails here, as a missing file does.
        return (command_.followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0;
    }

    static std::string LinkTarget(const std::string& path) {
        std::string target(256, '\0');
        for (;;) {
            const ssize_t n = readlink(path.c_str(), target.data(), target.size());
            if (n < 0) return {};
            // readlink neither ends the text with a null nor tells that it cut it. A full buffer
            // may therefore hold only part of the target, so a target of exactly 256 bytes is read
            // again with 512.
            if (size_t(n) < target.size()) {
                target.resize(size_t(n));
                return target;
            }
            target.resize(target.size() * 2);
        }
    }

    // Where a followed link leads: the writers open files without following a last link, so
    // that no link put in a file's place meanwhile is read through.
    static std::string Resolved(const std::string& path) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // realpath allocates its result with malloc, so it is released with free; if it fails, the
        // path is used as it came.
        std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
        return real ? std::string(real.get()) : path;
    }

    // Adds one file, folder or link found at path under the stored name.
    void Entry(std::string path, const std::string& stored, const struct stat& st, bool recurse, int depth,
               bool named) {
        std::string diskPath = command_.followLinks ? Resolved(path) : std::move(path);
        // A name such as "." has an empty stored name. Only a folder may go on with it: it gets no
        // entry of its own, and its content is stored as "x", not "./x".
        if (stored.empty() && !S_ISDIR(st.st_mode)) return;
        // Comparing device and inode recognises the file to skip under whatever path or hard link
        // it is reached.
        if (st.st_dev == skipDevice_ && st.st_ino == skipInode_) return;
        // Without folders, "d1/a" and "d2/a" both become "a"; DropRepeatedNames then keeps the
        // first.
        std::string storedName = command_.storeFolders ? stored : std::string(FileNamePart(stored));
        // An excluded folder returns here, before Walk, so its content stays out with it.
        if (!storedName.empty() && selection_.Excludes(storedName)) return;
        if (S_ISREG(st.st_mode)) {
            Add({std::move(storedName),
                 std::move(diskPath),
                 false,
                 uint64_t(st.st_size),
                 int64_t(st.st_mtim.tv_sec),
                 false,
                 {}},
                named);
        } else if (S_ISLNK(st.st_mode)) {
            // Reached only when links are not followed, since stat reports the target's type and
            // not a link. The size is set below from the target actually read.
            TFileToAdd link{storedName,          diskPath, false, 0, int64_t(st.st_mtim.tv_sec), true,
                            LinkTarget(diskPath)};
            link.size = link.linkTarget.size();
            if (link.linkTarget.empty())
                collected_.notes.push_back({kWarnFileOpen, stored, "cannot read the symlink"});
            else
                Add(std::move(link), named);
        } else if (S_ISDIR(st.st_mode)) {
            if (!stored.empty() && command_.storeFolders)
                Add({storedName, diskPath, true, 0, int64_t(st.st_mtim.tv_sec), false, {}}, named);
            if (!recurse) return;
            // Followed links can lead back into a folder being walked: that one is not entered again.
            const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
            // The id is erased after the walk, so the set holds only the folders that enclose the
            // current one. A folder reached twice by separate paths is walked both times; only a
            // loop is stopped.
            if (!walking_.insert(id).second) {
                collected_.notes.push_back(
                    {kWarnNotExist, stored, "not entered: a symlink leads back into a folder being added"});
                return;
            }
            Walk(diskPath, stored, depth);
            walking_.erase(id);
        } else {
            collected_.notes.push_back(
                {kWarnUnknownType, stored, "not added: devices, pipes and sockets are never read"});
        }
    }

    void Walk(const std::string& folder, const std::string& storedFolder, int depth) {
        if (depth >= kMaxDepth) return;
        for (const auto& name : List(folder)) {
            std::string diskPath = Join(folder, name);
            struct stat st {};
            if (!Look(diskPath, st)) {
                collected_.notes.push_back({kWarnNotExist, Join(storedFolder, name),
                                            std::string("cannot add: ") + std::strerror(errno)});
                continue;
            }
            // Below a folder being walked, subfolders are always entered; the recursion setting
            // was already applied where the walk began.
            Entry(std::move(diskPath), storedFolder.empty() ? name : storedFolder + "/" + name, st, true,
                  depth + 1, false);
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
            // Passed over without a note: the pattern was given, not this name.
            if (!Look(diskPath, st)) continue;
            const std::string stored = Normalize(storedFolder + name);
            // A matching folder goes to Entry whole and is not searched for the pattern as well;
            // only folders that do not match are searched, and only with recursion 2.
            if (MatchWildcard(pattern, name)) {
                Entry(diskPath, stored, st, command_.recursion >= 1, depth, false);
                any = true;
            } else if (command_.recursion >= 2 && S_ISDIR(st.st_mode)) {
                // The |= calls Expand even when any is already true; a short-circuiting || would
                // leave later subfolders unsearched.
                any |= Expand(diskPath + "/", stored + "/", pattern, depth + 1);
            }
        }
        return any;
    }

    std::vector<std::string> List(const std::string& folder) {
        std::vector<std::string> names;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
        // A folder that cannot be opened looks the same to the callers as an empty one.
        if (!dir) return names;
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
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

    // Both lists grow together, so named_[i] belongs to files[i] until DropRepeatedNames closes
    // the gaps.
    void Add(TFileToAdd file, bool named) {
        collected_.files.push_back(std::move(file));
        named_.push_back(named);
    }

    // A name found twice is added once, where it was first found. Done once over the whole list: a
    // set of names built file by file cost an allocation and a tree walk per file.
    void DropRepeatedNames() {
        std::vector<TFileToAdd>& files = collected_.files;
        if (files.size() < 2) return;
        // A folder's walk finds its names in order: a list in strictly rising order holds no repeat.
        bool rising = true;
        // A list that is not rising need not hold a repeat: folder "a" with "x" beside "a.txt"
        // gives "a", "a/x", "a.txt", and "." sorts before "/". That only costs the sort below.
        for (size_t i = 1; i < files.size() && rising; ++i)
            rising = files[i - 1].storedName < files[i].storedName;
        if (rising) return;
        // Indices are sorted instead of the files, which keep the order they were found in. Equal
        // names are ordered by index, so the first found leads its group.
        std::vector<size_t> order(files.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&files](size_t a, size_t b) {
            const int c = files[a].storedName.compare(files[b].storedName);
            return c != 0 ? c < 0 : a < b;
        });
        std::vector<bool> repeated(files.size(), false);
        bool any = false;
        for (size_t k = 1; k < order.size(); ++k) {
            // For the names b, a, b the order is 1, 0, 2: file 2 equals its neighbour, file 0, and
            // is marked. In a longer group all but the first are marked.
            if (files[order[k]].storedName != files[order[k - 1]].storedName) continue;
            repeated[order[k]] = true;
            any = true;
        }
        if (!any) return;
        size_t kept = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            if (!repeated[i]) {
                // kept never passes i, so a file is moved only into a place already dealt with,
                // and a repeated one still has its name for the note. The test avoids moving a
                // file onto itself.
                if (kept != i) files[kept] = std::move(files[i]);
                ++kept;
            } else if (named_[i]) {
                collected_.notes.push_back(
                    {kWarnAlreadyExist, files[i].storedName, "named twice: added once"});
            }
        }
        files.resize(kept);
    }

    const TCommand& command_;
    TSelection selection_;
    dev_t skipDevice_;
    ino_t skipInode_;
    std::string base_;
    std::vector<bool> named_;  // per file collected: given by name rather than found in a folder
    std::set<std::pair<dev_t, ino_t>> walking_;  // the folders being walked, outermost to innermost
    TCollected collected_;
};

}  // namespace

// Names are taken in the command's order, which decides which of two files with the same stored
// name is kept. The collector refers to command without copying it, so command must last until
// Take returns.
TCollected CollectFiles(const TCommand& command, dev_t skipDevice, ino_t skipInode) {
    TCollector collector(command, skipDevice, skipInode);
    for (const auto& name : command.names) collector.Name(name);
    return collector.Take();
}

}  // namespace arc
