#include "ReplacementFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace arc {
namespace {

constexpr mode_t kWhileWritten = 0600;
constexpr size_t kNameRoom = 200;  // of NAME_MAX (255), the rest is the temporary name's frame
constexpr int kNameAttempts = 100;

std::error_code LastError() { return {errno, std::system_category()}; }

std::string RandomTag() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string tag;
    for (int i = 0; i < 8; ++i) tag += kDigits[generator() % 36];
    return tag;
}

// Hidden, beside the final name, recognisably ours.
std::string TemporaryNameFor(const std::string& name) {
    return "." + name.substr(0, kNameRoom) + "." + RandomTag() + ".tmp";
}

// What an openat(O_TMPFILE) error means that the file system (or kernel) has no unnamed files.
bool UnnamedUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOTDIR;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

}  // namespace

std::error_code TReplacementFile::Open(const std::string& finalPath, TNaming naming) {
    std::string folder, name;
    SplitPath(finalPath, folder, name);
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return LastError();
    const std::error_code result = OpenAt(dir, name, naming);
    ::close(dir);
    return result;
}

std::error_code TReplacementFile::OpenAt(int dirFd, const std::string& name, TNaming naming) {
    Discard();
    if (name.empty() || name.find('/') != std::string::npos)
        return std::make_error_code(std::errc::invalid_argument);
    dirFd_ = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dirFd_ < 0) return LastError();
    name_ = name;
    if (naming == TNaming::Unnamed) {
        fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kWhileWritten);
        if (fd_ >= 0) return {};
        if (!UnnamedUnsupported(errno)) {
            const std::error_code error = LastError();
            Discard();
            return error;
        }
    }
    const std::error_code error = OpenNamed();
    if (error) Discard();
    return error;
}

std::error_code TReplacementFile::OpenNamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = TemporaryNameFor(name_);
        fd_ = ::openat(dirFd_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       kWhileWritten);
        if (fd_ >= 0) {
            temporaryName_ = candidate;
            return {};
        }
        if (errno != EEXIST) return LastError();
    }
    return std::make_error_code(std::errc::file_exists);
}

void TReplacementFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporaryName_.empty()) ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
    temporaryName_.clear();
    if (dirFd_ >= 0) ::close(dirFd_);
    dirFd_ = -1;
}

void TReplacementFile::TakeOwner(const struct stat& owner) const {
    struct stat now {};
    if (::fstat(fd_, &now) != 0 || (now.st_uid == owner.st_uid && now.st_gid == owner.st_gid)) return;
    // Only a privileged process may give a file away; an owner in the group may still set that.
    if (::fchown(fd_, owner.st_uid, owner.st_gid) != 0) (void)::fchown(fd_, uid_t(-1), owner.st_gid);
}

// An unnamed file gets a name through its /proc link; without /proc, AT_EMPTY_PATH (which needs
// CAP_DAC_READ_SEARCH) is the other way.
std::error_code TReplacementFile::LinkUnder(const std::string& linkName) const {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), dirFd_, linkName.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
    if (errno != ENOENT) return LastError();
    if (::linkat(fd_, "", dirFd_, linkName.c_str(), AT_EMPTY_PATH) == 0) return {};
    return LastError();
}

std::error_code TReplacementFile::PlaceUnnamed(bool replace) {
    if (!replace) return LinkUnder(name_);
    // A link cannot replace a name: link under a temporary name, then rename that over the old file.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = TemporaryNameFor(name_);
        const std::error_code linked = LinkUnder(candidate);
        if (linked == std::errc::file_exists) continue;
        if (linked) return linked;
        temporaryName_ = candidate;
        return PlaceNamed(true);
    }
    return std::make_error_code(std::errc::file_exists);
}

std::error_code TReplacementFile::PlaceNamed(bool replace) {
    if (replace) {
        if (::renameat(dirFd_, temporaryName_.c_str(), dirFd_, name_.c_str()) != 0) return LastError();
    } else if (::renameat2(dirFd_, temporaryName_.c_str(), dirFd_, name_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL) return LastError();
        // A file system without RENAME_NOREPLACE: a hard link fails just as well on a taken name.
        if (::linkat(dirFd_, temporaryName_.c_str(), dirFd_, name_.c_str(), 0) != 0) return LastError();
        ::unlinkat(dirFd_, temporaryName_.c_str(), 0);
    }
    temporaryName_.clear();
    return {};
}

void TReplacementFile::SyncFolder() const {
    // The O_PATH handle cannot be synced; a folder we may not read stays unsynced.
    const int dir = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

std::error_code TReplacementFile::Commit(const TFinish& finish) {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    // Owner first: a change of owner clears set-id bits that the mode may give.
    if (finish.owner) TakeOwner(*finish.owner);
    std::error_code error;
    if (finish.mode && ::fchmod(fd_, *finish.mode & 07777) != 0) error = LastError();
    if (!error && finish.sync && ::fsync(fd_) != 0) error = LastError();
    if (!error) error = temporaryName_.empty() ? PlaceUnnamed(finish.replace) : PlaceNamed(finish.replace);
    if (error) {
        Discard();
        return error;
    }
    // The file is in place: what close could still say was said by fsync already (or not asked for).
    ::close(fd_);
    fd_ = -1;
    if (finish.sync) SyncFolder();
    Discard();
    return {};
}

}  // namespace arc
