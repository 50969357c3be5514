// How the writer cuts a solid block's LZMA2 stream for threads: 7-Zip's blocks where the data
// fills the threads, smaller ones (never under 2 dictionaries or 64 MiB) where it or the memory
// budget would leave them idle, each block's dictionary no bigger than the block.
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
        uint32_t blockDictionary;
    };
    constexpr uint64_t k2GiB = uint64_t(2) << 30, k12GiB = uint64_t(12) << 30;
    for (const TCase& t : {
             // 7-Zip's 128 MiB blocks give two; cut finer, like files lose a third of the size.
             TCase{"-mx5 on 256 MiB: 7-Zip's blocks", 32 << 20, 256 * kMiB, 15, k2GiB, 128 * kMiB, 2,
                   32 << 20},
             TCase{"-mx5 on 1 GiB in 2 GiB: as many as memory allows", 32 << 20, 1024 * kMiB, 15, k2GiB,
                   64 * kMiB, 4, 32 << 20},
             // Sixteen blocks of 64 MiB would leave one alone at the end: fifteen end together.
             TCase{"-mx5 on 1 GiB in 12 GiB: every core", 32 << 20, 1024 * kMiB, 15, k12GiB, 69 * kMiB, 15,
                   32 << 20},
             TCase{"-mx5 on 1 GiB on 16 cores: whole rounds already", 32 << 20, 1024 * kMiB, 16, k12GiB,
                   64 * kMiB, 16, 32 << 20},
             // 256 MiB blocks of a 256 MiB dictionary would give three threads.
             TCase{"-mx9 on 1 GiB in 12 GiB: every core on 64 MiB blocks", 256 << 20, 1024 * kMiB, 15, k12GiB,
                   64 * kMiB, 15, 64 << 20},
             TCase{"never under 2 dictionaries", 32 << 20, 600 * kMiB, 15, k2GiB, 64 * kMiB, 4, 32 << 20},
             TCase{"a small dictionary on little data", 1 << 20, 3 * kMiB, 15, k2GiB, 0, 1, 1 << 20},
             TCase{"a small dictionary on more data", 1 << 20, 40 * kMiB, 15, k2GiB, 2 * kMiB, 15, 1 << 20},
             TCase{"data within one block", 100 * 1024, 100 * 1024, 15, k2GiB, 0, 1, 100 * 1024},
             TCase{"one core: one stream", 32 << 20, 256 * kMiB, 1, k2GiB, 0, 1, 32 << 20},
             TCase{"no memory for two", 32 << 20, 256 * kMiB, 15, 600 * kMiB, 0, 1, 32 << 20},
         }) {
        const TLzma2Cut cut = Lzma2CutFor(t.dictionary, t.data, t.cores, t.budget);
        EXPECT_EQ(cut.blockSize, t.block) << t.what;
        EXPECT_EQ(cut.threads, t.threads) << t.what;
        EXPECT_EQ(cut.dictionary, t.blockDictionary) << t.what;
    }
}

}  // namespace
}  // namespace sevenziptest
