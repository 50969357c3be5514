// The ARJ decoders (methods 0-4) on raw packed data. Input: the method byte, the original size
// (kept small), then the packed bytes.
#include <cstdlib>

#include "ArjDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    arc::arj::TArjHeader header;
    header.method = data[0] % 5;
    header.originalSize = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3] & 0x0f) << 16;
    header.dataOffset = 4;
    header.packedSize = uint32_t(size - 4);
    const arc::lzh::TMemoryByteSource source({data, size});
    auto decoder = arc::arj::OpenDecoder(source, header);
    if (!decoder) std::abort();
    uint8_t buffer[4096];
    uint64_t out = 0;
    for (;;) {
        const int64_t n = decoder->Read(buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && decoder->Error().empty()) std::abort();  // damage always says why
            break;
        }
        out += uint64_t(n);
        if (out > header.originalSize) std::abort();  // never more than the header promises
    }
    return 0;
}
