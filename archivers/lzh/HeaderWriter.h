// The headers of the members we write, at levels 0, 1 and 2.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LzhTypes.h"

namespace arc::lzh::detail {

// Everything a new member's header may say; each level writes what it can hold (see README.md,
// "Headers written").
struct TNewHeaderFields {
    std::string method = "-lh5-";
    uint64_t packedSize = 0;
    uint64_t originalSize = 0;
    uint16_t crc = 0;
    uint8_t osId = kOsUnix;
    uint32_t unixTime = 0;
    uint32_t dosTime = 0;    // levels 0/1: DOS date (high word) and time (low word), local
    std::string fileName;    // 0x01, in the archive's encoding; empty for a folder
    std::string folderName;  // 0x02: parts each followed by 0xFF; empty when none
    std::optional<std::string> fileName16, folderName16;  // 0x44 / 0x45, UTF-16LE, 0xFFFF separators
    std::optional<uint32_t> codePage;                     // 0x46
    uint16_t dosAttributes = 0x20;
    std::optional<std::array<uint64_t, 3>> windowsTimes;  // creation, modification, access (FILETIME)
    std::optional<uint16_t> unixMode;
    uint16_t unixUid = 0, unixGid = 0;  // the level 0 Unix extension only (it has no optional fields)
    // 0x42 even when both sizes fit in 32 bits (so that the header keeps its length when the
    // sizes are filled in later).
    bool largeSizes = false;
};

// BeyondHeaderLevel for a level we do not write (3, and anything that is no level).
[[nodiscard]] TLzhStatus CheckHeaderLevel(int level);

// The header bytes at level 0, 1 or 2 (header CRC, checksum and padding included). InvalidName
// when the name does not fit the level (too long, or characters that only UTF-16 carries at level
// 0); BeyondHeaderLevel when the sizes do not fit, or for a level we do not write.
[[nodiscard]] TLzhStatus BuildHeader(int level, const TNewHeaderFields& fields, std::vector<uint8_t>& header);

}  // namespace arc::lzh::detail
