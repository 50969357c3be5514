/*
 * Turns bytes into -lh1- packed data in two steps that tests may also run separately. Lh1Tokens
 * finds the copies, then Lh1Encode sends each token through one adaptive tree into a shared bit
 * sink and writes a copy's offset right after its length code. Lh1Expand takes the same tokens
 * back to bytes without the tree, giving the expected result. Token order matters, because each
 * code changes the tree that codes the next.
 */
#include "Lh1TestEncoder.h"

#include <array>
#include <stdexcept>

namespace lzhkit {
namespace {

constexpr unsigned kMinMatch = 3;
constexpr unsigned kSymbols = 256 + kLh1MaxMatch - kMinMatch + 1;  // 314
constexpr unsigned kNodes = 2 * kSymbols - 1;
constexpr unsigned kRoot = kNodes - 1;
constexpr unsigned kMaxFrequency = 0x8000;

// Collects bits highest first. Finish pads only a started byte, so no bits at all give an empty
// string.
class TBitSink {
public:
    void Put(unsigned bits, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            acc_ = uint8_t(acc_ << 1 | ((bits >> i) & 1));
            if (++used_ == 8) {
                out_ += char(acc_);
                acc_ = 0;
                used_ = 0;
            }
        }
    }
    std::string Finish() {
        if (used_ > 0) Put(0, 8 - used_);
        return out_;
    }

private:
    std::string out_;
    uint8_t acc_ = 0;
    unsigned used_ = 0;
};

// The LHarc tree: nodes sorted by frequency in an array, node n's children at son[n] and son[n]+1
// (always an even and the following odd slot), leaves marked by son values of kNodes and above.
// The encoder walks from a leaf to the root; the slot's parity is the bit.
class TTree {
public:
    TTree() {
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
        // A sentinel above the root: counts stop at 0x8000, so the searches in Update never run
        // past the array or move the root.
        freq_[kNodes] = 0xFFFF;
        parent_[kRoot] = 0;
    }

    // The climb yields the bits leaf first, so they are written in reverse. The update comes after
    // the output because a decoder can change its tree only once it knows the symbol.
    void Encode(unsigned symbol, TBitSink& out) {
        std::vector<unsigned> bits;
        for (unsigned slot = parent_[symbol + kNodes]; slot != kRoot; slot = parent_[slot])
            bits.push_back(slot & 1);
        for (size_t i = bits.size(); i-- > 0;) out.Put(bits[i], 1);
        Update(symbol);
    }

private:
    void Rebuild() {
        unsigned j = 0;
        for (unsigned i = 0; i < kNodes; ++i)
            if (son_[i] >= kNodes) {
                // Rounding up keeps every count at 1 or more, so a parent stays heavier than
                // either child and Update never swaps a node with its own parent.
                freq_[j] = (freq_[i] + 1) / 2;
                son_[j] = son_[i];
                ++j;
            }
        // Each new pair's sum is inserted after equal counts, which keeps the array sorted. Its
        // children lie below that point and stay put.
        for (unsigned i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
            const unsigned f = freq_[i] + freq_[i + 1];
            unsigned k = n;
            while (k > 0 && f < freq_[k - 1]) --k;
            for (unsigned m = n; m > k; --m) {
                freq_[m] = freq_[m - 1];
                son_[m] = son_[m - 1];
            }
            freq_[k] = f;
            son_[k] = i;
        }
        // The insertions moved nodes, so the parent links are derived again from son_.
        for (unsigned i = 0; i < kNodes; ++i) {
            const unsigned k = son_[i];
            parent_[k] = i;
            if (k < kNodes) parent_[k + 1] = i;
        }
    }

    void Update(unsigned symbol) {
        // The root starts at 314, so the first rebuild comes with the 32455th symbol. It must
        // precede the slot lookup, since it moves leaves.
        if (freq_[kRoot] == kMaxFrequency) Rebuild();
        unsigned c = parent_[symbol + kNodes];
        for (;;) {
            const unsigned k = ++freq_[c];
            // In a new tree, coding symbol 0 raises slot 0 to 2; the last slot holding 1 is 313,
            // so the two leaves trade places and the climb goes on from 313.
            if (k > freq_[c + 1]) {
                // Swap with the last node of the frequency this one leaves.
                unsigned l = c + 1;
                while (k > freq_[l + 1]) ++l;
                std::swap(freq_[c], freq_[l]);
                const unsigned i = son_[c], j = son_[l];
                son_[l] = i;
                parent_[i] = l;
                // An inner node has two children to relink, a leaf just its own entry.
                if (i < kNodes) parent_[i + 1] = l;
                son_[c] = j;
                parent_[j] = c;
                if (j < kNodes) parent_[j + 1] = c;
                c = l;
            }
            if (c == kRoot) break;
            c = parent_[c];
        }
    }

