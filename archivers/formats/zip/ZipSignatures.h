// The ZIP layout's record signatures and fixed record sizes (APPNOTE 4.3), for the reader's
// directory walk and the writer's offset mending alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace arc::zip {

inline constexpr uint32_t kLocalSignature = 0x04034b50;
inline constexpr uint32_t kEntrySignature = 0x02014b50;  // a central directory entry
inline constexpr uint32_t kEndSignature = 0x06054b50;
inline constexpr uint32_t kZip64EndSignature = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064b50;

inline constexpr size_t kEndSize = 22;
inline constexpr size_t kZip64EndSize = 56;
inline constexpr size_t kZip64LocatorSize = 20;

}  // namespace arc::zip
