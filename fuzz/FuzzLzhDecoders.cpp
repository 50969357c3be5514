// The LZH decoders (-lh0-, -lh1-, -lh5-, -lh6-, -lh7-) on raw packed data. Input: the method byte,
// the original size (kept small), then the packed bytes.
#include <cstdlib>

#include "LzhDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const kMethods[] = {"-lh0-", "-lh1-", "-lh5-", "-lh6-", "-lh7-", "-lz4-"};
    if (size < 4) return 0;
    arc::lzh::TLzhMember member;
    member.method = kMethods[data[0] % std::size(kMethods)];
    member.originalSize = (uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3] & 0x0f) << 16);
    member.crc = 0;
    member.dataOffset = 4;
    member.packedSize = size - 4;
    const arc::lzh::TMemoryByteSource source({data, size});
    uint64_t out = 0;
    const auto status = arc::lzh::DecodeMember(source, member, [&](const uint8_t*, size_t n) {
        out += n;
        return true;
    });
    // Never more than the header promises.
    if (out > member.originalSize) std::abort();
    (void)status;
    return 0;
}
