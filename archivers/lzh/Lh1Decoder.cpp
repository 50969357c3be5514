// -lh1- (LHarc 1.x): LZSS over a 4 KiB history that starts as blanks, literals and copy lengths
// coded with one adaptive Huffman tree (314 symbols), copy offsets with a fixed prefix code for the
// top 6 bits followed by the low 6 bits as they are.
#include <algorithm>
#include <array>
#include <vector>

#include "BitReader.h"
#include "StreamDecoder.h"

namespace arc::lzh::detail {
namespace {

constexpr unsigned kHistorySize = 4096;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 60;
constexpr unsigned kSymbols = 256 + kMaxMatch - kMinMatch + 1;  // 314
constexpr unsigned kNodes = 2 * kSymbols - 1;                   // 627
constexpr unsigned kRoot = kNodes - 1;
constexpr unsigned kMaxFrequency = 0x8000;

// The adaptive tree. Nodes are kept in order of frequency; a node's children are son[n] and
// son[n] + 1; a value of kNodes or more in son[] is a leaf, symbol + kNodes.
class TAdaptiveTree {
public:
    TAdaptiveTree() {
        for (unsigned i = 0; i < kSymbols; ++i) {
            freq_[i] = 1;
            son_[i] = i + kNodes;
            parent_[i + kNodes] = i;
        }
        for (unsigned i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
            freq_[j] = freq_[i] + freq_[i + 1];
            son_[j] = i;
            parent_[i] = parent_[i + 1] = j;
        }
        freq_[kNodes] = 0xFFFF;  // a sentinel above every real frequency
        parent_[kRoot] = 0;
    }

    [[nodiscard]] unsigned Decode(TBitReader& in) {
        unsigned node = son_[kRoot];
        while (node < kNodes) node = son_[node + in.Get(1)];
        const unsigned symbol = node - kNodes;
        Update(symbol);
        return symbol;
    }

private:
    // Halves every leaf's frequency (rounding up) and builds the tree again from the leaves.
    void Rebuild() {
        unsigned j = 0;
        for (unsigned i = 0; i < kNodes; ++i) {
            if (son_[i] >= kNodes) {
                freq_[j] = (freq_[i] + 1) / 2;
                son_[j] = son_[i];
                ++j;
            }
        }
        for (unsigned i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
            const unsigned f = freq_[i] + freq_[i + 1];
            unsigned k = n;
            while (f < freq_[k - 1]) --k;
            std::copy_backward(freq_.begin() + k, freq_.begin() + n, freq_.begin() + n + 1);
            std::copy_backward(son_.begin() + k, son_.begin() + n, son_.begin() + n + 1);
            freq_[k] = f;
            son_[k] = i;
        }
        for (unsigned i = 0; i < kNodes; ++i) {
            const unsigned k = son_[i];
            parent_[k] = i;
            if (k < kNodes) parent_[k + 1] = i;
        }
    }

    // Counts one more of symbol and restores the order, swapping a node with the last one of the
    // frequency it leaves behind.
    void Update(unsigned symbol) {
        if (freq_[kRoot] == kMaxFrequency) Rebuild();
        unsigned c = parent_[symbol + kNodes];
        do {
            const unsigned k = ++freq_[c];
            if (k > freq_[c + 1]) {
                unsigned l = c + 1;
                while (k > freq_[l + 1]) ++l;
                freq_[c] = freq_[l];
                freq_[l] = k;

                const unsigned i = son_[c];
                parent_[i] = l;
                if (i < kNodes) parent_[i + 1] = l;
                const unsigned j = son_[l];
                son_[l] = i;
                parent_[j] = c;
                if (j < kNodes) parent_[j + 1] = c;
                son_[c] = j;
                c = l;
            }
            c = parent_[c];
        } while (c != 0);
    }

    std::array<unsigned, kNodes + 1> freq_{};
    std::array<unsigned, kNodes + kSymbols> parent_{};
    std::array<unsigned, kNodes> son_{};
};

// The fixed code of the offset's top 6 bits: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7
// and 16 of 8, assigned in increasing order. Indexed by the next 8 bits: value << 4 | length.
struct TOffsetPrefixTable {
    std::array<uint16_t, 256> entries{};
    TOffsetPrefixTable() {
        const std::array<std::pair<unsigned, unsigned>, 6> groups{
            {{1, 3}, {3, 4}, {8, 5}, {12, 6}, {24, 7}, {16, 8}}};
        unsigned value = 0, code = 0;  // code: 8 bits, left-aligned
        for (auto [count, length] : groups) {
            for (unsigned k = 0; k < count; ++k, ++value) {
                for (unsigned i = 0; i < (1u << (8 - length)); ++i)
                    entries[code + i] = uint16_t(value << 4 | length);
                code += 1u << (8 - length);
            }
        }
    }
};

class TLh1Decoder final : public TStreamDecoder {
public:
    TLh1Decoder(const TByteSource& source, const TLzhMember& m)
        : TStreamDecoder(m.originalSize, m.crc, m.hasCrc), in_(source, m.dataOffset, m.packedSize) {
        history_.fill(0x20);
    }

private:
    size_t Produce(uint8_t* out, size_t size) override {
        static const TOffsetPrefixTable prefix;
        uint8_t* const begin = out;
        uint8_t* const end = out + size;
        while (out < end) {
            if (copyLeft_ > 0) {
                const size_t n = std::min<size_t>(copyLeft_, size_t(end - out));
                for (size_t i = 0; i < n; ++i)
                    Put(out, history_[(pos_ - copyDistance_) & (kHistorySize - 1)]);
                copyLeft_ -= unsigned(n);
                continue;
            }
            const unsigned c = tree_.Decode(in_);
            if (c < 256) {
                Put(out, uint8_t(c));
            } else {
                copyLeft_ = c - 256 + kMinMatch;
                const uint16_t e = prefix.entries[in_.Peek(8)];
                in_.Skip(e & 15);
                copyDistance_ = (size_t(e >> 4) << 6 | in_.Get(6)) + 1;
            }
            if (in_.IoError()) {
                Fail(TLzhErrorCode::Io, "read error in the member's data");
                return 0;
            }
            if (in_.Overrun()) {
                Fail(TLzhErrorCode::CorruptData, "the compressed data ends early");
                return 0;
            }
        }
        return size_t(out - begin);
    }

    void Put(uint8_t*& out, uint8_t b) {
        history_[pos_] = b;
        pos_ = (pos_ + 1) & (kHistorySize - 1);
        *out++ = b;
    }

    TBitReader in_;
    TAdaptiveTree tree_;
    std::array<uint8_t, kHistorySize> history_;
    size_t pos_ = 0;
    unsigned copyLeft_ = 0;
    size_t copyDistance_ = 0;
};

}  // namespace

std::unique_ptr<TStreamDecoder> MakeLh1Decoder(const TByteSource& source, const TLzhMember& member) {
    return std::make_unique<TLh1Decoder>(source, member);
}

}  // namespace arc::lzh::detail
