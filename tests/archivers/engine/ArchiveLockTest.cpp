// The lock that serialises changes of one archive: what is locked for an archive that is there,
// one that is not yet (its own lock file, and the folder shared with a change that locks it
// whole), and something that is no regular file; a change that finds it held gives
// up once its patience is spent. (That no member is lost when changes do run at once is shown
// with real processes in the UNLHA32 change tests.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveLock.h"
#include "ScratchFiles.h"

using arc::TArchiveLock;
using namespace std::chrono_literals;

namespace {

// An exclusive flock held through a handle of its own, as another process's change would.
class THeldLock {
public:
    explicit THeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ >= 0) locked_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~THeldLock() {
        if (fd_ >= 0) close(fd_);
    }
    THeldLock(const THeldLock&) = delete;
    THeldLock& operator=(const THeldLock&) = delete;
    [[nodiscard]] bool Locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

}  // namespace

TEST(ArchiveLock, AHeldArchiveOrFolderIsBusyAndFreeOnceReleased) {
    const struct {
        const char* what;
        bool archiveThere;
    } cases[] = {{"an existing archive locks its file", true},
                 {"a new archive waits for a change that locks its whole folder", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TTempDir dir;
        const std::string archive = dir / "a.lzh";
        if (c.archiveThere) testsupport::WriteFile(archive, "x");
        {
            THeldLock other(c.archiveThere ? archive : dir.Path());
            ASSERT_TRUE(other.Locked());
            TArchiveLock lock;
            EXPECT_EQ(lock.Acquire(archive, 20ms), TArchiveLock::TOutcome::Busy);
        }
        TArchiveLock lock;
        ASSERT_EQ(lock.Acquire(archive, 0ms), TArchiveLock::TOutcome::Locked);
        EXPECT_EQ(lock.ArchiveExists(), c.archiveThere);
        // Held now: a second change (another handle, as in another process) must wait, and so
        // must one that locks the whole folder.
        THeldLock other(c.archiveThere ? archive : dir.Path());
        EXPECT_FALSE(other.Locked());
    }
}

// The making of one.7z is under way: two.tar beside it is made at once, a second one.7z waits.
TEST(ArchiveLock, NewArchivesOfOneFolderAreMadeAtOnceButEachNameByOneChangeOnly) {
    testsupport::TTempDir dir;
    const std::string one = dir / "one.7z", two = dir / "two.tar";
    TArchiveLock making;
    ASSERT_EQ(making.Acquire(one, 0ms), TArchiveLock::TOutcome::Locked);
    EXPECT_FALSE(making.ArchiveExists());
    {
        TArchiveLock beside;
        EXPECT_EQ(beside.Acquire(two, 0ms), TArchiveLock::TOutcome::Locked);
        THeldLock byName(TArchiveLock::LockFileOf(two));
        EXPECT_FALSE(byName.Locked());
    }
    TArchiveLock again;
    EXPECT_EQ(again.Acquire(one, 0ms), TArchiveLock::TOutcome::Busy);

    // The first change made it and let go: the next one holds the archive itself, and no lock file
    // stays behind.
    testsupport::WriteFile(one, "made");
    making.Release();
    ASSERT_EQ(again.Acquire(one, 0ms), TArchiveLock::TOutcome::Locked);
    EXPECT_TRUE(again.ArchiveExists());
    EXPECT_EQ(dir.List(), std::vector<std::string>{"one.7z"});
}

// A lock file that an earlier change left behind when it was killed is taken over; something
// else planted under its name fails the change and is left alone.
TEST(ArchiveLock, WhatStandsUnderTheLockFileName) {
    testsupport::TTempDir dir;
    const std::string archive = dir / "a.lzh";
    const std::string lockFile = TArchiveLock::LockFileOf(archive);
    {
        testsupport::WriteFile(lockFile, "");
        TArchiveLock lock;
        EXPECT_EQ(lock.Acquire(archive, 0ms), TArchiveLock::TOutcome::Locked);
    }
    EXPECT_EQ(dir.List(), std::vector<std::string>{});
    const struct {
        const char* what;
        int (*plant)(const char* path);
        int error;
    } cases[] = {
        {"a folder", [](const char* p) { return mkdir(p, 0755); }, EEXIST},
        {"a symlink", [](const char* p) { return symlink("elsewhere", p); }, ELOOP},
        {"a FIFO", [](const char* p) { return mkfifo(p, 0644); }, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.plant(lockFile.c_str()), 0);
        TArchiveLock lock;
        EXPECT_EQ(lock.Acquire(archive, 0ms), TArchiveLock::TOutcome::Failed);
        EXPECT_EQ(lock.Error(), c.error);
        lock.Release();
        struct stat st {};
        EXPECT_EQ(lstat(lockFile.c_str(), &st), 0);
        std::filesystem::remove(lockFile);
    }
}

TEST(ArchiveLock, SomethingThatIsNoRegularFileIsNotLockedAndDoesNotHang) {
    testsupport::TTempDir dir;
    const std::string fifo = dir / "a.lzh";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    TArchiveLock lock;
    ASSERT_EQ(lock.Acquire(fifo, 0ms), TArchiveLock::TOutcome::Locked);
    EXPECT_TRUE(lock.ArchiveExists());
    EXPECT_TRUE(S_ISFIFO(lock.ArchiveStat().st_mode));
}

TEST(ArchiveLock, AFolderThatIsNotThereFails) {
    testsupport::TTempDir dir;
    TArchiveLock lock;
    EXPECT_EQ(lock.Acquire(dir / "missing/a.lzh", 0ms), TArchiveLock::TOutcome::Failed);
    EXPECT_EQ(lock.Error(), ENOENT);
}
