/*
 * Writes archive members below one destination folder and refuses names and links that lead out of
 * it. Resolve turns a member's name into a checked path, and Write takes that path and acts by the
 * member's kind. Files, folders and most hard links are made at once, while symlinks, hard links
 * to those symlinks, and the times and modes of folders are queued. Finish belongs after the last
 * Write: it makes the queued links and then stamps the folders. Folders are reached one name at a
 * time from root_, and their descriptors are shared by later members through folders_. A default
 * outcome means success, and its last value is true only when the caller's progress function
 * cancelled.
 */
#include "SafeExtractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileMode.h"
#include "LinkWalk.h"
#include "ReplacementFile.h"
#include "ResultCodes.h"

namespace arc {

namespace {

// A soft limit, compared between members and not inside OpenFolder: with 127 folders kept, a path
// with five new folders still brings the count to 132 before the next check drops them.
constexpr size_t kMaxOpenFolders = 128;
constexpr uint64_t kProgressStep = 1 << 20;
constexpr mode_t kPermissionBits = 0777;  // set-id and sticky bits are never restored

// Read once: an extraction makes many files, and /proc is asked for each otherwise.
mode_t UmaskAtFirstUse() {
    // The static is set on the first call, so a umask the process changes later is not noticed.
    static const mode_t mask = ProcessUmask();
    return mask;
}

// Reads errno, so it has to run before any cleanup call that could overwrite it. That is why
// callers take the text first and unlink afterwards.
std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// An unknown time becomes UTIME_OMIT, which tells futimens and utimensat to leave that stamp
// alone. One of the two times can thus be set without the other.
timespec ToTimespec(const TMemberTime& t) {
    if (!t.known) return timespec{0, UTIME_OMIT};
    return timespec{time_t(t.seconds), long(t.nanoseconds)};
}

// Only the first count parts are joined: {"a", "b", "c"} with count 2 gives "a/b", and count 0
// gives an empty string.
std::string JoinParts(const std::vector<std::string>& parts, size_t count) {
    std::string joined;
    for (size_t i = 0; i < count; ++i) {
        if (i) joined += '/';
        joined += parts[i];
    }
    return joined;
}

// Writes at an explicit offset, so a gap between two blocks stays a hole in the file. Short writes
// are continued from where they stopped.
bool WriteAll(int fd, const void* data, size_t size, int64_t offset) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too; retrying it could loop without end.
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += n;
    }
    return true;
}

// Whether the file system of folder has room for size more bytes (true when it cannot say).
bool HasRoomFor(int folder, uint64_t size) {
    struct statvfs fs {};
    if (fstatvfs(folder, &fs) != 0) return true;
    // f_bavail counts what unprivileged users may still take, in units of f_frsize bytes. The cast
    // keeps the product in 64 bits.
    return size <= uint64_t(fs.f_bavail) * fs.f_frsize;
}

// The rename rules' free name beside leaf: "a_1.txt", "a_2.txt", ...; empty when none is left.
std::string FreeNameBeside(int folder, const std::string& leaf) {
    // The number goes before the last extension, so "a.tar.gz" becomes "a.tar_1.gz". A dot in
    // first place starts no extension: ".profile" becomes ".profile_1".
    const size_t dot = leaf.rfind('.');
    const size_t cut = dot == std::string::npos || dot == 0 ? leaf.size() : dot;
    struct stat st {};
    for (int n = 1; n < 10000; ++n) {
        std::string name = leaf.substr(0, cut) + "_" + std::to_string(n) + leaf.substr(cut);
        // Only ENOENT proves a name free; any other error moves on to the next number. Without
        // following links, a dangling symlink also counts as taken.
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return name;
    }
    return {};
}

