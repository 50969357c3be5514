// The -lh5- encoder against our decoder: whatever goes in comes out, byte for byte, with its CRC.
#include <cstdlib>
#include <cstring>

#include "Lh5Encoder.h"
#include "LzhDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    arc::lzh::TLh5Options options;
    // The one option byte sets three knobs: bits 0-2 give a chain of 1 to 128, bits 3-7 a nice
    // length of 3 to 251, and bit 7 also turns on lazy matching. For 0x85 that is 32, 3 + 16 * 8 =
    // 131, and lazy.
    options.maxChain = 1u << (data[0] & 0x07);
    options.niceLength = 3 + (data[0] >> 3) * 8;
    options.lazyMatching = data[0] & 0x80;
    const std::span<const uint8_t> plain(data + 1, size - 1);

    const std::vector<uint8_t> packed = arc::lzh::EncodeLh5(plain, options);
    arc::lzh::TLzhMember member;
    member.method = "-lh5-";
    member.originalSize = plain.size();
    member.crc = arc::lzh::UpdateCrc16(0, plain.data(), plain.size());
    member.packedSize = packed.size();
    const arc::lzh::TMemoryByteSource source(packed);
    std::vector<uint8_t> decoded;
    const auto status = arc::lzh::DecodeMember(source, member, [&](const uint8_t* p, size_t n) {
        decoded.insert(decoded.end(), p, p + n);
        return true;
    });
    // The size test comes first, so memcmp never reads past decoded; empty input skips memcmp,
    // whose pointers might then be null.
    if (!status.Ok() || decoded.size() != plain.size() ||
        (plain.size() && std::memcmp(decoded.data(), plain.data(), plain.size()) != 0))
        std::abort();
    return 0;
}
