/*
 * Feeds the coder tests and takes their results apart. Bytes held in memory are served through the
 * data source interface in limited pieces, and Drain reads any such source to its end or its first
 * failure. Test data comes from seeded generators, so a failing run can be repeated. A 7z file
 * with a plain header is cut into packed bytes and header, and the header can then be searched for
 * the properties a coder needs.
 */
#include "CoderTestKit.h"

#include <string.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace codertest {

int64_t TMemorySource::Read(void* buffer, size_t size) {
    // The smallest of the three limits wins: 10 bytes with a piece of 4 come out as 4, 4 and 2,
    // however large the buffer. A size or piece of 0 gives n = 0 too and looks like the end.
    const size_t n = std::min({size, piece_, bytes_.size() - pos_});
    if (n == 0) return failAtEnd_ ? -1 : 0;
    memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<int64_t>(n);
}

std::unique_ptr<arc::TDataSource> Source(TBytes bytes, size_t piece) {
    return std::make_unique<TMemorySource>(std::move(bytes), piece);
}

// On a failure the bytes read so far stay in the result, with ok still false. The size has to be
// above 0, since an empty buffer makes a memory source report its end at once.
TDrained Drain(arc::TDataSource& source, size_t size) {
    TDrained drained;
    TBytes buffer(size);
    for (;;) {
        const int64_t got = source.Read(buffer.data(), buffer.size());
        if (got < 0) {
            drained.error = source.ErrorText();
            return drained;
        }
        if (got == 0) break;
        drained.bytes.insert(drained.bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    drained.ok = true;
    return drained;
}

TBytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    TBytes bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TBytes MixedBytes(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"archive ", "member ", "folder ", "stream ",
                                         "header ",  "\n",      "7z ",     "lzma2 "};
    std::mt19937 random(seed);
    TBytes bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        // Six of the eight values fall to default, so most picks are words; the others give runs
        // of up to 2999 equal bytes or up to 499 noise bytes.
        switch (random() % 8) {
            case 0: {  // a run of one byte
                bytes.insert(bytes.end(), random() % 3000, static_cast<uint8_t>(random()));
                break;
            }
            case 1: {  // noise
                for (unsigned i = random() % 500; i > 0; --i) bytes.push_back(static_cast<uint8_t>(random()));
                break;
            }
            default: {
                const char* word = kWords[random() % 8];
                bytes.insert(bytes.end(), word, word + strlen(word));
            }
        }
    }
    // The last piece may run past the wanted size, so the surplus is cut off.
    bytes.resize(size);
    return bytes;
}

TSevenZipParts SplitSevenZip(const std::string& bytes) {
    // Start header: signature (6), version (2), CRC (4), next header offset (8), size (8), CRC (4).
    if (bytes.size() < 32) throw std::runtime_error("not a 7z file");
    uint64_t offset = 0;
    uint64_t size = 0;
    // Both numbers are little-endian, so the loop starts at the highest byte. Bytes 12 and 13 of
    // 0x10 and 0x01, the rest zero, give offset 0x0110 = 272.
    for (int i = 7; i >= 0; --i) {
        offset = (offset << 8) | static_cast<uint8_t>(bytes[12 + i]);
        size = (size << 8) | static_cast<uint8_t>(bytes[20 + i]);
    }
    if (32 + offset + size > bytes.size()) throw std::runtime_error("a 7z header past the end");
    TSevenZipParts parts;
    // The offset counts from the end of the 32-byte start header: offset 100 and size 40 put the
    // packed bytes at 32 to 131 and the header at 132 to 171.
    parts.packed.assign(bytes.begin() + 32, bytes.begin() + 32 + static_cast<ptrdiff_t>(offset));
    parts.header.assign(bytes.begin() + 32 + static_cast<ptrdiff_t>(offset),
                        bytes.begin() + 32 + static_cast<ptrdiff_t>(offset + size));
    return parts;
}

// Takes the first place where the bytes match, then a length byte, then that many properties.
// Looking for 21 21 in a header with 21 21 01 18 returns the single byte 18. A length that runs
// past the header gives an empty result.
TBytes CoderProperties(const TBytes& header, const TBytes& coderFlagAndId) {
    const auto at = std::search(header.begin(), header.end(), coderFlagAndId.begin(), coderFlagAndId.end());
    if (at == header.end() || header.end() - at < static_cast<ptrdiff_t>(coderFlagAndId.size()) + 1)
        return {};
    const auto sizeAt = at + static_cast<ptrdiff_t>(coderFlagAndId.size());
    const size_t size = *sizeAt;  // below 0x80: one byte
    if (static_cast<size_t>(header.end() - sizeAt - 1) < size) return {};
    return TBytes(sizeAt + 1, sizeAt + 1 + static_cast<ptrdiff_t>(size));
}

}  // namespace codertest
