// -lh5-, -lh6-, -lh7-: LZSS with static Huffman blocks. Each block carries a code count, the
// code-length code, the literal/length code (510 symbols) and the offset code.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "BitReader.h"
#include "HuffmanDecoder.h"
#include "StreamDecoder.h"

namespace arc::lzh::detail {
namespace {

constexpr unsigned kLiteralLengthCodes = 510;  // 256 literals + lengths 3..256
// 0 to 2 are runs of zeros, 3 to 18 the lengths 1 to 16.
constexpr unsigned kLengthLengthCodes = 19;
constexpr unsigned kMinMatch = 3;

// Delivers the output in pieces: Produce fills the buffer it is given, and the window, the codes
// left in the block and an unfinished copy stay in the members for the next call. StartBlock loads
// all three codes again when a block runs out.
class TLhNewDecoder final : public TStreamDecoder {
public:
    // With windowBits 13 the mask is 8191, the offset codes are 0 to 13 and their count takes 4
    // bits; code 13 can reach back the full 8192 bytes.
    TLhNewDecoder(const TByteSource& source, const TLzhMember& m, unsigned windowBits)
        : TStreamDecoder(m.originalSize, m.crc, m.hasCrc),
          in_(source, m.dataOffset, m.packedSize),
          window_(size_t(1) << windowBits, 0x20),  // LHA decoders start from a window of blanks
          mask_((size_t(1) << windowBits) - 1),
          offsetCodes_(windowBits + 1),
          offsetCountBits_(windowBits == 13 ? 4 : 5) {}

private:
    size_t Produce(uint8_t* out, size_t size) override;
    bool StartBlock();
    bool ReadLengthLengths();
    bool ReadLiteralLengths();
    bool ReadOffsetLengths();
    bool CheckInput();

    // Each byte goes to the window as well as to out, since later copies may reach back past the
    // caller's buffer.
    void Put(uint8_t*& out, uint8_t b) {
        window_[pos_] = b;
        pos_ = (pos_ + 1) & mask_;
        *out++ = b;
    }

