// Huffman code lengths limited to a maximum, and the canonical codes for them (by length, then
// symbol, shorter codes first), as the -lh5- block format expects.
#pragma once

#include <cstdint>

namespace arc::lzh::detail {

// Fills lengths[0..n) for the symbols with a non-zero frequency and returns how many there are.
// With fewer than two, every length is 0: the caller sends such a table in its one-symbol form.
unsigned BuildCodeLengths(const uint32_t* freq, unsigned n, unsigned maxLength, uint8_t* lengths);

// codes[s] for each symbol with lengths[s] > 0.
void MakeCanonicalCodes(const uint8_t* lengths, unsigned n, uint16_t* codes);

}  // namespace arc::lzh::detail
