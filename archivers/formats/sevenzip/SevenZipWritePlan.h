// How a 7z archive is laid out as 7-Zip lays it out: the method for a level, the branch filter
// for executables, and which files share a solid block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Lzma2Parallel.h"

namespace arc::sevenzip {

struct TLzmaSettings {
    uint32_t dictionary = 1u << 24;
    uint32_t fastBytes = 32;  // "fb", liblzma's nice_len
    bool binaryTree = true;   // BT4 (normal mode), else HC4 (fast mode)
};

struct TWriteOptions {
    int level = 5;               // 0 (Copy) to 9
    bool solid = true;           // -ms=on/off
    uint64_t solidBytes = 0;     // -ms=<size>: a block's limit, 0 for the level's
    bool compressHeader = true;  // -mhc
    bool encryptHeader = false;  // -mhe, with a password
    bool creationTimes = false;  // -mtc
    bool accessTimes = false;    // -mta
};

// 7-Zip's switches as given to the DLL ("ms=off", "mhe=on", "mtc=on" ...) over the level.
[[nodiscard]] TWriteOptions ReadWriteOptions(int level, const std::vector<std::string>& switches);

// The LZMA2 settings of a level (7-Zip 26's presets), the dictionary cut down to the data it is for.
[[nodiscard]] TLzmaSettings LzmaSettingsFor(int level, uint64_t dataSize);
// How a solid block's LZMA2 stream is cut for threads: blocks of 4 dictionaries (1 MiB to
// 256 MiB, never less than one dictionary), as 7-Zip cuts, halved while they would keep fewer
// threads busy than there are cores (7-Zip runs two threads on each block, liblzma one), down to
// 2 dictionaries or 64 MiB, whichever is less; a block's encoder then takes no bigger dictionary
// than the block. Threads: as many as cores, fewer where blocks and encoders would pass the
// memory budget, no more than blocks. One thread: blockSize 0, one stream (it compresses best).
struct TLzma2Cut {
    uint64_t blockSize = 0;
    unsigned threads = 1;
    uint32_t dictionary = 0;  // each block's encoder's
};
[[nodiscard]] TLzma2Cut Lzma2CutFor(uint32_t dictionary, uint64_t dataSize, unsigned cores,
                                    uint64_t memoryBudget);
// What writing may take for its encoders and the blocks they hold: half of the machine's memory.
// 7zz a takes 3.6 GiB for 1 GiB at -mx5 and 10.9 GiB at -mx9 on 15 cores; half leaves the rest
// to whatever else the machine runs.
[[nodiscard]] uint64_t WriteMemoryBudget();
// The solid block limit of a level, unless the options set one.
[[nodiscard]] uint64_t SolidBlockBytes(const TWriteOptions& options);

// The branch filter for a file, from its name and its first bytes (an ELF or PE header).
[[nodiscard]] TBranchFilter FilterFor(const std::string& name, const std::string& head);

struct TPlannedFile {
    size_t index;  // the caller's
    std::string name;
    uint64_t size;
    TBranchFilter filter;
};
// The files with data in solid blocks: grouped by filter and, in solid mode, sorted by extension
// and name, each block up to the limit (7-Zip's order).
[[nodiscard]] std::vector<std::vector<TPlannedFile>> SolidBlocks(std::vector<TPlannedFile> files,
                                                                 const TWriteOptions& options);

}  // namespace arc::sevenzip
