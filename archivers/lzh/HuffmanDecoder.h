// Canonical Huffman decoding (codes by length, then symbol; at most 16 bits) through a table of
// the first bits, with a canonical walk for longer codes. Incomplete codes are accepted and an
// unassigned bit pattern is an error; over-subscribed lengths are refused when the table is built.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "BitReader.h"

namespace arc::lzh::detail {

class THuffmanDecoder {
public:
    static constexpr unsigned kMaxLength = 16;

    // False when the lengths do not form a prefix code (or one exceeds 16).
    [[nodiscard]] bool Build(const uint8_t* lengths, unsigned count);
    // Every code is this symbol, and reading it takes no bits.
    void SetSingle(unsigned symbol);
    // The next symbol, or -1 for a bit pattern that is no code.
    [[nodiscard]] int Decode(TBitReader& in) const;

private:
    static constexpr unsigned kTableBits = 10;

    [[nodiscard]] int DecodeSlow(TBitReader& in) const;

    int single_ = -1;
    std::array<uint16_t, 1u << kTableBits> table_{};  // symbol << 5 | length; 0: not in the table
    std::array<uint32_t, kMaxLength + 1> firstCode_{};
    std::array<uint16_t, kMaxLength + 1> lengthCount_{};
    std::array<uint16_t, kMaxLength + 1> firstIndex_{};
    std::vector<uint16_t> sortedSymbols_;
};

}  // namespace arc::lzh::detail
