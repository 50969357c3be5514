// Decoders for the methods we read ourselves: -lh0-/-lz4- (stored), -lh1- (LHarc 1.x adaptive
// Huffman), -lh5-, -lh6-, -lh7-. They stream: memory stays bounded (a 64 KiB window at most) what
// the sizes in the header say, and the CRC-16 is compared once all bytes are out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "LzhTypes.h"

namespace arc::lzh {

// -lh0-, -lz4-, -lh1-, -lh5-, -lh6-, -lh7-, and -lhd- (a directory, no data).
[[nodiscard]] bool CanDecode(std::string_view method);

// Pull-style decoding of one member's data.
class TMemberDecoder {
public:
    virtual ~TMemberDecoder() = default;

    // A decoder for member's data in source (which must outlive it). Null when the method is not
    // decodable (status: UnsupportedMethod) or the member's data lies outside the source.
    [[nodiscard]] static std::unique_ptr<TMemberDecoder> Open(const TByteSource& source,
                                                              const TLzhMember& member, TLzhStatus& status);

    // Fills buffer with decoded bytes: the count (> 0), 0 at the end once the CRC matched, or -1
    // on damaged data, a CRC mismatch or an I/O error (Status() says which). Bytes handed out
    // before a CRC mismatch are not taken back: the caller discards them.
    [[nodiscard]] virtual int64_t Read(void* buffer, size_t size) = 0;
    [[nodiscard]] virtual const TLzhStatus& Status() const = 0;
    [[nodiscard]] virtual uint64_t BytesOut() const = 0;
};

// Receives decoded data in chunks; false stops decoding (Aborted).
using TChunkSink = std::function<bool(const uint8_t* data, size_t size)>;

// Push-style decoding: all of a member's data to sink, then the CRC check.
[[nodiscard]] TLzhStatus DecodeMember(const TByteSource& source, const TLzhMember& member,
                                      const TChunkSink& sink);

}  // namespace arc::lzh
