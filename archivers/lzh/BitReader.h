// Most-significant-bit-first reading of a member's packed data. Past the end of the data it yields
// zero bits, as the LHA decoders do, but remembers that it did: Overrun() turns that into an error
// as soon as a decoder has used a bit that is not there.
#pragma once

#include <cstdint>
#include <vector>

#include "LzhTypes.h"

namespace arc::lzh::detail {

class TBitReader {
public:
    TBitReader(const TByteSource& source, uint64_t offset, uint64_t size)
        : source_(source), offset_(offset), size_(size), chunk_(kChunkSize) {
        Refill();
    }

    // The next n bits (n <= 32) without consuming them.
    [[nodiscard]] uint32_t Peek(unsigned n) const { return n == 0 ? 0 : uint32_t(bits_ >> (64 - n)); }
    void Skip(unsigned n) {
        bits_ <<= n;
        count_ -= n;
        if (count_ <= 32) Refill();
    }
    [[nodiscard]] uint32_t Get(unsigned n) {
        const uint32_t v = Peek(n);
        Skip(n);
        return v;
    }

    [[nodiscard]] bool Overrun() const { return BitsConsumed() > size_ * 8; }
    [[nodiscard]] bool IoError() const { return ioError_; }

private:
    static constexpr size_t kChunkSize = 64 * 1024;

    [[nodiscard]] uint64_t BitsConsumed() const { return fed_ * 8 - count_; }

    uint8_t NextByte() {
        if (chunkPos_ == chunkLen_) {
            const uint64_t left = fed_ < size_ ? size_ - fed_ : 0;
            chunkPos_ = chunkLen_ = 0;
            if (left == 0 || ioError_) return 0;
            const int64_t n =
                source_.ReadAt(offset_ + fed_, chunk_.data(), size_t(std::min<uint64_t>(left, kChunkSize)));
            if (n <= 0) {
                ioError_ = n < 0;
                return 0;
            }
            chunkLen_ = size_t(n);
        }
        return chunk_[chunkPos_++];
    }

    void Refill() {
        while (count_ <= 56) {
            bits_ |= uint64_t(NextByte()) << (56 - count_);
            count_ += 8;
            ++fed_;
        }
    }

    const TByteSource& source_;
    uint64_t offset_, size_;
    std::vector<uint8_t> chunk_;
    size_t chunkPos_ = 0, chunkLen_ = 0;
    uint64_t bits_ = 0;   // valid bits at the top
    unsigned count_ = 0;  // how many
    uint64_t fed_ = 0;    // bytes moved into bits_, zeros past the end included
    bool ioError_ = false;
};

}  // namespace arc::lzh::detail