// Under a rename rule, makes the existing entry at leaf give way (RenameExisting) or moves leaf to
// a free name (RenameNew); false with the reason when neither can be done.
bool GiveWayByRenaming(int folder, TOverwrite rule, std::string& leaf, TWriteOutcome& outcome) {
    struct stat existing {};
    if (fstatat(folder, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(existing.st_mode)) {
        outcome = {kErrCannotWrite, "cannot write: a folder of that name exists", false};
        return false;
    }
    const std::string free = FreeNameBeside(folder, leaf);
    if (free.empty()) {
        outcome = {kErrCannotWrite, "cannot write: no free name is left beside the existing file", false};
        return false;
    }
    // Nothing on disk changes here. The caller creates the new leaf with O_EXCL, so a name taken
    // in the meantime makes that creation fail instead of being overwritten.
    if (rule == TOverwrite::RenameNew) {
        leaf = free;
        return true;
    }
    // RENAME_NOREPLACE lets the kernel refuse if the free name was taken after it was looked up; a
    // plain rename would overwrite that entry.
    if (renameat2(folder, leaf.c_str(), folder, free.c_str(), RENAME_NOREPLACE) != 0) {
        outcome = {kErrCannotWrite, ErrnoText("cannot rename the existing file"), false};
        return false;
    }
    return true;
}

}  // namespace

