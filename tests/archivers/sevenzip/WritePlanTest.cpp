// How the writer cuts a solid block's LZMA2 stream for threads: 7-Zip's blocks where the data
// fills the threads, smaller ones (never under 2 dictionaries) where it would leave them idle.
#include <gtest/gtest.h>

#include "SevenZipWritePlan.h"

namespace sevenziptest {
namespace {

using arc::sevenzip::Lzma2CutFor;
using arc::sevenzip::TLzma2Cut;

constexpr uint64_t kMiB = 1 << 20;

TEST(SevenZipWritePlan, LzmaStreamsAreCutToKeepTheThreadsBusy) {
    struct TCase {
        const char* what;
        uint32_t dictionary;
        uint64_t data;
        unsigned cores;
        uint64_t budget;
        uint64_t block;
        unsigned threads;
    };
    constexpr uint64_t k2GiB = uint64_t(2) << 30;
    for (const TCase& t : {
             // 7-Zip's 128 MiB blocks would give two: 7zz runs two threads on each.
             TCase{"-mx5 on 256 MiB", 32 << 20, 256 * kMiB, 15, k2GiB, 64 * kMiB, 4},
             TCase{"-mx5 on 1 GiB: 7-Zip's blocks, as many as memory allows", 32 << 20, 1024 * kMiB, 15,
                   k2GiB, 128 * kMiB, 3},
             TCase{"never under 2 dictionaries", 32 << 20, 70 * kMiB, 15, k2GiB, 64 * kMiB, 2},
             TCase{"a small dictionary on little data", 1 << 20, 3 * kMiB, 15, k2GiB, 2 * kMiB, 2},
             TCase{"data within one block", 100 * 1024, 100 * 1024, 15, k2GiB, 0, 1},
             TCase{"one core: one stream", 32 << 20, 256 * kMiB, 1, k2GiB, 0, 1},
             TCase{"no memory for two", 32 << 20, 256 * kMiB, 15, 600 * kMiB, 0, 1},
         }) {
        const TLzma2Cut cut = Lzma2CutFor(t.dictionary, t.data, t.cores, t.budget);
        EXPECT_EQ(cut.blockSize, t.block) << t.what;
        EXPECT_EQ(cut.threads, t.threads) << t.what;
    }
}

}  // namespace
}  // namespace sevenziptest
