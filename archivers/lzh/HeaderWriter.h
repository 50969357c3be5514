// Level-2 headers for the members we write.
#pragma once

#include <cstdint>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "LzhTypes.h"

namespace arc::lzh::detail {

struct TLevel2Fields {
    std::string method = "-lh5-";
    uint64_t packedSize = 0;
    uint64_t originalSize = 0;
    uint16_t crc = 0;
    uint8_t osId = kOsUnix;
    uint32_t unixTime = 0;
    std::string fileName;    // 0x01, in the archive's encoding; empty for a folder
    std::string folderName;  // 0x02: parts each followed by 0xFF; empty when none
    std::optional<std::string> fileName16, folderName16;  // 0x44 / 0x45, UTF-16LE, 0xFFFF separators
    std::optional<uint32_t> codePage;                     // 0x46
    uint16_t dosAttributes = 0x20;
    std::optional<std::array<uint64_t, 3>> windowsTimes;  // creation, modification, access (FILETIME)
    std::optional<uint16_t> unixMode;
    // 0x42 even when both sizes fit in 32 bits (so that the header keeps its length when the
    // sizes are filled in later).
    bool largeSizes = false;
};

// The header bytes, header CRC and padding included; nullopt when they exceed 65535 bytes.
[[nodiscard]] std::optional<std::vector<uint8_t>> BuildLevel2Header(const TLevel2Fields& fields);

}  // namespace arc::lzh::detail
