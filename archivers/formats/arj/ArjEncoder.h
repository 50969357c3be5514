// ARJ method 4: LZSS over the last 15,872 bytes (matches of 3-256 bytes found through hash
// chains), each literal and match in fixed prefix codes. Streaming: data goes in by Write, the
// packed bytes come out through the sink; memory stays about 200 KiB whatever the input.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "BitWriter.h"

namespace arc::arj {

class TFixedCodeEncoder {
public:
    // Receives packed bytes; false stops the encoder (Write and Finish then return false).
    using TSink = std::function<bool(const uint8_t* data, size_t size)>;

    explicit TFixedCodeEncoder(TSink sink);
    [[nodiscard]] bool Write(const uint8_t* data, size_t size);
    // Codes what is left and pads to a byte. Call once.
    [[nodiscard]] bool Finish();
    [[nodiscard]] uint64_t BytesOut() const { return bytesOut_; }

private:
    void EncodeAvailable(bool finishing);
    [[nodiscard]] unsigned LongestMatch(size_t at, size_t& distance) const;
    void Insert(size_t at);
    void PutLiteral(uint8_t b);
    void PutMatch(unsigned length, size_t distance);
    void Slide();
    [[nodiscard]] bool Drain();

    TSink sink_;
    std::vector<uint8_t> buffer_;  // history and the bytes not yet coded
    size_t pos_ = 0;               // the next byte to code
    int64_t base_ = 0;             // the position of buffer_[0] in the whole input
    std::vector<int64_t> head_;
    std::vector<int64_t> prev_;
    lzh::detail::TBitWriter bits_;
    uint64_t bytesOut_ = 0;
    bool failed_ = false;
};

}  // namespace arc::arj
