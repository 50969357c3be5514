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

// libarchive (3.6) refills a 64-bit bit cache before it reads a block's count, and when the data
// ends before the refill is complete it takes the bits left for garbage ("Bad lzh data"), though
// they hold the whole block: from its count to the end of the stream, the last block must span at
// least 57 bits. One-symbol tables make blocks as short as 52 bits (a run of zeros: one length
// code, one offset code), and a few literals take little more. So a last block shorter than that
// gets every table in coded form, each with at least two symbols (an unused one added), which
// takes at least 57 bits: 16 count, 19 code-length table, 9 + 2 literal/length table, 4 + 6 offset
// table and a code of at least one bit.
inline constexpr uint64_t kLh5MinLastBlockBits = 57;

enum class TLh5BlockPlace { Inner, Last };

// Writes the tokens (whose counts are freq) as one block.
void WriteLh5Block(std::span<const TLh5Token> tokens, const TLh5Frequencies& freq, TBitWriter& out,
                   TLh5BlockPlace place = TLh5BlockPlace::Inner);

}  // namespace arc::lzh::detail
