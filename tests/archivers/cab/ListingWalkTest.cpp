// The listing of a cabinet from its file table alone (what handles list) against the full reader
// (libarchive completed by the file table): every field of every member the same, and the same
// end, on gcab's cabinets stored and compressed, names in folders and beyond ASCII, attributes,
// local times across a daylight saving change, and cabinets cut short.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "CabFormat.h"
#include "CabTestSupport.h"
#include "MemberWalk.h"

using namespace cabtest;

namespace {

using TWalked = testsupport::TWalkedMembers;

TWalked Walk(const std::string& path, bool listingOnly) {
    static const arc::TCabFormat format;
    return testsupport::WalkMembers(format, path, listingOnly);
}

void Shell(const TTempDir& dir, const std::string& command) {
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && " + command).exitCode, 0) << command;
}

}  // namespace

TEST(CabListingWalk, GivesWhatTheFullReaderGives) {
    if (!OnPath("gcab")) GTEST_SKIP() << "gcab is not installed";
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    TTempDir dir;
    // Times in the hour Berlin's clocks pass twice, in the one they skip, and a plain one.
    Shell(dir,
          "mkdir -p s/sub 's/資料' && printf hello > s/a.txt && head -c 200000 /dev/urandom > s/sub/r.bin"
          " && printf x > 's/資料/表.txt' && printf ro > s/ro.txt && chmod 444 s/ro.txt"
          " && touch -d '2024-10-27 02:30:00' s/a.txt && touch -d '2024-03-31 03:30:00' s/sub/r.bin"
          " && cd s && gcab -c ../stored.cab a.txt sub/r.bin '資料/表.txt' ro.txt"
          " && gcab -c -z ../packed.cab a.txt sub/r.bin '資料/表.txt' ro.txt");
    std::vector<std::string> paths;
    for (const char* name : {"stored.cab", "packed.cab"}) {
        const std::string whole = ReadFile(dir / name);
        paths.push_back(dir / name);
        // Cut inside the file table, after it, and inside the data.
        for (size_t cut : {size_t(60), size_t(120), whole.size() / 2, whole.size() - 1}) {
            const std::string path = dir / (std::to_string(cut) + "-" + name);
            WriteFile(path, whole.substr(0, cut));
            paths.push_back(path);
        }
    }
    ASSERT_EQ(Walk(paths[0], true).records.size(), 4u);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const TWalked full = Walk(path, false), listing = Walk(path, true);
        EXPECT_EQ(listing.outcome, full.outcome);
        EXPECT_EQ(listing.records, full.records);
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
