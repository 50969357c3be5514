// Parsing one LZH header (levels 0-3) with all its extended headers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "LittleEndian.h"
#include "LzhTypes.h"

namespace arc::lzh::detail {

inline constexpr size_t kLevel0MinHeader = 24;              // fixed fields of level 0 with an empty name
inline constexpr uint64_t kMaxLevel1Extensions = 1u << 20;  // extended headers of one level-1 member
inline constexpr uint64_t kMaxLevel3Header = 1u << 20;

// Whether the bytes at p look like the start of a header: a method id at +2 and a known level.
// Cheap; used to pick candidates when scanning for the first header.
[[nodiscard]] bool LooksLikeHeaderStart(const uint8_t* p, size_t available);

// Parses the header at offset into member. The member's data must lie within the source.
[[nodiscard]] TLzhStatus ParseHeader(const TByteSource& source, uint64_t offset, TLzhMember& member);

}  // namespace arc::lzh::detail
