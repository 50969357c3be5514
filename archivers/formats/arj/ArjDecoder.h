// Decoding one ARJ member's data: method 0 (stored), 1-3 (LZSS and Huffman blocks, the -lh7-
// stream with a 26,624-byte window, decoded by arclzh's block decoder) and 4 (LZSS with fixed
// prefix codes). Memory stays a few KiB whatever the header says; the CRC-32 is compared once
// every byte is out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ArjHeaders.h"

namespace arc::arj {

class TArjDecoder {
public:
    virtual ~TArjDecoder() = default;
    // Decoded bytes into buffer: the count, 0 at the end once the CRC matched, -1 on damage.
    [[nodiscard]] virtual int64_t Read(void* buffer, size_t size) = 0;
    [[nodiscard]] virtual const std::string& Error() const = 0;
};

[[nodiscard]] bool CanDecode(const TArjHeader& header);

// A decoder of the member's data in source (which must outlive it), or null when its method is
// not one we read.
[[nodiscard]] std::unique_ptr<TArjDecoder> OpenDecoder(const TByteSource& source, const TArjHeader& header);

}  // namespace arc::arj
