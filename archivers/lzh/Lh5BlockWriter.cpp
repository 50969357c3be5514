/*
 * Writes a block of tokens as Huffman tables followed by the coded tokens, or counts the bits this
 * would take. PutTables builds the codes from the frequencies and sends the tables to a template
 * output, so that the counter and the real writer go through the same steps. Lh5BlockCost runs it
 * on the counter; for a last block, WriteLh5Block asks for that cost first to choose the form of
 * the tables.
 */
#include "Lh5BlockWriter.h"

#include <algorithm>

#include "HuffmanBuilder.h"

namespace arc::lzh::detail {
namespace {

constexpr unsigned kLengthLengthCodes = 19;
constexpr unsigned kMaxCodeLength = 16;

class TBitCounter {
public:
    void Put(uint32_t, unsigned count) { bits += count; }
    uint64_t bits = 0;
};

template <size_t N>
unsigned OnlySymbol(const std::array<uint32_t, N>& freq) {
    // Gives 0 when no frequency is set, so a block without matches names offset code 0, which none
    // of its tokens uses.
    const auto it = std::find_if(freq.begin(), freq.end(), [](uint32_t f) { return f != 0; });
    return it == freq.end() ? 0 : unsigned(it - freq.begin());
}

// The length 9 goes out in 6 bits as 111110: 111, two ones, 0.
template <class TOut>
void PutShortLength(TOut& out, uint8_t len) {
    if (len <= 6)
        out.Put(len, 3);
    else
        out.Put((0xFFFFu >> (16 - (len - 3))) & ~1u, len - 3);  // 111, (len - 7) ones, 0
}

// The code-length table (with a 2-bit count of zeros after its third entry) or the offset table.
template <class TOut>
void PutShortLengths(TOut& out, const uint8_t* lengths, unsigned count, unsigned countBits, bool withSkip) {
    // Trailing zeros are left out: the decoder starts from lengths that are all 0.
    unsigned n = count;
    while (n > 0 && lengths[n - 1] == 0) --n;
    out.Put(n, countBits);
    for (unsigned i = 0; i < n;) {
        PutShortLength(out, lengths[i++]);
        // The count is written even when n is 3 and no zeros can follow, since the decoder reads
        // it whenever it has three entries.
        if (withSkip && i == 3) {
            unsigned zeros = 0;
            while (i < n && zeros < 3 && lengths[i] == 0) ++i, ++zeros;
            out.Put(zeros, 2);
        }
    }
}

// Runs of zero lengths: 1-2 as code 0 each, 3-18 as code 1, 19 as 0 then 1, 20+ as code 2.
template <class TEmit>
void ForEachLengthCode(const uint8_t* lengths, unsigned n, TEmit&& emit) {
    // emit gets the symbol, its extra value and the width of that value in bits. PutTables runs
    // this twice over the same lengths, first to count the symbols and then to write them, so both
    // passes must give the same sequence.
    for (unsigned i = 0; i < n;) {
        if (lengths[i] != 0) {
            // Symbols 0 to 2 are the zero runs, so the lengths 1 to 16 become 3 to 18.
            emit(lengths[i++] + 2u, 0u, 0u);
            continue;
        }
        unsigned zeros = 0;
        while (i < n && lengths[i] == 0) ++i, ++zeros;
        if (zeros <= 2) {
            for (unsigned k = 0; k < zeros; ++k) emit(0u, 0u, 0u);
        } else if (zeros <= 18) {
            emit(1u, zeros - 3, 4u);
        } else if (zeros == 19) {
            // 19 falls in a gap: code 1 reaches 3 + 15 = 18 and code 2 starts at 20.
            emit(0u, 0u, 0u);
            emit(1u, 15u, 4u);
        } else {
            emit(2u, zeros - 20, 9u);
        }
    }
}

struct TBlockCodes {
    std::array<uint8_t, kLh5LiteralLengthCodes> cLen{};
    std::array<uint16_t, kLh5LiteralLengthCodes> cCode{};
    std::array<uint8_t, kLh5OffsetCodes> pLen{};
    std::array<uint16_t, kLh5OffsetCodes> pCode{};
    // Below 2, the tokens take no bits for that table, as it names its one symbol itself.
    unsigned cUsed = 0, pUsed = 0;
};

// How a table with fewer than two symbols goes out: in the one-symbol form, or coded with an
// unused second symbol (see kLh5MinLastBlockBits).
enum class TSmallTable { OneSymbol, Coded };

// Code lengths for freq; with TSmallTable::Coded a table of fewer than two symbols gets a spare
// one beside its symbol, so that two lengths of 1 come out. Returns the symbols with a length.
template <size_t N>
unsigned BuildLengths(const std::array<uint32_t, N>& freq, TSmallTable small,
                      std::array<uint8_t, N>& lengths) {
    const unsigned used = BuildCodeLengths(freq.data(), N, kMaxCodeLength, lengths.data());
    if (used >= 2 || small == TSmallTable::OneSymbol) return used;
    std::array<uint32_t, N> withSpare = freq;
    const unsigned only = OnlySymbol(freq);
    // An empty freq gives only = 0, so symbols 0 and 1 get the two lengths.
    withSpare[only] = 1;
    withSpare[only == 0 ? 1 : only - 1] = 1;  // below it when there is room: the table stays shorter
    return BuildCodeLengths(withSpare.data(), N, kMaxCodeLength, lengths.data());
}

// The tables of a block, written (or counted) into out; returns the codes for the tokens.
template <class TOut>
void PutTables(TOut& out, const TLh5Frequencies& freq, TSmallTable small, TBlockCodes& codes) {
    codes.cUsed = BuildLengths(freq.literal, small, codes.cLen);
    if (codes.cUsed >= 2) {
        MakeCanonicalCodes(codes.cLen.data(), kLh5LiteralLengthCodes, codes.cCode.data());
        unsigned n = kLh5LiteralLengthCodes;
        while (n > 0 && codes.cLen[n - 1] == 0) --n;
        std::array<uint32_t, kLengthLengthCodes> tFreq{};
        ForEachLengthCode(codes.cLen.data(), n,
                          [&](unsigned symbol, unsigned, unsigned) { ++tFreq[symbol]; });
        std::array<uint8_t, kLengthLengthCodes> tLen{};
        std::array<uint16_t, kLengthLengthCodes> tCode{};
        const unsigned tUsed = BuildLengths(tFreq, small, tLen);
        if (tUsed >= 2) {
            MakeCanonicalCodes(tLen.data(), kLengthLengthCodes, tCode.data());
            PutShortLengths(out, tLen.data(), kLengthLengthCodes, 5, true);
        } else {
            out.Put(0, 5);
            // All lengths up to n are equal, as when only the literals 0 and 1 occur: both have
            // length 1, so the symbol 3 is named here once and the pass below writes nothing.
            out.Put(OnlySymbol(tFreq), 5);
        }
        out.Put(n, 9);
        ForEachLengthCode(codes.cLen.data(), n, [&](unsigned symbol, unsigned extra, unsigned extraBits) {
            if (tUsed >= 2) out.Put(tCode[symbol], tLen[symbol]);
            if (extraBits) out.Put(extra, extraBits);
        });
    } else {
        out.Put(0, 5);  // a code-length table of one symbol (0) ...
        out.Put(0, 5);
        out.Put(0, 9);  // ... and a literal/length table of one symbol
        out.Put(OnlySymbol(freq.literal), 9);
    }
    codes.pUsed = BuildLengths(freq.offset, small, codes.pLen);
    if (codes.pUsed >= 2) {
        MakeCanonicalCodes(codes.pLen.data(), kLh5OffsetCodes, codes.pCode.data());
        PutShortLengths(out, codes.pLen.data(), kLh5OffsetCodes, 4, false);
    } else {
        out.Put(0, 4);
        out.Put(OnlySymbol(freq.offset), 4);
    }
}

uint64_t OffsetExtraBits(const TLh5Frequencies& freq) {
    uint64_t bits = 0;
    // Codes 0 and 1 stand for one value each; from 2 on, code p leaves p - 1 low bits to send.
    for (unsigned p = 2; p < kLh5OffsetCodes; ++p) bits += uint64_t(freq.offset[p]) * (p - 1);
    return bits;
}

}  // namespace

void TLh5Frequencies::Add(const TLh5Token& t) {
    ++literal[t.code];
    if (t.code >= 256) ++offset[Lh5OffsetCode(t.distance)];
}

void TLh5Frequencies::Add(const TLh5Frequencies& other) {
    for (unsigned i = 0; i < kLh5LiteralLengthCodes; ++i) literal[i] += other.literal[i];
    for (unsigned i = 0; i < kLh5OffsetCodes; ++i) offset[i] += other.offset[i];
}

void TLh5Frequencies::Clear() {
    literal.fill(0);
    offset.fill(0);
}

uint64_t Lh5BlockCost(const TLh5Frequencies& freq) {
    TBitCounter counter;
    TBlockCodes codes;
    counter.Put(0, 16);
    PutTables(counter, freq, TSmallTable::OneSymbol, codes);
    uint64_t bits = counter.bits;
    // A one-symbol table costs nothing per token, so its frequencies are left out.
    if (codes.cUsed >= 2)
        for (unsigned s = 0; s < kLh5LiteralLengthCodes; ++s)
            bits += uint64_t(freq.literal[s]) * codes.cLen[s];
    if (codes.pUsed >= 2)
        for (unsigned s = 0; s < kLh5OffsetCodes; ++s) bits += uint64_t(freq.offset[s]) * codes.pLen[s];
    return bits;
}

void WriteLh5Block(std::span<const TLh5Token> tokens, const TLh5Frequencies& freq, TBitWriter& out,
                   TLh5BlockPlace place) {
    // The limit is on the whole block, so the extra bits that Lh5BlockCost leaves out are added
    // here.
    const TSmallTable small =
        place == TLh5BlockPlace::Last && Lh5BlockCost(freq) + OffsetExtraBits(freq) < kLh5MinLastBlockBits
            ? TSmallTable::Coded
            : TSmallTable::OneSymbol;
    TBlockCodes codes;
    // freq must count exactly these tokens, as a symbol it misses may have no code. The span must
    // not be empty: the decoder takes a count of 0 for 65536.
    out.Put(unsigned(tokens.size()), 16);
    PutTables(out, freq, small, codes);
    const bool cCoded = codes.cUsed >= 2, pCoded = codes.pUsed >= 2;
    for (const TLh5Token& t : tokens) {
        if (cCoded) out.Put(codes.cCode[t.code], codes.cLen[t.code]);
        if (t.code < 256) continue;
        const unsigned p = Lh5OffsetCode(t.distance);
        if (pCoded) out.Put(codes.pCode[p], codes.pLen[p]);
        // The top bit follows from p and is not sent: a stored distance of 300 has p = 9 and sends
        // 300 - 256 = 44 in 8 bits.
        if (p > 1) out.Put(t.distance & ((1u << (p - 1)) - 1), p - 1);
    }
}

}  // namespace arc::lzh::detail
