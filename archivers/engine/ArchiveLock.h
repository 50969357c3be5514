// Serialises the changes of one archive across processes. A change replaces the archive by a
// rename, so a lock on the file alone would let a process that opened the old file before the
// rename go on with a copy nobody sees any more: after the lock is granted the path must still
// name the locked file, else the new one is locked instead.
//
// An archive that does not exist yet is serialised on a lock file of its own name in its folder,
// so that creating one archive never waits for the creation of another one beside it. The lock
// file is removed by its holder before it lets go, and a waiter that is granted a lock file no
// longer at its path starts over. The folder itself is held shared meanwhile: a change that locks
// the whole folder, as earlier versions did for every new archive, still excludes ours.
//
// flock: held per open file description, so two handles in one process exclude each other too,
// and released by the kernel when a process dies (a lock file then stays behind, harmless).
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
    // The lock file that stands for a new archive at path while it is being made.
    [[nodiscard]] static std::string LockFileOf(const std::string& path);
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
    // The lock file held for a new archive (valid when !ArchiveExists): the files to add pass it
    // over, as they pass over the archive itself.
    [[nodiscard]] const struct stat& LockFileStat() const { return lockFileStat_; }
    [[nodiscard]] int Error() const { return error_; }

private:
    enum class TStep { Done, Retry, Stop };
    [[nodiscard]] TStep LockFile(int fd, const std::string& path);
    [[nodiscard]] TStep LockNewName(const std::string& path);
    [[nodiscard]] TStep HoldFolderShared(const std::string& path);
    // Waits for the flock; on failure closes fd and records why in stopped_.
    [[nodiscard]] bool LockOrClose(int fd, int operation);
    // Locks fd exclusively, then checks that name (by statByName) still is the file opened: Retry
    // (fd closed) when it was replaced or removed meanwhile, Stop (fd closed) when the wait failed.
    [[nodiscard]] TStep LockStillNamed(int fd, const struct stat& opened, const std::string& name,
                                       int (*statByName)(const char*, struct stat*), struct stat& named);
    [[nodiscard]] TOutcome WaitFor(int fd, int operation);

    std::chrono::steady_clock::time_point deadline_{};
    TOutcome stopped_ = TOutcome::Failed;
    int fd_ = -1;        // the archive, or the lock file of a new one
    int folderFd_ = -1;  // a new archive's folder, held shared
    std::string lockFile_;
    struct stat lockFileStat_ {};
    bool exists_ = false;
    struct stat stat_ {};
    int error_ = 0;
};

}  // namespace arc