    std::array<unsigned, kNodes + 1> freq_{};
    std::array<unsigned, kNodes + kSymbols> parent_{};
    std::array<unsigned, kNodes> son_{};
};

// The fixed code of an offset's top 6 bits: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7,
// 16 of 8, canonical in value order.
void PutOffset(unsigned offset, TBitSink& out) {
    static const std::array<std::pair<unsigned, unsigned>, 6> groups{
        {{1, 3}, {3, 4}, {8, 5}, {12, 6}, {24, 7}, {16, 8}}};
    const unsigned top = offset >> 6;
    unsigned value = 0, code = 0, length = 0;
    for (auto [count, len] : groups) {
        // Offset 64 has top 1: the first group leaves code 1, shifted to 2, so 0010 is written,
        // then six zero bits.
        code <<= len - length;
        length = len;
        if (top < value + count) {
            out.Put(code + (top - value), len);
            out.Put(offset & 63, 6);
            return;
        }
        code += count;
        value += count;
    }
    throw std::logic_error("offset out of range");
}

}  // namespace

std::vector<TLh1Token> Lh1Tokens(const std::string& data) {
    // The history is the window of blanks followed by the data itself; candidates are found
    // through chains of earlier positions with the same two bytes.
    const std::string all = std::string(kLh1Window, ' ') + data;
    std::vector<int64_t> head(1 << 16, -1), previous(all.size(), -1);
    auto key = [&](size_t p) { return size_t(uint8_t(all[p])) << 8 | uint8_t(all[p + 1]); };
    auto insert = [&](size_t p) {
        if (p + 1 >= all.size()) return;
        previous[p] = head[key(p)];
        head[key(p)] = int64_t(p);
    };
    // Indexing the blanks first lets 200 leading spaces start with a copy of 60 from distance 1.
    for (size_t p = 0; p < kLh1Window; ++p) insert(p);
    std::vector<TLh1Token> tokens;
    for (size_t pos = kLh1Window; pos < all.size();) {
        const size_t limit = std::min<size_t>(kLh1MaxMatch, all.size() - pos);
        unsigned bestLength = 0, bestDistance = 0;
        if (limit >= kMinMatch) {
            // Chains run from newest to oldest, so the first candidate outside the window ends the
            // search, and equal lengths keep the nearest distance.
            for (int64_t from = head[key(pos)];
                 from >= 0 && pos - size_t(from) <= kLh1Window && bestLength < limit;
                 from = previous[size_t(from)]) {
                unsigned n = 0;
                while (n < limit && all[size_t(from) + n] == all[pos + n])
                    ++n;  // may run into the copy itself
                if (n > bestLength) {
                    bestLength = n;
                    bestDistance = unsigned(pos - size_t(from));
                }
            }
        }
        const size_t step = bestLength >= kMinMatch ? bestLength : 1;
        if (bestLength >= kMinMatch)
            tokens.push_back({0, bestLength, bestDistance});
        else
            tokens.push_back({uint8_t(all[pos]), 0, 0});
        // Positions inside a copy are indexed too, but only after the search, so no position finds
        // itself.
        for (size_t i = 0; i < step; ++i) insert(pos + i);
        pos += step;
    }
    return tokens;
}

std::string Lh1Expand(const std::vector<TLh1Token>& tokens) {
    std::string all(kLh1Window, ' ');
    for (const auto& t : tokens) {
        if (t.length == 0) {
            all += char(t.literal);
            continue;
        }
        // Byte by byte, so a copy can read what it has just written: distance 2 and length 5 after
        // "ab" add "ababa". Distances must be 1 to 4096.
        for (unsigned i = 0; i < t.length; ++i) all += all[all.size() - t.distance];
    }
    return all.substr(kLh1Window);
}

std::string Lh1Encode(const std::vector<TLh1Token>& tokens) {
    TTree tree;
    TBitSink out;
    for (const auto& t : tokens) {
        if (t.length == 0) {
            tree.Encode(t.literal, out);
            continue;
        }
        // Lengths 1 and 2 would land on 254 and 255, which are literal codes.
        if (t.length < kMinMatch || t.length > kLh1MaxMatch || t.distance < 1 || t.distance > kLh1Window)
            throw std::logic_error("token out of range");
        tree.Encode(256 + t.length - kMinMatch, out);
        PutOffset(t.distance - 1, out);
    }
    return out.Finish();
}

}  // namespace lzhkit
