// One static-Huffman block of the -lh5- format: the code count, the three code tables and the
// codes. The same code both writes a block and counts its bits, so that the encoder can weigh
// where to end a block against exactly what the block would cost.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "BitWriter.h"

namespace arc::lzh::detail {

inline constexpr unsigned kLh5LiteralLengthCodes = 510;  // 256 literals + lengths 3..256
inline constexpr unsigned kLh5OffsetCodes = 14;
inline constexpr unsigned kLh5MaxBlockCodes = 65535;

struct TLh5Token {
    uint16_t code;      // literal byte, or 256 + length - 3
    uint16_t distance;  // matches only: distance - 1
};

struct TLh5Frequencies {
    std::array<uint32_t, kLh5LiteralLengthCodes> literal{};
    std::array<uint32_t, kLh5OffsetCodes> offset{};

    void Add(const TLh5Token& t);
    void Add(const TLh5Frequencies& other);
    void Clear();
};

// Offset code of a distance - 1: its bit length.
[[nodiscard]] inline unsigned Lh5OffsetCode(unsigned distanceMinusOne) {
    return distanceMinusOne == 0 ? 0 : 32 - unsigned(__builtin_clz(distanceMinusOne));
}

// Bits the block would take, without the offsets' extra bits (the same however blocks are cut).
[[nodiscard]] uint64_t Lh5BlockCost(const TLh5Frequencies& freq);

// Writes the tokens (whose counts are freq) as one block.
void WriteLh5Block(std::span<const TLh5Token> tokens, const TLh5Frequencies& freq, TBitWriter& out);

}  // namespace arc::lzh::detail
