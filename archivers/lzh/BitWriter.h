// Most-significant-bit-first bit output into a byte buffer that the owner drains.
#pragma once

#include <cstdint>
#include <vector>

namespace arc::lzh::detail {

class TBitWriter {
public:
    // count <= 32; value's bits above count must be zero.
    void Put(uint32_t value, unsigned count) {
        acc_ = (acc_ << count) | value;
        bits_ += count;
        if (bits_ >= 32) {
            bits_ -= 32;
            const uint32_t word = uint32_t(acc_ >> bits_);
            out_.push_back(uint8_t(word >> 24));
            out_.push_back(uint8_t(word >> 16));
            out_.push_back(uint8_t(word >> 8));
            out_.push_back(uint8_t(word));
        }
    }
    // Pads the last byte with zero bits.
    void FlushToByte() {
        while (bits_ >= 8) {
            bits_ -= 8;
            out_.push_back(uint8_t(acc_ >> bits_));
        }
        if (bits_ > 0) {
            out_.push_back(uint8_t(acc_ << (8 - bits_)));
            bits_ = 0;
        }
    }
    [[nodiscard]] std::vector<uint8_t>& Bytes() { return out_; }

private:
    uint64_t acc_ = 0;
    unsigned bits_ = 0;
    std::vector<uint8_t> out_;
};

}  // namespace arc::lzh::detail
