/*
 * Creates private folders and files in a scratch folder and checks their modes, and what is left
 * on disk once the owning object is gone. An owner removes its path when it goes out of scope
 * unless Release or Keep has given the path away, so the tests save paths in outer variables and
 * look at them after the inner block. Create, CreateUnnamed and Close return an error code that is
 * false on success, hence the ASSERT_FALSE around them.
 */
#include <arckit/platform/PrivateTemp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace arckit;
namespace fs = std::filesystem;

namespace {

// A scratch folder for the test's own files, removed at the end.
class PrivateTemp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch_.Create(fs::temp_directory_path().string(), "privtemp-test-"));
    }
    std::string Scratch() const { return scratch_.Path(); }

private:
    // gtest builds a fresh fixture for each test, so each starts with an empty scratch folder of
    // its own.
    TPrivateFolder scratch_;
};

// Uses lstat so that a link would be judged itself, not its target; the mask drops the file-type
// bits and keeps the permission bits.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

}  // namespace

TEST_F(PrivateTemp, AFolderIsTheUsersAloneAndGoesWithItsContentButNotWhatALinkPointsTo) {
    const std::string outside = Scratch() + "/outside.txt";
    std::ofstream(outside) << "kept";
    std::string path;
    {
        TPrivateFolder folder;
        ASSERT_FALSE(folder.Create(Scratch() + "/", "f-"));  // a trailing slash is taken too
        path = folder.Path();
        // rfind from position 0 is a prefix test; it also shows that the trailing slash was not
        // doubled.
        EXPECT_EQ(path.rfind(Scratch() + "/f-", 0), 0u) << path;
        EXPECT_EQ(ModeOf(path), 0700u);
        fs::create_directories(path + "/deep/er");
        std::ofstream(path + "/deep/er/file") << "x";
        fs::create_symlink(outside, path + "/link");
        // This link leads back to the folder's own parent: a removal that followed it would take
        // outside.txt along.
        fs::create_directory_symlink(Scratch(), path + "/folder-link");
    }
    // symlink_status does not follow links, so a leftover dangling link would count as existing
    // too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_TRUE(fs::exists(outside));
}

TEST_F(PrivateTemp, AReleasedFolderStaysAndARemovedOneGoesAtOnce) {
    std::string released, removed;
    {
        TPrivateFolder a;
        ASSERT_FALSE(a.Create(Scratch(), "a-"));
        // Release hands over the path and ends ownership, so the destructor at the end of the
        // block must leave this folder alone.
        released = a.Release();
        EXPECT_FALSE(a.Valid());
        TPrivateFolder b;
        ASSERT_FALSE(b.Create(Scratch(), "b-"));
        removed = b.Path();
        b.Remove();
        EXPECT_FALSE(fs::exists(removed));
        EXPECT_FALSE(b.Valid());
    }
    EXPECT_TRUE(fs::is_directory(released));
}

TEST_F(PrivateTemp, AFolderThatCannotBeMadeSaysWhyAndHoldsNothing) {
    TPrivateFolder folder;
    const std::error_code e = folder.Create(Scratch() + "/missing", "x-");
    EXPECT_EQ(e, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(folder.Valid());
    TPrivateFile file;
    EXPECT_EQ(file.Create(Scratch() + "/missing", "x-"), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(file.Valid());
    EXPECT_EQ(file.CreateUnnamed(Scratch() + "/missing", "x-"), std::errc::no_such_file_or_directory);
}

TEST_F(PrivateTemp, AFileIsPrivateClosedOnExecAndItsNameGoesUnlessKept) {
    std::string removed, kept, closedEarly;
    {
        TPrivateFile file;
        ASSERT_FALSE(file.Create(Scratch(), "f-"));
        removed = file.Path();
        EXPECT_EQ(ModeOf(removed), 0600u);
        // Without this flag a program started by exec would inherit the open descriptor.
        EXPECT_NE(::fcntl(file.Fd(), F_GETFD) & FD_CLOEXEC, 0);
        ASSERT_EQ(::write(file.Fd(), "abc", 3), 3);

        TPrivateFile closing;
        ASSERT_FALSE(closing.Create(Scratch(), "c-"));
        closedEarly = closing.Path();
        EXPECT_FALSE(closing.Close());
        EXPECT_FALSE(closing.Valid());
        EXPECT_TRUE(fs::exists(closedEarly));  // the name outlives the descriptor

        TPrivateFile keeping;
        ASSERT_FALSE(keeping.Create(Scratch(), "k-"));
        kept = keeping.Keep();
    }
    EXPECT_FALSE(fs::exists(removed));
    // Closing gave up only the descriptor; the name went when the object was destroyed.
    EXPECT_FALSE(fs::exists(closedEarly));
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(PrivateTemp, AnUnnamedFileLeavesNoNameBehind) {
    TPrivateFile file;
    ASSERT_FALSE(file.CreateUnnamed(Scratch(), "u-"));
    EXPECT_TRUE(file.Valid());
    EXPECT_TRUE(file.Path().empty());
    EXPECT_EQ(::write(file.Fd(), "abc", 3), 3);
    // Checked while the descriptor is still open, so the name is missing already during use, not
    // just after closing.
    EXPECT_TRUE(fs::is_empty(Scratch()));
    // The descriptor moves to the handle, which owns it from here on; the file object is left
    // empty.
    const TFileHandle handle = file.ReleaseHandle();
    EXPECT_TRUE(handle.Valid());
    EXPECT_FALSE(file.Valid());
}
