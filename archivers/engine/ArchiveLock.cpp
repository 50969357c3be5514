#include "ArchiveLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace arc {
namespace {

using namespace std::chrono_literals;

constexpr auto kFirstPause = 5ms;
constexpr auto kLongestPause = 100ms;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// FNV-1a: every process and every build names the same lock file for the same archive, and the
// lock file's name stays short whatever the archive's length.
uint64_t NameHash(const std::string& name) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char c : name) hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

// The lock file as it is, else made anew (O_EXCL: no file of another user is taken over by a
// create, which sticky folders refuse); -1 with errno, EEXIST when it came and went meanwhile.
int OpenLockFile(const std::string& lockFile) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::open(lockFile.c_str(), kFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    return ::open(lockFile.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
}

}  // namespace

std::string TArchiveLock::LockFileOf(const std::string& path) {
    char name[40];
    std::snprintf(name, sizeof name, ".arckit-lock-%016llx",
                  static_cast<unsigned long long>(NameHash(LeafOf(path))));
    const std::string folder = FolderOf(path);
    return (folder == "/" ? "" : folder) + "/" + name;
}

void TArchiveLock::Release() {
    if (fd_ >= 0 && !lockFile_.empty()) {
        // Removed while still held: a waiter granted it afterwards finds it gone and starts over.
        struct stat held {
        }, named{};
        if (::fstat(fd_, &held) == 0 && ::lstat(lockFile_.c_str(), &named) == 0 && SameFile(held, named))
            ::unlink(lockFile_.c_str());
    }
    lockFile_.clear();
    if (fd_ >= 0) ::close(fd_);  // closing the last handle of the description drops the flock
    if (folderFd_ >= 0) ::close(folderFd_);
    fd_ = -1;
    folderFd_ = -1;
}

// Polls with a growing pause: flock itself has no time limit, and no signal of ours may interrupt
// a host program's threads.
TArchiveLock::TOutcome TArchiveLock::WaitFor(int fd, int operation) {
    auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFirstPause);
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return TOutcome::Locked;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            error_ = errno;
            return TOutcome::Failed;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline_) return TOutcome::Busy;
        std::this_thread::sleep_for(std::min(pause, deadline_ - now));
        pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kLongestPause);
    }
}

bool TArchiveLock::LockOrClose(int fd, int operation) {
    const TOutcome waited = WaitFor(fd, operation);
    if (waited == TOutcome::Locked) return true;
    ::close(fd);
    stopped_ = waited;
    return false;
}

TArchiveLock::TStep TArchiveLock::LockStillNamed(int fd, const struct stat& opened, const std::string& name,
                                                 int (*statByName)(const char*, struct stat*),
                                                 struct stat& named) {
    if (!LockOrClose(fd, LOCK_EX)) return TStep::Stop;
    if (statByName(name.c_str(), &named) != 0 || !SameFile(named, opened)) {
        ::close(fd);  // replaced or removed by the one we waited for: start over with what is there now
        return TStep::Retry;
    }
    return TStep::Done;
}

TArchiveLock::TStep TArchiveLock::LockFile(int fd, const std::string& path) {
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        error_ = errno;
        ::close(fd);
        return TStep::Stop;
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        exists_ = true;
        stat_ = opened;
        return TStep::Done;
    }
    struct stat named {};
    const TStep locked = LockStillNamed(fd, opened, path, ::stat, named);
    if (locked != TStep::Done) return locked;
    fd_ = fd;
    exists_ = true;
    stat_ = named;
    return TStep::Done;
}

TArchiveLock::TStep TArchiveLock::LockNewName(const std::string& path) {
    const std::string lockFile = LockFileOf(path);
    const int fd = OpenLockFile(lockFile);
    if (fd < 0) {
        if (errno == EEXIST) return TStep::Retry;
        error_ = errno;
        return TStep::Stop;
    }
    struct stat opened {};
    const bool statted = ::fstat(fd, &opened) == 0;
    if (!statted || !S_ISREG(opened.st_mode)) {
        error_ = statted ? EEXIST : errno;  // something else planted under the lock file's name
        ::close(fd);
        return TStep::Stop;
    }
    struct stat named {};
    const TStep locked = LockStillNamed(fd, opened, lockFile, ::lstat, named);
    if (locked != TStep::Done) return locked;
    fd_ = fd;
    lockFile_ = lockFile;
    lockFileStat_ = named;
    struct stat archive {};
    if (::stat(path.c_str(), &archive) == 0 || errno != ENOENT) {
        Release();  // made meanwhile by the creator we waited for: lock that instead
        return TStep::Retry;
    }
    const TStep folder = HoldFolderShared(path);
    if (folder != TStep::Done) Release();
    return folder;
}

TArchiveLock::TStep TArchiveLock::HoldFolderShared(const std::string& path) {
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error_ = errno;
        return TStep::Stop;
    }
    if (!LockOrClose(folder, LOCK_SH)) return TStep::Stop;
    folderFd_ = folder;
    exists_ = false;
    return TStep::Done;
}

TArchiveLock::TOutcome TArchiveLock::Acquire(const std::string& path, std::chrono::milliseconds patience) {
    Release();
    deadline_ = std::chrono::steady_clock::now() + patience;
    error_ = 0;
    for (;;) {
        stopped_ = TOutcome::Failed;
        // O_NONBLOCK: a FIFO planted at the path must not hang the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        TStep step;
        if (fd >= 0) {
            step = LockFile(fd, path);
        } else if (errno == ENOENT) {
            step = LockNewName(path);
        } else {
            error_ = errno;
            step = TStep::Stop;
        }
        if (step == TStep::Done) return TOutcome::Locked;
        if (step == TStep::Stop) return stopped_;
    }
}

}  // namespace arc
