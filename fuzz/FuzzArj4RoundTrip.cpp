// The ARJ method-4 encoder against our decoder: whatever goes in comes out, byte for byte, and the
// CRC-32 matches.
#include <cstdlib>
#include <cstring>

#include "ArjDecoder.h"
#include "ArjEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> packed;
    arc::arj::TFixedCodeEncoder encoder([&](const uint8_t* p, size_t n) {
        packed.insert(packed.end(), p, p + n);
        return true;
    });
    // Fed in pieces of the first byte's size, so that the encoder's window slides at odd places.
    const size_t piece = size ? 1 + data[0] * 97 : 1;
    for (size_t at = 0; at < size; at += piece)
        if (!encoder.Write(data + at, std::min(piece, size - at))) std::abort();
    if (!encoder.Finish()) std::abort();

    arc::arj::TArjHeader header;
    header.method = 4;
    header.originalSize = uint32_t(size);
    header.packedSize = uint32_t(packed.size());
    header.crc = arc::arj::Crc32(0, data, size);
    const arc::lzh::TMemoryByteSource source(packed);
    auto decoder = arc::arj::OpenDecoder(source, header);
    std::vector<uint8_t> decoded(size + 1);
    size_t done = 0;
    for (;;) {
        const int64_t n = decoder->Read(decoded.data() + done, decoded.size() - done);
        if (n < 0) std::abort();
        if (n == 0) break;
        done += size_t(n);
        if (done == decoded.size()) std::abort();
    }
    if (done != size || (size && std::memcmp(decoded.data(), data, size) != 0)) std::abort();
    return 0;
}
