// A read error in the middle of an archive (the disk fails every read past a byte): listing,
// extracting and changing must end in a clear error; what was extracted is whole, the archive is
// as it was and nothing is left beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FaultKit.h"
#include "ReadFault.h"
#include "ScratchFiles.h"

namespace {

using faultkit::TBadBytes;
using faultkit::TResult;
using faultkit::TWriter;
using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

// Enough members that headers lie all through the archive, whichever end its directory is at.
constexpr int kMembers = 24;

std::string MemberName(int i) { return "m" + std::to_string(100 + i) + ".bin"; }

// Where the disk goes bad in an archive of the small members and then the large one.
struct TBadPlace {
    const char* what;
    // A negative value puts the place at the archive's end, its last length bytes.
    double from;   // share of the archive's size
    off_t length;  // 0: to the end
};
// The small members are made with 98772 bytes in all and the large one with 262144. As long as
// noise does not shrink, the small ones fill about the first 27% of the archive, so 0.1 falls
// among them and 0.5 and 0.7 fall in the large one.
constexpr TBadPlace kBadPlaces[] = {
    {"a bad sector among the small members", 0.1, 512},
    {"a bad sector in the large member", 0.7, 512},
    {"a bad last sector", -1, 512},
    {"everything from the middle on", 0.5, 0},
};

class ReadErrorTest : public ::testing::TestWithParam<TWriter> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "base");
        std::string names;
        for (int i = 0; i < kMembers; ++i) {
            // Sizes run from 3000 to 5231 bytes and each member has its own seed, so content that
            // lands under the wrong name shows up in a comparison.
            WriteFile(dir_ / ("base/" + MemberName(i)), faultkit::Noise(3000 + 97 * size_t(i), unsigned(i)));
            names += " \"" + MemberName(i) + "\"";
        }
        WriteFile(dir_ / "base/large.bin", faultkit::Noise(256 << 10, 99));
        names += " \"large.bin\"";
        // Written before the folder is listed but left out of the names: the adding case needs a
        // member the archive does not hold yet.
        WriteFile(dir_ / "base/new.txt", "added while the disk fails\n");
        archive_ = dir_ / (std::string("a") + GetParam().extension);
        // No fault is armed yet, so this build has to succeed. When the assertion fails, the test
        // body does not run.
        const TResult made = Change(GetParam().addLine, names);
        ASSERT_EQ(made.code, 0) << made.text;
        // Both snapshots are taken after the build; every later check compares with them.
        before_ = ReadFile(archive_);
        beside_ = dir_.List();
    }
    // Takes names already quoted and separated by spaces, so one command line can carry several
    // members.
    TResult Change(const char* pattern, const std::string& names) {
        return faultkit::RunLine(
            GetParam().dll, GetParam().prefix,
            faultkit::Fill(pattern, {{'A', archive_}, {'B', dir_ / "base"}, {'N', names}}));
    }
    // With an archive of 400000 bytes, 0.1 and 512 give bytes 40000 to 40511, -1 and 512 give the
    // last 512 from 399488, and 0.5 with length 0 gives everything from 200000. The caller must
    // keep the result in a named variable, because the fault ends with the object.
    TBadBytes Spoil(const TBadPlace& place) const {
        const off_t size = off_t(before_.size());
        const off_t from = place.from < 0 ? size - place.length : off_t(double(size) * place.from);
        return TBadBytes(archive_, from, place.length ? place.length : size - from);
    }
    // Call it once the TBadBytes is gone: ReadFile reads the same archive and would meet the fault
    // itself. The archive and its folder are checked even when no read failed.
    void ExpectUnchanged(const TResult& r, bool faultMet) {
        if (faultMet) {
            EXPECT_NE(r.code, 0) << "a failed read went unnoticed: " << r.text;
            EXPECT_FALSE(r.text.empty()) << "a failure without a word";
        }
        EXPECT_EQ(ReadFile(archive_), before_) << "the archive changed";
        EXPECT_EQ(dir_.List(), beside_) << "something was left beside the archive";
    }

    TTempDir dir_{"arckit-readfault"};
    std::string archive_;
    std::string before_;
    std::vector<std::string> beside_;
};

