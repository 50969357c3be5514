#include "ArchiveLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void TArchiveLock::Release() {
    if (fd_ >= 0) ::close(fd_);  // closing the last handle of the description drops the flock
    fd_ = -1;
}

// Polls with a growing pause: flock itself has no time limit, and no signal of ours may interrupt
// a host program's threads.
TArchiveLock::TOutcome TArchiveLock::WaitFor(int fd) {
    auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFirstPause);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TOutcome::Locked;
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
    const TOutcome waited = WaitFor(fd);
    if (waited != TOutcome::Locked) {
        ::close(fd);
        stopped_ = waited;
        return TStep::Stop;
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !SameFile(named, opened)) {
        ::close(fd);  // replaced or removed by the change we waited for: start over with what is there now
        return TStep::Retry;
    }
    fd_ = fd;
    exists_ = true;
    stat_ = named;
    return TStep::Done;
}

TArchiveLock::TStep TArchiveLock::LockFolder(const std::string& path) {
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error_ = errno;
        return TStep::Stop;
    }
    const TOutcome waited = WaitFor(folder);
    if (waited != TOutcome::Locked) {
        ::close(folder);
        stopped_ = waited;
        return TStep::Stop;
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 || errno != ENOENT) {
        ::close(folder);  // made meanwhile by the creator we waited for: lock that instead
        return TStep::Retry;
    }
    fd_ = folder;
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
            step = LockFolder(path);
        } else {
            error_ = errno;
            step = TStep::Stop;
        }
        if (step == TStep::Done) return TOutcome::Locked;
        if (step == TStep::Stop) return stopped_;
    }
}

}  // namespace arc
