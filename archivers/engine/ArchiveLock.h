// Serialises the changes of one archive across processes. A change replaces the archive by a
// rename, so a lock on the file alone would let a process that opened the old file before the
// rename go on with a copy nobody sees any more: after the lock is granted the path must still
// name the locked file, else the new one is locked instead. An archive that does not exist yet is
// serialised on its folder, which every creator of that archive locks.
//
// flock: held per open file description, so two handles in one process exclude each other too,
// and released by the kernel when a process dies.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace arc {

class TArchiveLock {
public:
    enum class TOutcome {
        Locked,  // held; ArchiveExists tells what it is held on
        Busy,    // another change held it all the time we waited
        Failed,  // the archive or its folder cannot be opened or locked: Error()
    };

    TArchiveLock() = default;
    ~TArchiveLock() { Release(); }
    TArchiveLock(const TArchiveLock&) = delete;
    TArchiveLock& operator=(const TArchiveLock&) = delete;

    // Waits up to patience for the lock of the archive at path. A path that names something other
    // than a regular file is reported as existing without any lock: nothing of ours replaces it,
    // and reading it fails on its own.
    [[nodiscard]] TOutcome Acquire(const std::string& path, std::chrono::milliseconds patience);
    void Release();

    [[nodiscard]] bool ArchiveExists() const { return exists_; }
    // What the path named when the lock was granted (valid when ArchiveExists).
    [[nodiscard]] const struct stat& ArchiveStat() const { return stat_; }
    [[nodiscard]] int Error() const { return error_; }

private:
    enum class TStep { Done, Retry, Stop };
    [[nodiscard]] TStep LockFile(int fd, const std::string& path);
    [[nodiscard]] TStep LockFolder(const std::string& path);
    [[nodiscard]] TOutcome WaitFor(int fd);

    std::chrono::steady_clock::time_point deadline_{};
    TOutcome stopped_ = TOutcome::Failed;
    int fd_ = -1;
    bool exists_ = false;
    struct stat stat_ {};
    int error_ = 0;
};

}  // namespace arc
