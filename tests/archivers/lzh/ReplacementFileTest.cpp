// The file that appears under its name only when complete: what the folder shows while it is
// written, after a commit and after it is dropped, for both ways of naming it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ReplacementFile.h"
#include "ScratchFiles.h"

using arc::TReplacementFile;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// An ASSERT in a helper leaves only the helper: the failure is recorded and the calling test runs
// on.
void Put(const TReplacementFile& file, const std::string& text) {
    ASSERT_EQ(write(file.Fd(), text.data(), text.size()), ssize_t(text.size()));
}

// The parameter is the way of naming, so each TEST_P below runs once per naming, each time in a
// fresh folder.
class ReplacementFileTest : public testing::TestWithParam<TReplacementFile::TNaming> {
protected:
    // While written, an unnamed file adds nothing to the folder; a named one its temporary name.
    size_t Extra(const TReplacementFile& file) const { return file.IsUnnamed() ? 0 : 1; }
    TTempDir dir_;
};

}  // namespace

TEST_P(ReplacementFileTest, ReplacesTheOldFileOnlyOnCommit) {
    WriteFile(dir_ / "a.lzh", "old");
    ASSERT_EQ(chmod((dir_ / "a.lzh").c_str(), 0640), 0);
    if (geteuid() == 0) {
        // Only root may give a file away. Ids unlike our own make it visible whether Commit
        // carries the owner over.
        ASSERT_EQ(chown((dir_ / "a.lzh").c_str(), 4321, 4322), 0);  // else it is ours already
    }
    struct stat old {};
    ASSERT_EQ(stat((dir_ / "a.lzh").c_str(), &old), 0);
    TReplacementFile file;
    // Open and Commit return an error code, which is false on success.
    ASSERT_FALSE(file.Open(dir_ / "a.lzh", GetParam()));
    Put(file, "new");
    // One entry for the old file, plus one if the new file has a temporary name. Extra asks the
    // file itself and not the parameter.
    EXPECT_EQ(dir_.List().size(), 1 + Extra(file));
    EXPECT_EQ(ReadFile(dir_ / "a.lzh"), "old");

    ASSERT_FALSE(file.Commit({.mode = 0640, .owner = &old}));
    EXPECT_EQ(file.Fd(), -1);
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"a.lzh"});
    EXPECT_EQ(ReadFile(dir_ / "a.lzh"), "new");
    struct stat now {};
    ASSERT_EQ(stat((dir_ / "a.lzh").c_str(), &now), 0);
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(now.st_uid, old.st_uid);
    EXPECT_EQ(now.st_gid, old.st_gid);
}

TEST_P(ReplacementFileTest, AFileDroppedBeforeCommitLeavesNothing) {
    WriteFile(dir_ / "a.lzh", "old");
    {
        // The inner scope runs the destructor before the folder is looked at.
        TReplacementFile file;
        ASSERT_FALSE(file.Open(dir_ / "a.lzh", GetParam()));
        Put(file, "half");
    }
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"a.lzh"});
    EXPECT_EQ(ReadFile(dir_ / "a.lzh"), "old");
}

TEST_P(ReplacementFileTest, ANewFileRefusesATakenNameAndTakesAFreeOne) {
    WriteFile(dir_ / "taken", "old");
    const int dirFd = open(dir_.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    for (const char* name : {"taken", "free"}) {
        SCOPED_TRACE(name);
        TReplacementFile file;
        // Opening succeeds for the taken name too; with replace = false it is Commit that reports
        // file_exists.
        ASSERT_FALSE(file.OpenAt(dirFd, name, GetParam()));
        Put(file, "new");
        const auto result = file.Commit({.mode = 0600, .replace = false, .sync = false});
        if (std::string(name) == "taken")
            EXPECT_EQ(result, std::errc::file_exists);
        else
            EXPECT_FALSE(result) << result.message();
    }
    close(dirFd);
    // The refused file must leave no temporary name behind either.
    EXPECT_EQ(dir_.List(), (std::vector<std::string>{"free", "taken"}));
    EXPECT_EQ(ReadFile(dir_ / "taken"), "old");
    EXPECT_EQ(ReadFile(dir_ / "free"), "new");
}

TEST(ReplacementFile, AFolderThatIsNotThereIsAnErrorWithNothingOpen) {
    TTempDir dir;
    TReplacementFile file;
    EXPECT_EQ(file.Open(dir / "missing/a.lzh"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(file.Fd(), -1);
    // Commit without an open file has to return an error and not act on descriptor -1.
    EXPECT_EQ(file.Commit({}), std::errc::bad_file_descriptor);
}

INSTANTIATE_TEST_SUITE_P(Namings, ReplacementFileTest,
                         testing::Values(TReplacementFile::TNaming::Unnamed,
                                         TReplacementFile::TNaming::Named),
                         [](const auto& info) {
                             // The names end up in the test names, so they must differ and hold no
                             // punctuation.
                             return info.param == TReplacementFile::TNaming::Unnamed ? "Unnamed" : "Named";
                         });
