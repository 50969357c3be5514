/*
 * Turns code lengths into canonical decoding tables and reads symbols with them. Build groups the
 * symbols by code length and notes each length's first code and first index, from which it fills
 * the lookup table; Decode looks there first and leaves the patterns it does not find to
 * DecodeSlow. Build or SetSingle must come before Decode; SetSingle overrides the tables until the
 * next Build.
 */
#include "HuffmanDecoder.h"

namespace arc::lzh::detail {

bool THuffmanDecoder::Build(const uint8_t* lengths, unsigned count) {
    single_ = -1;
    lengthCount_.fill(0);
    for (unsigned s = 0; s < count; ++s) {
        if (lengths[s] > kMaxLength) return false;
        ++lengthCount_[lengths[s]];
    }
    lengthCount_[0] = 0;
    // left counts the codes still free at each length: lengths 1, 1, 1 give 2 - 3 = -1 and are
    // refused, while a lone 1 leaves some free and passes.
    int64_t left = 1;
    for (unsigned len = 1; len <= kMaxLength; ++len) {
        left = left * 2 - lengthCount_[len];
        if (left < 0) return false;
    }
    uint32_t code = 0;
    uint16_t index = 0;
    // Lengths 1, 2, 3, 3 get the first codes 0, 10 and 110 in binary.
    for (unsigned len = 1; len <= kMaxLength; ++len) {
        code = (code + (len > 1 ? lengthCount_[len - 1] : 0)) << (len > 1 ? 1 : 0);
        firstCode_[len] = code;
        firstIndex_[len] = index;
        index = uint16_t(index + lengthCount_[len]);
    }
    sortedSymbols_.assign(index, 0);
    std::array<uint16_t, kMaxLength + 1> next = firstIndex_;
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s] != 0) sortedSymbols_[next[lengths[s]]++] = uint16_t(s);

    table_.fill(0);
    for (unsigned len = 1; len <= kTableBits; ++len) {
        for (unsigned k = 0; k < lengthCount_[len]; ++k) {
            const uint32_t c = firstCode_[len] + k;
            const uint16_t entry = uint16_t((sortedSymbols_[firstIndex_[len] + k] << 5) | len);
            // The code 10 fills entries 512 to 767, one for each value of the 8 bits after it.
            const uint32_t start = c << (kTableBits - len);
            for (uint32_t i = 0; i < (1u << (kTableBits - len)); ++i) table_[start + i] = entry;
        }
    }
    return true;
}

void THuffmanDecoder::SetSingle(unsigned symbol) { single_ = int(symbol); }

int THuffmanDecoder::Decode(TBitReader& in) const {
    if (single_ >= 0) return single_;
    const uint16_t entry = table_[in.Peek(kTableBits)];
    if (entry != 0) {
        in.Skip(entry & 31);
        return entry >> 5;
    }
    return DecodeSlow(in);
}

int THuffmanDecoder::DecodeSlow(TBitReader& in) const {
    const uint32_t bits = in.Peek(kMaxLength);
    for (unsigned len = 1; len <= kMaxLength; ++len) {
        const uint32_t code = bits >> (kMaxLength - len);
        // A code below firstCode_[len] wraps to a huge unsigned value and fails the test too.
        if (code - firstCode_[len] < lengthCount_[len]) {
            in.Skip(len);
            return sortedSymbols_[firstIndex_[len] + (code - firstCode_[len])];
        }
    }
    return -1;
}

}  // namespace arc::lzh::detail
