// Little-endian integers in a byte buffer, as the archive formats store them. The caller has made
// sure the bytes are there.
#pragma once

#include <cstdint>

namespace arc {

[[nodiscard]] constexpr uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
[[nodiscard]] constexpr uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
[[nodiscard]] constexpr uint64_t Le64(const unsigned char* p) {
    return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32;
}

constexpr void PutLe16(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
constexpr void PutLe32(unsigned char* p, uint32_t v) {
    PutLe16(p, v & 0xFFFF);
    PutLe16(p + 2, v >> 16);
}

}  // namespace arc
