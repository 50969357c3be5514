#include "HuffmanBuilder.h"

#include <algorithm>
#include <array>

namespace arc::lzh::detail {

unsigned BuildCodeLengths(const uint32_t* freq, unsigned n, unsigned maxLength, uint8_t* lengths) {
    // Called for every block and for every cost estimate: fixed arrays, no allocation.
    constexpr unsigned kMaxSymbols = 512;
    std::fill(lengths, lengths + n, uint8_t(0));
    std::array<uint64_t, kMaxSymbols> keys;  // frequency, then symbol: a stable order
    unsigned used = 0;
    for (unsigned s = 0; s < n && s < kMaxSymbols; ++s)
        if (freq[s] != 0) keys[used++] = (uint64_t(freq[s]) << 16) | s;
    if (used < 2) return used;
    std::sort(keys.begin(), keys.begin() + used);

    // Two queues: the sorted leaves, and the internal nodes in the order they are made (which is
    // also sorted). Nodes 0..used-1 are leaves, used.. are internal.
    std::array<uint64_t, 2 * kMaxSymbols> weight;
    std::array<uint16_t, 2 * kMaxSymbols> parent;
    for (unsigned i = 0; i < used; ++i) weight[i] = keys[i] >> 16;
    unsigned nextLeaf = 0, nextInternal = used, made = used;
    auto takeSmallest = [&] {
        if (nextLeaf < used && (nextInternal >= made || weight[nextLeaf] <= weight[nextInternal]))
            return nextLeaf++;
        return nextInternal++;
    };
    const unsigned nodes = 2 * used - 1;
    while (made < nodes) {
        const unsigned a = takeSmallest();
        const unsigned b = takeSmallest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = uint16_t(made);
        ++made;
    }
    // Depths from the root down: parents are made after their children.
    std::array<uint8_t, 2 * kMaxSymbols> depth;
    depth[nodes - 1] = 0;
    for (unsigned i = nodes - 1; i-- > 0;) depth[i] = uint8_t(std::min(depth[parent[i]] + 1, 255));

    // Count lengths, clipping at the maximum, then repair the over-full code: each step moves a
    // leaf from the deepest level below the maximum one level down, with a clipped leaf beside it.
    std::array<unsigned, 256> count{};
    bool clipped = false;
    for (unsigned i = 0; i < used; ++i) {
        unsigned d = depth[i];
        if (d > maxLength) {
            d = maxLength;
            clipped = true;
        }
        ++count[d];
    }
    if (clipped) {
        auto kraft = [&] {
            uint64_t sum = 0;
            for (unsigned len = 1; len <= maxLength; ++len) sum += uint64_t(count[len]) << (maxLength - len);
            return sum;
        };
        const uint64_t full = uint64_t(1) << maxLength;
        while (kraft() > full) {
            unsigned len = maxLength - 1;
            while (count[len] == 0) --len;
            --count[len];
            count[len + 1] += 2;
            --count[maxLength];
        }
    }
    // The most frequent symbols get the shortest codes.
    unsigned index = 0;
    for (unsigned len = maxLength; len >= 1; --len)
        for (unsigned k = 0; k < count[len]; ++k) lengths[keys[index++] & 0xFFFF] = uint8_t(len);
    return used;
}

void MakeCanonicalCodes(const uint8_t* lengths, unsigned n, uint16_t* codes) {
    std::array<uint32_t, 18> count{}, next{};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    uint32_t code = 0;
    for (unsigned len = 1; len <= 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (unsigned s = 0; s < n; ++s)
        if (lengths[s] != 0) codes[s] = uint16_t(next[lengths[s]]++);
}

}  // namespace arc::lzh::detail
