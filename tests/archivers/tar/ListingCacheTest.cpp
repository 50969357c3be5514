// The listing that a handle keeps for the next handle on the same file (a viewer lists an archive
// twice): the same records as a fresh reading, and never those of a file that changed since.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "TarTestKit.h"

using namespace arckit;

using namespace tartest;

namespace {

// What a listing is compared by. The defaulted operator== makes two vectors equal only when names,
// sizes, times and the order of members all agree.
struct TRecord {
    std::string name;
    uint64_t size = 0;
    int64_t writeTime = 0;
    bool operator==(const TRecord&) const = default;
};

// Lists through a handle of its own and closes it, so two calls in a row make the second handle
// follow the first on the same file. An archive that can't be opened gives an empty vector, just
// like one without matches, so callers check the count.
std::vector<TRecord> Records(const std::string& archive, const char* wildcard = "*") {
    std::vector<TRecord> records;
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    if (!h) return records;
    TArcMemberInfo info{};
    for (int r = Dll().FindFirst(h, wildcard, info); r == 0; r = Dll().FindNext(h, info)) {
        TRecord record{info.Info.szFileName};
        uint64_t size = 0;
        // A size or time that the library doesn't give stays 0 in the record.
        if (Dll().GetOriginalSizeEx(h, size)) record.size = size;
        FILETIME time{};
        if (Dll().GetWriteTimeEx(h, time))
            record.writeTime = int64_t((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
        records.push_back(record);
    }
    Dll().CloseArchive(h);
    return records;
}

// Puts the access and modification times from an earlier stat back on the file. The change time
// can't be set this way: the system moves it forward on this very call.
void KeepTimes(const std::string& path, const struct stat& before) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(ListingCache, ASecondListingIsTheFirstOneAndWildcardsStillSelect) {
    TTempDir dir;
    const std::string archive = dir / "twice.tgz";
    WriteFile(archive,
              TarBytes({File("a.txt", "a"), File("sub/b.txt", "bb"), File("sub/c.dat", "ccc")}, true));
    const auto first = Records(archive);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(Records(archive), first);
    EXPECT_EQ(Records(archive, "*.txt").size(), 2u);
    // A full listing after a filtered one must again have three members: the wildcard chooses from
    // the listing and doesn't shrink it.
    EXPECT_EQ(Records(archive), first);
}

TEST(ListingCache, AFileChangedWithTheSameSizeAndTimesIsReadAgain) {
    struct TCase {
        const char* label;
        bool byRename;  // replaced by another file (new inode) or rewritten in place (new change time)
    };
    for (const TCase& c : {TCase{"in place", false}, TCase{"by rename", true}}) {
        SCOPED_TRACE(c.label);
        TTempDir dir;
        const std::string archive = dir / "changing.tgz";
        const std::string before = TarBytes({File("old-1.txt", "1"), File("old-2.txt", "2")}, true);
        std::string after = TarBytes({File("new-1.txt", "1"), File("new-2.txt", "2")}, true);
        // Without equal compressed sizes the size alone would give the change away, and the case
        // would prove nothing.
        ASSERT_EQ(after.size(), before.size());
        WriteFile(archive, before);
        struct stat st {};
        ASSERT_EQ(stat(archive.c_str(), &st), 0);
        ASSERT_EQ(Records(archive).at(0).name, "old-1.txt");
        if (c.byRename) {
            WriteFile(dir / "other", after);
            // Set before the rename, which carries the modification time along with the file.
            KeepTimes(dir / "other", st);
            ASSERT_EQ(std::rename((dir / "other").c_str(), archive.c_str()), 0);
        } else {
            WriteFile(archive, after);
            KeepTimes(archive, st);
        }
        const auto records = Records(archive);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].name, "new-1.txt");
    }
}

TEST(ListingCache, ADamagedListingIsNotKept) {
    TTempDir dir;
    const std::string archive = dir / "cut.tgz";
    const std::string whole = TarBytes({File("a.txt", "a"), File("big.bin", std::string(300000, 'x'))}, true);
    // Half of the gzip stream ends before its trailer. The second pass shows that the error is met
    // again and not hidden by what the first one read.
    WriteFile(archive, whole.substr(0, whole.size() / 2));
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        int end = 0;
        ListNames(archive, &end);
        EXPECT_NE(end, -1);
    }
}
