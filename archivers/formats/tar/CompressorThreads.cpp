/*
 * Derives worker counts for zstd and xz from the usable CPUs, with xz's also cut to fit memory.
 */
#include "CompressorThreads.h"

#include <lzma.h>
#include <sched.h>

#include <cstdint>
#include <thread>

namespace arc {

unsigned UsableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The call fails if the kernel's mask outgrows cpu_set_t (1024 CPUs); the fallback below then
    // answers.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

unsigned ZstdThreads() { return UsableCpus(); }

unsigned XzThreads(int level) {
    const uint64_t memory = lzma_physmem();
    if (memory == 0) return 1;  // unknown: as before, one thread
    lzma_mt options{};
    options.preset = uint32_t(level > 0 && level <= 9 ? level : 6);
    options.check = LZMA_CHECK_CRC64;  // libarchive's check for xz
    for (unsigned threads = UsableCpus(); threads > 1; --threads) {
        options.threads = threads;
        if (lzma_stream_encoder_mt_memusage(&options) <= memory / 4) return threads;
    }
    // One thread is never measured: it is the floor even above the quarter, or when liblzma
    // rejects the options (UINT64_MAX).
    return 1;
}

}  // namespace arc