TEST_P(ReadErrorTest, ListingEndsInAnErrorNotAShorterArchive) {
    for (const auto& place : kBadPlaces) {
        SCOPED_TRACE(place.what);
        faultkit::TListing listing;
        int failed = 0;
        {
            // The inner block limits the fault to the listing; the count taken before it closes
            // belongs to this place alone.
            const TBadBytes bad = Spoil(place);
            listing = faultkit::ListThroughHandle(GetParam().readerDll, GetParam().readerPrefix, archive_);
            failed = TBadBytes::FailedReads();
        }
        // An end of -1 stands for a listing that ran to its normal end. That is right only if no
        // read failed; after a failed read, either the archive does not open, which is accepted as
        // it is, or the end must be something else.
        if (failed == 0) {
            // The listing never needed the bad place: it is whole.
            EXPECT_EQ(listing.end, -1);
            EXPECT_EQ(listing.names.size(), size_t(kMembers + 1));
        } else if (listing.opened) {
            EXPECT_NE(listing.end, -1)
                << "the listing ended as if the archive ended, after " << listing.names.size() << " members";
        }
    }
}

TEST_P(ReadErrorTest, ExtractionFailsAndLeavesOnlyWholeMembers) {
    for (const auto& place : kBadPlaces) {
        SCOPED_TRACE(place.what);
        const std::string out = dir_ / "out";
        // Emptied for each place, so that members extracted in an earlier round cannot be taken
        // for this round's.
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        TResult r;
        int failed = 0;
        {
            const TBadBytes bad = Spoil(place);
            r = faultkit::RunLine(GetParam().readerDll, GetParam().readerPrefix,
                                  faultkit::Fill(GetParam().extractLine, {{'A', archive_}, {'O', out}}));
            failed = TBadBytes::FailedReads();
        }
        // Extracting everything has to read all the members' data, so each place must be met.
        // Otherwise the checks below would prove nothing, hence the assertion that stops the test.
        ASSERT_GT(failed, 0) << "the extraction never reached the bad place";
        EXPECT_NE(r.code, 0) << "a failed read went unnoticed: " << r.text;
        EXPECT_FALSE(r.text.empty()) << "a failure without a word";
        const auto extracted = faultkit::Tree(out);
        // The archive holds 25 members, and at least one of them must be lost to the failed read.
        EXPECT_LE(extracted.size(), size_t(kMembers))
            << "every member although the archive could not be read";
        for (const auto& [name, content] : extracted) {
            EXPECT_TRUE(std::filesystem::exists(dir_ / ("base/" + name))) << "a stray file: " << name;
            EXPECT_EQ(content, ReadFile(dir_ / ("base/" + name))) << "a partial member: " << name;
        }
    }
    std::filesystem::remove_all(dir_ / "out");
    EXPECT_EQ(ReadFile(archive_), before_);
}

TEST_P(ReadErrorTest, AChangeFailsAndLeavesTheArchiveAsItWas) {
    struct TCase {
        const char* what;
        const char* pattern;
        std::string names;
    };
    const TCase cases[] = {{"adding", GetParam().addLine, "\"new.txt\""},
                           {"deleting", GetParam().deleteLine, "\"" + MemberName(0) + "\""}};
    for (const auto& c : cases) {
        if (!c.pattern) continue;  // the dialect has no delete
        // All rounds share one archive, so a change that got through would also show in the rounds
        // after it.
        for (const auto& place : kBadPlaces) {
            SCOPED_TRACE(std::string(c.what) + ", " + place.what);
            TResult r;
            int failed = 0;
            {
                const TBadBytes bad = Spoil(place);
                r = Change(c.pattern, c.names);
                failed = TBadBytes::FailedReads();
            }
            // Only an expectation, so the archive and its folder are still compared when the fault
            // was not met.
            EXPECT_GT(failed, 0) << "the change never reached the bad place";
            ExpectUnchanged(r, failed > 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, ReadErrorTest, ::testing::ValuesIn(faultkit::Writers()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
