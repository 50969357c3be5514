// A small -lh1- encoder for the tests only: no archive of that method exists on the machine. It
// codes a list of LZSS tokens with LHarc 1.x's adaptive Huffman tree (314 codes) and its fixed
// prefix code for the top 6 bits of an offset. Its output is checked with lhasa before our decoder
// is trusted with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lzhkit {

// A literal (length 0) or a copy of length 3..60 from distance 1..4096 back.
struct TLh1Token {
    uint8_t literal = 0;
    unsigned length = 0;
    unsigned distance = 0;
};

inline constexpr unsigned kLh1Window = 4096;
inline constexpr unsigned kLh1MaxMatch = 60;

// Greedy LZSS over a 4 KiB history that starts as blanks (so leading blanks can already be copied).
std::vector<TLh1Token> Lh1Tokens(const std::string& data);

// What the tokens stand for, expanded the plain way.
std::string Lh1Expand(const std::vector<TLh1Token>& tokens);

// The packed bytes, padded with zero bits to a byte.
std::string Lh1Encode(const std::vector<TLh1Token>& tokens);

}  // namespace lzhkit
