// The encoding side of the x86 and ARM64 branch filters, byte for byte as liblzma applies them in
// front of its LZMA2 encoder, for a stream that is filtered once and then cut into blocks that
// are compressed apart: liblzma offers these filters only chained to its own encoder, where the
// filter's state would start over at each block and the decoder, which runs one filter over the
// whole stream, would not read it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Lzma2Parallel.h"

namespace arc::sevenzip {

class TBranchEncoder {
public:
    explicit TBranchEncoder(TBranchFilter filter) : filter_(filter) {}
    // Filters the bytes that follow those filtered so far, in place; returns how many of them, from
    // the start, are final. The others (fewer than 5) need what follows them: they are given again
    // at the start of the next call, or stay as they are when the stream ends there.
    size_t Filter(uint8_t* data, size_t size);

private:
    size_t X86(uint8_t* data, size_t size);
    size_t Arm64(uint8_t* data, size_t size);

    TBranchFilter filter_;
    uint32_t position_ = 0;  // of data[0] in the stream; wraps as the decoder's does
    uint32_t previousMask_ = 0;
    uint32_t previousPosition_ = uint32_t(0) - 5;
};

}  // namespace arc::sevenzip