    TBitReader in_;
    std::vector<uint8_t> window_;
    size_t mask_;
    size_t pos_ = 0;
    unsigned offsetCodes_;
    unsigned offsetCountBits_;
    uint32_t blockLeft_ = 0;
    uint32_t copyLeft_ = 0;
    size_t copyDistance_ = 0;
    THuffmanDecoder lengthCode_, literalCode_, offsetCode_;
};

bool TLhNewDecoder::CheckInput() {
    // Tested first, so that a failed read is not reported as data that ends early.
    if (in_.IoError()) {
        Fail(TLzhErrorCode::Io, "read error in the member's data");
        return false;
    }
    if (in_.Overrun()) {
        Fail(TLzhErrorCode::CorruptData, "the compressed data ends early");
        return false;
    }
    return true;
}

// 3-bit lengths; 7 and more are 111 followed by (length - 7) ones and a zero.
bool ReadShortLength(TBitReader& in, uint8_t& length) {
    // 111110 gives 9: 7, then two ones. The limit also ends the loop on input that is all ones.
    unsigned len = in.Get(3);
    if (len == 7) {
        while (in.Get(1) == 1) {
            if (++len > THuffmanDecoder::kMaxLength) return false;
        }
    }
    length = uint8_t(len);
    return true;
}

bool TLhNewDecoder::ReadLengthLengths() {
    const unsigned n = in_.Get(5);
    if (n == 0) {
        const unsigned symbol = in_.Get(5);
        if (symbol >= kLengthLengthCodes) return false;
        lengthCode_.SetSingle(symbol);
        return true;
    }
    if (n > kLengthLengthCodes) return false;
    std::array<uint8_t, kLengthLengthCodes> lengths{};
    for (unsigned i = 0; i < n;) {
        if (!ReadShortLength(in_, lengths[i++])) return false;
        if (i == 3) {
            const unsigned zeros = in_.Get(2);
            if (i + zeros > n) return false;
            i += zeros;  // already zero
        }
    }
    return lengthCode_.Build(lengths.data(), kLengthLengthCodes);
}

bool TLhNewDecoder::ReadLiteralLengths() {
    const unsigned n = in_.Get(9);
    if (n == 0) {
        const unsigned symbol = in_.Get(9);
        if (symbol >= kLiteralLengthCodes) return false;
        literalCode_.SetSingle(symbol);
        return true;
    }
    if (n > kLiteralLengthCodes) return false;
    std::array<uint8_t, kLiteralLengthCodes> lengths{};
    for (unsigned i = 0; i < n;) {
        // With a one-symbol length code this reads no bits, yet the loop ends, since each pass
        // moves i on by at least 1.
        const int c = lengthCode_.Decode(in_);
        if (c < 0) return false;
        if (c > 2) {
            lengths[i++] = uint8_t(c - 2);
            continue;
        }
        // Code 1 covers 3 to 18 zeros and code 2 covers 20 to 531, so a run can pass n and has to
        // be checked.
        const unsigned zeros = c == 0 ? 1 : c == 1 ? in_.Get(4) + 3 : in_.Get(9) + 20;
        if (i + zeros > n) return false;
        i += zeros;
    }
    return literalCode_.Build(lengths.data(), kLiteralLengthCodes);
}

bool TLhNewDecoder::ReadOffsetLengths() {
    const unsigned n = in_.Get(offsetCountBits_);
    if (n == 0) {
        const unsigned symbol = in_.Get(offsetCountBits_);
        if (symbol >= offsetCodes_) return false;
        offsetCode_.SetSingle(symbol);
        return true;
    }
    if (n > offsetCodes_) return false;
    // Room for windowBits up to 16, which means 17 offset codes.
    std::array<uint8_t, 17> lengths{};
    for (unsigned i = 0; i < n; ++i)
        if (!ReadShortLength(in_, lengths[i])) return false;
    return offsetCode_.Build(lengths.data(), offsetCodes_);
}

bool TLhNewDecoder::StartBlock() {
    blockLeft_ = in_.Get(16);
    if (blockLeft_ == 0) blockLeft_ = 65536;  // LHA's 16-bit counter wraps to this
    // The order is that of the stream, and the literal lengths are themselves coded with the
    // length code read just before them.
    if (!ReadLengthLengths() || !ReadLiteralLengths() || !ReadOffsetLengths()) {
        // A table can look invalid just because the input failed or ended, so that cause is
        // reported first.
        if (CheckInput()) Fail(TLzhErrorCode::CorruptData, "invalid Huffman table in the compressed data");
        return false;
    }
    return CheckInput();
}

size_t TLhNewDecoder::Produce(uint8_t* out, size_t size) {
    uint8_t* const begin = out;
    uint8_t* const end = out + size;
    while (out < end) {
        // A match of 256 with room for 100 bytes leaves 156 for the next call.
        if (copyLeft_ > 0) {
            const size_t n = std::min<size_t>(copyLeft_, size_t(end - out));
            // One byte at a time, as the copy may overlap itself: with distance 1 it repeats the
            // last byte n times.
            for (size_t i = 0; i < n; ++i) Put(out, window_[(pos_ - copyDistance_) & mask_]);
            copyLeft_ -= uint32_t(n);
            continue;
        }
        // A block is opened when its first code is needed, not when the one before it ends.
        if (blockLeft_ == 0 && !StartBlock()) return 0;
        --blockLeft_;
        const int c = literalCode_.Decode(in_);
        if (c < 0) {
            Fail(TLzhErrorCode::CorruptData, "invalid code in the compressed data");
            return 0;
        }
        if (c < 256) {
            Put(out, uint8_t(c));
        } else {
            copyLeft_ = uint32_t(c) - 256 + kMinMatch;
            const int code = offsetCode_.Decode(in_);
            if (code < 0) {
                Fail(TLzhErrorCode::CorruptData, "invalid offset code in the compressed data");
                return 0;
            }
            // Code 9 with low bits 44 gives 256 + 44 = 300, a distance of 301.
            const size_t low =
                code <= 1 ? size_t(code) : ((size_t(1) << (code - 1)) | in_.Get(unsigned(code) - 1));
            copyDistance_ = low + 1;
        }
        // Checked before a match is copied, since bits taken past the end of the input would give
        // a false length or distance.
        if (!CheckInput()) return 0;
    }
    return size_t(out - begin);
}

}  // namespace

std::unique_ptr<TStreamDecoder> MakeLhNewDecoder(const TByteSource& source, const TLzhMember& member,
                                                 unsigned windowBits) {
    return std::make_unique<TLhNewDecoder>(source, member, windowBits);
}

}  // namespace arc::lzh::detail
