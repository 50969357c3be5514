// What the 7z coder tests share: a packed stream held in memory, handed out in small pieces, and
// the parts of a 7z file that 7zz writes without header compression.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Format.h"

namespace codertest {

using TBytes = std::vector<uint8_t>;

// Bytes read back at most `piece` at a time (the pieces a file reader gives are not blocks or
// chunks); with failAtEnd, the read after the last byte fails instead of ending.
class TMemorySource : public arc::TDataSource {
public:
    explicit TMemorySource(TBytes bytes, size_t piece = 1 << 20, bool failAtEnd = false)
        : bytes_(std::move(bytes)), piece_(piece), failAtEnd_(failAtEnd) {}
    int64_t Read(void* buffer, size_t size) override;
    std::string ErrorText() const override { return failAtEnd_ ? "the disk is on fire" : ""; }

private:
    TBytes bytes_;
    size_t pos_ = 0;
    size_t piece_;
    bool failAtEnd_;
};

std::unique_ptr<arc::TDataSource> Source(TBytes bytes, size_t piece = 1 << 20);

// Everything a source yields read size bytes at a time; ok false when it failed (error says why).
struct TDrained {
    bool ok = false;
    TBytes bytes;
    std::string error;
};
TDrained Drain(arc::TDataSource& source, size_t size = 65536);

// Deterministic bytes: random ones, or text-like runs that compress.
TBytes RandomBytes(size_t size, uint32_t seed);
TBytes MixedBytes(size_t size, uint32_t seed);

// The packed stream of the only folder of a 7z file written with -mhc=off (it starts right after
// the start header and ends where the header starts), and the header.
struct TSevenZipParts {
    TBytes packed;
    TBytes header;
};
TSevenZipParts SplitSevenZip(const std::string& bytes);
// The properties stored after a coder (its flag byte and id, as the header has them) in a plain
// header, or empty when it is not there.
TBytes CoderProperties(const TBytes& header, const TBytes& coderFlagAndId);

}  // namespace codertest
