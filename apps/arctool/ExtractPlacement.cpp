/*
 * Moves extracted members to their destination by renaming them, and merges folders that exist on
 * both sides. PlaceExtracted walks the top level and hands each entry to PlaceEntry, which calls
 * itself for the contents when a folder meets a folder. Failures and kept files are counted in one
 * PlacementResult passed down the walk, so a failed member does not stop the others.
 */
#include "ExtractPlacement.h"

#include <arckit/platform/PrintableName.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace arckit::arctool {

namespace {

void Fail(PlacementResult& result, std::ostream& err, const std::string& path, const std::string& why) {
    err << "arctool: " << PrintableName(path) << ": " << why << "\n";
    ++result.failed;
}

// The names are gathered before anything is moved, since it is left open what readdir returns for
// a folder whose entries change during the walk.
std::vector<std::string> EntriesOf(const std::string& folder) {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return names;
}

// Strictly newer: at equal times, to the nanosecond, KeepNewer does not keep the existing file.
bool NewerThan(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

void Move(const std::string& from, const std::string& to, PlacementResult& result, std::ostream& err) {
    if (::rename(from.c_str(), to.c_str()) != 0) Fail(result, err, to, std::strerror(errno));
}

}  // namespace

void PlaceEntry(const std::string& from, const std::string& to, ExistingFiles policy, PlacementResult& result,
                std::ostream& err) {
    struct stat source {
    }, target{};
    if (::lstat(from.c_str(), &source) != 0) return;  // the DLL made nothing there
    // lstat looks at a link itself, so a link that points nowhere still counts as something in the
    // way.
    if (::lstat(to.c_str(), &target) != 0) {
        Move(from, to, result, err);  // a whole folder moves in one step
        return;
    }
    // Not used when both are folders: those are merged whatever the policy, which then applies to
    // their contents.
    const bool keep =
        policy == ExistingFiles::KeepOld || (policy == ExistingFiles::KeepNewer && NewerThan(target, source));
    if (S_ISDIR(source.st_mode)) {
        if (S_ISDIR(target.st_mode)) {
            for (const std::string& name : EntriesOf(from))
                PlaceEntry(from + "/" + name, to + "/" + name, policy, result, err);
        } else if (keep) {
            ++result.kept;
        } else if (::unlink(to.c_str()) != 0) {
            Fail(result, err, to, std::strerror(errno));
        } else {
            // A link in the way is replaced, never followed (as bsdtar does): what it points to is
            // no part of the destination.
            Move(from, to, result, err);
        }
        return;
    }
    if (keep) {
        ++result.kept;
        return;
    }
    if (S_ISDIR(target.st_mode)) {
        if (::rmdir(to.c_str()) != 0) {  // only an empty folder gives way to a file, as with bsdtar
            Fail(result, err, to, "is a folder; the member is not extracted");
            return;
        }
    }
    Move(from, to, result, err);  // replaces a file or a link itself, atomically
}

PlacementResult PlaceExtracted(const std::string& from, const std::string& to, ExistingFiles policy,
                               std::ostream& err) {
    PlacementResult result;
    for (const std::string& name : EntriesOf(from)) {
        const std::string target = to + "/" + name;
        // The private folder can lie inside the destination: with `to` "out" and `from`
        // "out/.arctool-1", a member named ".arctool-1" would land on the folder being emptied.
        // The comparison is of text, so `from` has to be spelled with the same prefix as `to`.
        if (target == from) {
            Fail(result, err, target, "is the name of arctool's private folder; the member is not extracted");
            continue;
        }
        PlaceEntry(from + "/" + name, target, policy, result, err);
    }
    return result;
}

}  // namespace arckit::arctool