// Judges the text alone by counting depth below the destination. For a link in a/b, "../../c" goes
// 2, 1, 0, 1 and passes, while "../../../c" fails at the third "..". What is really on disk is
// judged later, in MakePendingLinks.
bool SymlinkStaysInside(const std::vector<std::string>& linkFolders, const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    size_t depth = linkFolders.size();
    size_t start = 0;
    // The comparison includes size() so that the empty part after a trailing "/" is visited as
    // well; the next start is then past the end and the loop stops.
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        const std::string_view part(target.data() + start, end - start);
        if (part == "..") {
            // Depth is tested at each "..", not at the end, so a target that leaves the
            // destination and comes back in is refused too.
            if (depth == 0) return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

// Takes over the open descriptor. Entries are made relative to root_, while destination_ only
// supplies the text for a target's fullPath.
TSafeExtractor::TSafeExtractor(TFileHandle root, std::string destination, const TExtractSettings& settings)
    : root_(std::move(root)), destination_(std::move(destination)), settings_(settings) {}

// Queued work is not carried out here: if Finish was not called, waiting symlinks and folder
// stamps are simply dropped.
TSafeExtractor::~TSafeExtractor() = default;

// Opens the destination and makes its missing folders. Returns null with the reason in error when
// that does not work.
std::unique_ptr<TSafeExtractor> TSafeExtractor::Open(const std::string& destination,
                                                     const TExtractSettings& settings, std::string& error) {
    std::string dest = destination.empty() ? std::string(".") : destination;
    while (dest.size() > 1 && dest.back() == '/') dest.pop_back();
    // The destination itself is the caller's choice and may be reached through symlinks; only what
    // lies below it is guarded.
    TFileHandle root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid() && errno == ENOENT) {
        // Makes each prefix in turn: "out/x/y" gives "out", "out/x", "out/x/y". The search starts
        // at 1 so that the leading "/" of an absolute path does not yield an empty prefix.
        for (size_t slash = dest.find('/', 1);; slash = dest.find('/', slash + 1)) {
            const std::string prefix = dest.substr(0, slash);
            // EEXIST is normal for the upper folders. Any other failure just ends the loop, and
            // the open below then supplies the error that is reported.
            if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) break;
            if (slash == std::string::npos) break;
        }
        root.Reset(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!root.Valid()) {
        error = ErrnoText(("cannot open the destination " + dest).c_str());
        return nullptr;
    }
    return std::unique_ptr<TSafeExtractor>(new TSafeExtractor(std::move(root), dest, settings));
}

// Works on names only and touches no disk. The result is a path to write to, a refusal in code and
// text, or skipQuietly; Write tests the last two before it uses the path.
TTarget TSafeExtractor::Resolve(const TMember& member) const {
    TTarget target;
    const TPathCheck check = CheckMemberPath(member.name, IsFolder(member));
    // "./", the first member of every "tar -c .": the destination itself, which stays as it is.
    if (check.verdict == TPathVerdict::Empty && IsFolder(member) && !member.name.empty()) {
        target.skipQuietly = true;
        return target;
    }
    if (!check.Safe()) {
        target.code = kErrUnsafeName;
        target.text = check.Reason();
        return target;
    }
    target.path = check.path;
    // Without folders, "a/b/c.txt" is written as "c.txt" and folder members vanish. Members from
    // different folders can then share a leaf, and the overwrite rule decides between them.
    if (!settings_.keepFolders) {
        if (IsFolder(member)) {
            target.skipQuietly = true;
            return target;
        }
        target.path.folders.clear();
    }
    // For the destination "/" the prefix is emptied, otherwise the full path would begin with
    // "//".
    target.fullPath = destination_ == "/" ? std::string() : destination_;
    target.fullPath += '/';
    target.fullPath += target.path.Joined();
    return target;
}

// A hidden name in the same folder, unique to this process and call, so that the rename that puts
// the finished file in place stays on one file system.
std::string TSafeExtractor::TemporaryNameBeside(const std::string& leaf) {
    // For "report.txt" in process 4711 the first name is ".report.txt.arc4711_1". Cutting the leaf
    // to 200 bytes leaves room for the additions within the usual 255-byte limit on names.
    std::string name(1, '.');
    name.append(leaf, 0, 200);
    name += ".arc";
    name += std::to_string(getpid());
    name += '_';
    name += std::to_string(++tempCounter_);
    return name;
}

// Returns a descriptor that folders_ or root_ still owns: callers must not close it, and it is
// valid only until folders_ is cleared. For a/b/c it opens a, then b from a, then c from b, making
// what is missing. O_NOFOLLOW applies to each step, which it would not if the whole path were
// opened in one call.
int TSafeExtractor::OpenFolder(const std::vector<std::string>& folders, size_t count, std::string& error,
                               int& errorCode) {
    // Set before anything has failed, so errorCode means something only when the result is
    // negative.
    errorCode = kErrMakeDirectory;
    if (count == 0) return root_.Get();
    const std::string key = JoinParts(folders, count);
    if (auto it = folders_.find(key); it != folders_.end()) return it->second.Get();
    const int parent = OpenFolder(folders, count - 1, error, errorCode);
    if (parent < 0) return -1;
    const std::string& name = folders[count - 1];
    TFileHandle folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid() && errno == ENOENT) {
        // EEXIST means someone else made the entry since the first open; the second open finds out
        // whether it is a folder.
        if (mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST) {
            error = ErrnoText(("cannot make the folder " + key).c_str());
            return -1;
        }
        folder.Reset(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!folder.Valid()) {
        // A symlink here can show up as either error when both O_DIRECTORY and O_NOFOLLOW are
        // given, and a plain file gives ENOTDIR.
        if (errno == ELOOP || errno == ENOTDIR) {
            error = "refused: " + key + " is a symlink or a file, not a folder";
            errorCode = kErrUnsafeName;
        } else {
            error = ErrnoText(("cannot open the folder " + key).c_str());
        }
        return -1;
    }
    // The number is read first because the handle gives up its descriptor when it is moved into
    // the map.
    const int fd = folder.Get();
    folders_.emplace(key, std::move(folder));
    return fd;
}

// Applies the overwrite rule to whatever stands at leaf. True also covers a missing entry and one
// that cannot be examined, in which case the create or rename that follows reports the problem. An
// existing folder is refused under every rule.
bool TSafeExtractor::MayReplace(int folder, const std::string& leaf, const TMemberTime& memberTime,
                                TWriteOutcome& outcome) {
    struct stat existing {};
    if (fstatat(folder, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (S_ISDIR(existing.st_mode)) {
        outcome = {kErrCannotWrite, "cannot write: a folder of that name exists", false};
        return false;
    }
    bool replace = false;
    switch (settings_.overwrite) {
        case TOverwrite::Always:
            replace = true;
            break;
        case TOverwrite::Never:
        case TOverwrite::RenameNew:  // a file is renamed before it gets here; a link is kept
        case TOverwrite::RenameExisting:
            replace = false;
            break;
        case TOverwrite::IfNewer:
            // Equal times keep the existing file, and so does an unknown member time. Against an
            // existing 100 s and 500 ns, a member at exactly 100 s is skipped and one at 101 s
            // replaces it.
            replace = memberTime.known && (memberTime.seconds > existing.st_mtim.tv_sec ||
                                           (memberTime.seconds == existing.st_mtim.tv_sec &&
                                            long(memberTime.nanoseconds) > existing.st_mtim.tv_nsec));
            break;
    }
    if (!replace)
        outcome = {kWarnAlreadyExist, "skipped: an existing file of that name is as new or newer", false};
    return replace;
}

// Expects the target that Resolve made for this same member.
TWriteOutcome TSafeExtractor::Write(const TMember& member, const TTarget& target, TArchiveReader& reader,
                                    const TWriteProgress& progress) {
    if (target.code != 0) return {target.code, target.text, false};
    if (target.skipQuietly) return {};
    // Has to come before any folder is opened: OpenFolder would otherwise make a real folder in
    // the place where a queued symlink is to go.
    if (TWriteOutcome refused; ThroughPendingLink(target.path, refused)) return refused;
    if (member.kind == TMemberKind::Folder) return WriteFolder(member, target);
    if (member.kind == TMemberKind::Other)
        return {kWarnUnknownType, "skipped: devices, pipes and sockets are not created", false};
    // Handles are dropped only here, between members, never while one is in use.
    if (folders_.size() >= kMaxOpenFolders) folders_.clear();
    std::string error;
    int errorCode = 0;
    const int folder = OpenFolder(target.path.folders, target.path.folders.size(), error, errorCode);
    if (folder < 0) return {errorCode, error, false};
    switch (member.kind) {
        case TMemberKind::Symlink:
            return DeferSymlink(member, target);
        case TMemberKind::Hardlink:
            return WriteHardlink(member, target.path, folder);
        default:
            return WriteFile(member, folder, target.path.leaf, reader, progress);
    }
}

// The data goes either to a new file under its own name or to a replacement for an existing one.
// Both are filled by the same loop and differ only in how they are finished or undone.
TWriteOutcome TSafeExtractor::WriteFile(const TMember& member, int folder, const std::string& wantedLeaf,
                                        TArchiveReader& reader, const TWriteProgress& progress) {
    TWriteOutcome outcome;
    // A member that declares more data than the disk holds (a decompression bomb, or just too big)
    // is refused before a byte is written, rather than filling the disk; holes take no room. Small
    // members are not asked about (a statfs each was a fifth of extracting many small files): one
    // that does not fit fails on its write and leaves nothing all the same.
    constexpr uint64_t kAskFreeSpaceFrom = uint64_t(1) << 20;
    if (member.sizeKnown && !member.sparse && member.size >= kAskFreeSpaceFrom &&
        !HasRoomFor(folder, member.size))
        return {kErrCannotWrite,
                "not extracted: its " + std::to_string(member.size) +
                    " bytes are more than the destination's free space",
                false};
    const mode_t mode = member.mode & kPermissionBits;
    std::string leaf = wantedLeaf;
    // With O_EXCL an existing entry, even a dangling symlink, gives EEXIST, so this open cannot
    // truncate or write through anything already there.
    constexpr int kNewFile = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // A new file is made under its name; one that replaces an existing file has no name until it
    // is complete, so that neither a failure nor a killed process leaves anything but the old one.
    TFileHandle file(openat(folder, leaf.c_str(), kNewFile, mode));
    const bool renames =
        settings_.overwrite == TOverwrite::RenameNew || settings_.overwrite == TOverwrite::RenameExisting;
    if (!file.Valid() && errno == EEXIST && renames) {
        if (!GiveWayByRenaming(folder, settings_.overwrite, leaf, outcome)) return outcome;
        file.Reset(openat(folder, leaf.c_str(), kNewFile, mode));
    }
    TReplacementFile replacement;
    if (!file.Valid() && errno == EEXIST) {
        // Under a rename rule this point is reached only if the new attempt also found the name
        // taken; MayReplace then refuses, and the member is skipped.
        if (!MayReplace(folder, leaf, member.writeTime, outcome)) return outcome;
        if (const std::error_code e = replacement.OpenAt(folder, leaf))
            return {kErrCannotWrite, "cannot create the file: " + e.message(), false};
    } else if (!file.Valid()) {
        return {kErrCannotWrite, ErrnoText("cannot create the file"), false};
    }
    const int fd = file.Valid() ? file.Get() : replacement.Fd();
    // Undoes whichever of the two was opened. Its argument is built before the body runs, so an
    // errno text in it is not disturbed by the close and unlink.
    auto fail = [&](TWriteOutcome failure) {
        if (file.Valid()) {
            file.Reset();
            unlinkat(folder, leaf.c_str(), 0);
        }
        replacement.Discard();
        return failure;
    };

    uint64_t written = 0, nextReport = kProgressStep;
    int64_t end = 0;
    for (;;) {
        TArchiveReader::TBlock block;
        const TBlockResult r = reader.ReadBlock(block);
        if (r == TBlockResult::End) break;
        if (r != TBlockResult::Data)
            return fail({r == TBlockResult::Unsupported ? kWarnMethod : kWarnFileCrc,
                         "not extracted: " + reader.ErrorText(), false});
        if (!WriteAll(fd, block.data, block.size, block.offset))
            return fail({kErrCannotWrite, ErrnoText("cannot write the file"), false});
        written += block.size;
        // The furthest byte reached, to be compared with the declared size. A last block of 4096
        // bytes at offset 8192 gives 12288; with a declared size of 20000 the file is then
        // extended to 20000.
        end = std::max<int64_t>(end, block.offset + int64_t(block.size));
        if (progress && written >= nextReport) {
            // Counted from the bytes written so far, not from the previous mark, so a single 5 MiB
            // block causes one report and not five.
            nextReport = written + kProgressStep;
            if (!progress(written)) return fail({kErrUserCancel, "cancelled", true});
        }
    }
    // A sparse member's trailing hole.
    if (uint64_t(end) < member.size && ftruncate(fd, off_t(member.size)) != 0)
        return fail({kErrCannotWrite, ErrnoText("cannot write the file"), false});
    // Access time comes first, as futimens expects. The times are set after the last write because
    // writing would renew them; a failure to set them does not fail the member.
    const timespec times[2] = {ToTimespec(member.accessTime), ToTimespec(member.writeTime)};
    if (member.writeTime.known || member.accessTime.known) futimens(fd, times);
    if (replacement.Fd() >= 0) {
        // The old file's mode must not survive in the new one.
        const std::error_code e = replacement.Commit({.mode = mode & ~UmaskAtFirstUse(), .sync = false});
        if (e) return fail({kErrCannotWrite, "cannot replace the existing file: " + e.message(), false});
        return outcome;
    }
    // Release hands over the descriptor so that the handle does not close it again. The result is
    // checked because some file systems report a failed write only on close.
    if (::close(file.Release()) != 0) {
        const std::string text = ErrnoText("cannot write the file");
        unlinkat(folder, leaf.c_str(), 0);
        return {kErrCannotWrite, text, false};
    }
    return outcome;
}

// Does two things: it refuses a path that has a queued symlink among its folders, and it retires a
// queued symlink that has exactly this path. For "a/b/c.txt" it looks up "a" and "a/b", then the
// whole name.
bool TSafeExtractor::ThroughPendingLink(const TMemberPath& path, TWriteOutcome& outcome) {
    if (pendingLinkAt_.empty()) return false;
    std::string prefix;
    for (const auto& folder : path.folders) {
        prefix += folder;
        if (pendingLinkAt_.count(prefix)) {
            outcome = {kErrUnsafeName, "refused: " + prefix + " is a symlink or a file, not a folder", false};
            return true;
        }
        prefix += '/';
    }
    // The archive's later member of the same name wins, as it would over a link already made.
    if (const auto it = pendingLinkAt_.find(path.Joined());
        !path.leaf.empty() && it != pendingLinkAt_.end()) {
        // The entry is marked and not erased, since pendingLinkAt_ holds indexes into this vector
        // and erasing would shift them.
        pendingLinks_[it->second].superseded = true;
        pendingLinkAt_.erase(it);
    }
    return false;
}

TWriteOutcome TSafeExtractor::DeferSymlink(const TMember& member, const TTarget& target) {
    // Refused at once when the text alone says so; the walk through what is really there comes
    // at the end, when nothing else will be written.
    if (HoldsForbiddenByte(member.linkTarget))
        return {kErrUnsafeName, "refused: the symlink's target holds a NUL byte", false};
    if (member.linkTarget.size() >= PATH_MAX)
        return {kErrCannotWrite, "cannot make the symlink: its target is longer than a path may be", false};
    if (!SymlinkStaysInside(target.path.folders, member.linkTarget))
        return {kErrUnsafeName,
                "refused: the symlink points outside the destination (" + member.linkTarget + ")", false};
    const std::string path = target.path.Joined();
    if (const auto it = pendingLinkAt_.find(path); it != pendingLinkAt_.end())
        pendingLinks_[it->second].superseded = true;
    // The size before push_back is the index the new entry will get, so these two statements must
    // stay in this order.
    pendingLinkAt_[path] = pendingLinks_.size();
    pendingLinks_.push_back(
        {member.name, target.path, member.linkTarget, member.writeTime, member.accessTime});
    // Success here means only that the link was queued; its final outcome comes from Finish under
    // the member's name.
    return {};
}

// Tries the plain name first. When it is taken and may be replaced, the link is made under a
// temporary name and renamed over the old entry, which therefore stays in place until the new one
// exists.
TWriteOutcome TSafeExtractor::MakeSymlink(const std::string& linkTarget, int folder, const std::string& leaf,
                                          const TMemberTime& writeTime, const TMemberTime& accessTime) {
    const timespec times[2] = {ToTimespec(accessTime), ToTimespec(writeTime)};
    TWriteOutcome outcome;
    if (symlinkat(linkTarget.c_str(), folder, leaf.c_str()) == 0) {
        // AT_SYMLINK_NOFOLLOW stamps the link itself; without it the times would go to the file it
        // points to.
        utimensat(folder, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return outcome;
    }
    if (errno != EEXIST) return {kErrCannotWrite, ErrnoText("cannot make the symlink"), false};
    if (!MayReplace(folder, leaf, writeTime, outcome)) return outcome;
    const std::string tempName = TemporaryNameBeside(leaf);
    if (symlinkat(linkTarget.c_str(), folder, tempName.c_str()) != 0)
        return {kErrCannotWrite, ErrnoText("cannot make the symlink"), false};
    utimensat(folder, tempName.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (renameat(folder, tempName.c_str(), folder, leaf.c_str()) != 0) {
        const std::string text = ErrnoText("cannot replace the existing file");
        unlinkat(folder, tempName.c_str(), 0);
        return {kErrCannotWrite, text, false};
    }
    return outcome;
}

// The source is named as an archive member, so it gets the same path check as a member's name, and
// the same loss of folders when they are not kept: "a/x" was written as "x" and is looked for
// there.
TWriteOutcome TSafeExtractor::WriteHardlink(const TMember& member, const TMemberPath& path, int folder) {
    const TPathCheck source = CheckMemberPath(member.linkTarget, false);
    if (!source.Safe())
        return {kErrUnsafeName,
                "refused: the hard link's target leaves the destination (" + member.linkTarget + ")", false};
    TMemberPath sourcePath = source.path;
    if (!settings_.keepFolders) sourcePath.folders.clear();
    TWriteOutcome outcome;
    // The leaf is left empty on purpose: ThroughPendingLink then checks only the folders and does
    // not retire a queued symlink that is the source of this hard link.
    TMemberPath sourceFolders{sourcePath.folders, {}};
    if (ThroughPendingLink(sourceFolders, outcome)) return outcome;
    if (pendingLinkAt_.count(sourcePath.Joined())) {
        // A hard link to a symlink that is made at the end: linked then, to the link itself.
        pendingHardlinks_.push_back({member.name, sourcePath, path, member.writeTime});
        return outcome;
    }
    std::string error;
    int errorCode = 0;
    // The descriptor in folder remains open through this call, because OpenFolder adds to folders_
    // but does not clear it.
    const int sourceFolder = OpenFolder(sourcePath.folders, sourcePath.folders.size(), error, errorCode);
    if (sourceFolder < 0) return {errorCode, error, false};
    return LinkHard(sourceFolder, sourcePath.leaf, folder, path.leaf, member.writeTime);
}

TWriteOutcome TSafeExtractor::LinkHard(int sourceFolder, const std::string& sourceLeaf, int folder,
                                       const std::string& leaf, const TMemberTime& memberTime) {
    TWriteOutcome outcome;
    // Flags 0: a symlink as the source is linked itself, never followed.
    if (linkat(sourceFolder, sourceLeaf.c_str(), folder, leaf.c_str(), 0) == 0) return outcome;
    if (errno != EEXIST) return {kErrCannotWrite, ErrnoText("cannot make the hard link"), false};
    if (!MayReplace(folder, leaf, memberTime, outcome)) return outcome;
    const std::string tempName = TemporaryNameBeside(leaf);
    // Either step may have failed, so the cleanup below also runs when the temporary name was not
    // made; the unlink then finds nothing to remove.
    if (linkat(sourceFolder, sourceLeaf.c_str(), folder, tempName.c_str(), 0) != 0 ||
        renameat(folder, tempName.c_str(), folder, leaf.c_str()) != 0) {
        const std::string text = ErrnoText("cannot make the hard link");
        unlinkat(folder, tempName.c_str(), 0);
        return {kErrCannotWrite, text, false};
    }
    return outcome;
}

// Only makes the folder now. Its times would be changed by entries written into it later, and a
// mode without write permission could block them, so both wait for Finish.
TWriteOutcome TSafeExtractor::WriteFolder(const TMember& member, const TTarget& target) {
    if (folders_.size() >= kMaxOpenFolders) folders_.clear();
    std::string error;
    int errorCode = 0;
    if (OpenFolder(target.path.folders, target.path.folders.size(), error, errorCode) < 0)
        return {errorCode, error, false};
    folderStamps_.push_back({target.path.folders, member.writeTime, member.accessTime,
                             member.mode & kPermissionBits & ~UmaskAtFirstUse()});
    return {};
}

// Runs in stages: pick the links that may take their place, judge them together until no verdict
// changes, make those that remain, and finally make the hard links that wait for them. Only
// failures and skips are returned.
std::vector<TDeferredOutcome> TSafeExtractor::MakePendingLinks() {
    std::vector<TDeferredOutcome> outcomes;
    // The links that will be there at the end: each is judged against that final state, so that no
    // link made later can turn one made earlier into a way out.
    std::map<std::string, const std::string*> linkAt;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < pendingLinks_.size(); ++i) {
        const TPendingLink& link = pendingLinks_[i];
        if (link.superseded) continue;
        if (folders_.size() >= kMaxOpenFolders) folders_.clear();
        std::string error;
        int errorCode = 0;
        const int folder = OpenFolder(link.path.folders, link.path.folders.size(), error, errorCode);
        TWriteOutcome kept;
        if (folder < 0) {
            outcomes.push_back({link.memberName, errorCode, error});
        } else if (!MayReplace(folder, link.path.leaf, link.writeTime, kept)) {
            outcomes.push_back({link.memberName, kept.code, kept.text});
        } else {
            candidates.push_back(i);
            // Points into pendingLinks_, which is not changed until the end of this method, so the
            // address holds throughout.
            linkAt[link.path.Joined()] = &link.target;
        }
    }
    // The lookup refers to linkAt itself, not to a copy, so a link erased after a refusal is gone
    // from the walks that follow.
    const TLinkWalk walk(root_.Get(), [&linkAt](const std::string& path) -> const std::string* {
        const auto it = linkAt.find(path);
        return it == linkAt.end() ? nullptr : it->second;
    });
    // Refusing a link changes the walks that went through it, and only those: they are judged again.
    std::map<std::string, std::vector<size_t>> walkedThrough;
    // Filled in reverse because work is taken from the back; the first round thus follows archive
    // order.
    std::vector<size_t> work(candidates.rbegin(), candidates.rend());
    std::vector<bool> refused(pendingLinks_.size(), false);
    // If link p passes through link q and q is refused, p goes back on the list and is walked
    // without q. The loop ends because only a refusal adds work and each link can be refused just
    // once.
    while (!work.empty()) {
        const size_t i = work.back();
        work.pop_back();
        const TPendingLink& link = pendingLinks_[i];
        if (refused[i]) continue;
        const TLinkWalk::TVerdict verdict = walk.Judge(link.path.folders, link.target);
        if (verdict.inside) {
            // A link judged twice may be listed twice here; that costs another walk but does not
            // change the result.
            for (const auto& passed : verdict.linksPassed) walkedThrough[passed].push_back(i);
            continue;
        }
        refused[i] = true;
        const std::string path = link.path.Joined();
        linkAt.erase(path);
        outcomes.push_back(
            {link.memberName, kErrUnsafeName, "refused: " + verdict.reason + " (" + link.target + ")"});
        if (const auto it = walkedThrough.find(path); it != walkedThrough.end())
            work.insert(work.end(), it->second.begin(), it->second.end());
    }
    for (const size_t i : candidates) {
        const TPendingLink& link = pendingLinks_[i];
        if (refused[i]) continue;
        if (folders_.size() >= kMaxOpenFolders) folders_.clear();
        std::string error;
        int errorCode = 0;
        const int folder = OpenFolder(link.path.folders, link.path.folders.size(), error, errorCode);
        const TWriteOutcome made =
            folder < 0 ? TWriteOutcome{errorCode, error, false}
                       : MakeSymlink(link.target, folder, link.path.leaf, link.writeTime, link.accessTime);
        if (made.code != 0) outcomes.push_back({link.memberName, made.code, made.text});
    }
    // These come after the symlinks because their sources are among them.
    for (const auto& hardlink : pendingHardlinks_) {
        if (folders_.size() >= kMaxOpenFolders) folders_.clear();
        std::string error;
        int errorCode = 0;
        const int sourceFolder =
            OpenFolder(hardlink.source.folders, hardlink.source.folders.size(), error, errorCode);
        // Skipped when the source folder failed, so that the first error is the one reported.
        const int folder = sourceFolder < 0 ? -1
                                            : OpenFolder(hardlink.path.folders, hardlink.path.folders.size(),
                                                         error, errorCode);
        const TWriteOutcome made = folder < 0 ? TWriteOutcome{errorCode, error, false}
                                              : LinkHard(sourceFolder, hardlink.source.leaf, folder,
                                                         hardlink.path.leaf, hardlink.writeTime);
        if (made.code != 0) outcomes.push_back({hardlink.memberName, made.code, made.text});
    }
    pendingLinks_.clear();
    pendingLinkAt_.clear();
    pendingHardlinks_.clear();
    return outcomes;
}

// Links are made before the folders are stamped, since adding an entry to a folder renews its
// modification time.
std::vector<TDeferredOutcome> TSafeExtractor::Finish() {
    std::vector<TDeferredOutcome> outcomes = MakePendingLinks();
    // Innermost first, so that setting a folder's mode never locks us out of one inside it.
    for (auto it = folderStamps_.rbegin(); it != folderStamps_.rend(); ++it) {
        if (folders_.size() >= kMaxOpenFolders) folders_.clear();
        std::string error;
        int errorCode = 0;
        const int fd = OpenFolder(it->path, it->path.size(), error, errorCode);
        // The destination keeps its own times and mode. A folder that can no longer be opened is
        // passed over without an outcome.
        if (fd < 0 || fd == root_.Get()) continue;
        if (it->writeTime.known || it->accessTime.known) {
            const timespec times[2] = {ToTimespec(it->accessTime), ToTimespec(it->writeTime)};
            futimens(fd, times);
        }
        // The owner keeps full access whatever the archive says: a stored 0555 is set as 0755.
        fchmod(fd, it->mode | 0700);
    }
    folderStamps_.clear();
    folders_.clear();
    return outcomes;
}

}  // namespace arc
