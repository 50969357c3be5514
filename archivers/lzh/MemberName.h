// Turns the name fields of a header (level 0/1 name, 0x01/0x02, 0x44/0x45) into the member's raw
// and UTF-8 paths, and guesses the encoding of 8-bit names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "LzhTypes.h"

namespace arc::lzh::detail {

struct TNameFields {
    std::optional<std::string> baseName;      // level 0/1 name field
    std::optional<std::string> fileName;      // 0x01
    std::optional<std::string> folderName;    // 0x02
    std::optional<std::string> fileName16;    // 0x44, UTF-16LE bytes
    std::optional<std::string> folderName16;  // 0x45, UTF-16LE bytes
    std::optional<uint32_t> codePage;         // 0x46
};

// Fills rawName, nameEncoding and name (with the trailing "/" of a folder), and for a symlink the
// split of "name|target".
void AssignMemberName(const TNameFields& fields, TLzhMember& member);

// The encoding of 8-bit names, from the code page, the OS id and the bytes themselves.
[[nodiscard]] TNameEncoding GuessNameEncoding(std::optional<uint32_t> codePage, uint8_t osId,
                                              const std::string& sample);

}  // namespace arc::lzh::detail
