// How many threads the tar writer gives the compressors that can use several.
#pragma once

namespace arc {

// The CPUs this process may run on (its affinity mask, so taskset is honoured), at least 1.
unsigned UsableCpus();

// zstd: a worker per usable CPU. libarchive reads "0" as one thread, not as "all" as zstd -T0 does.
unsigned ZstdThreads();

// xz: a thread per usable CPU, fewer where the encoders of that many would need more than a quarter
// of the machine's memory (the limit xz -T0 sets itself). level 1-9, or -1 for xz's default 6.
unsigned XzThreads(int level);

}  // namespace arc
