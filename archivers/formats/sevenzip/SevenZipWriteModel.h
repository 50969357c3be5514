// What the writer puts in a 7z header: the folders (solid blocks) with their coders and packed
// streams, and the entries in order. Entries with data take the folders' substreams in order.
// Kept folders of an old archive are carried in the same form (their packed bytes copied).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace arc::sevenzip {

struct TWriteCoder {
    std::string id;  // the method id's bytes
    std::string properties;
    uint64_t inStreams = 1;  // packed side, in the format's own naming
    uint64_t outStreams = 1;
};

struct TWriteFolder {
    std::vector<TWriteCoder> coders;                       // coder 0 gives the unpacked data
    std::vector<std::pair<uint64_t, uint64_t>> bindPairs;  // (in-stream index, out-stream index)
    std::vector<uint64_t> packedStreams;                   // in-stream indices, listed when more than one
    std::vector<uint64_t> unpackSizes;                     // one per out stream
    std::optional<uint32_t> unpackCrc;
    std::vector<uint64_t> packSizes;  // its packed streams, in the order of packedStreams
    std::vector<uint64_t> substreamSizes;
    std::vector<std::optional<uint32_t>> substreamCrcs;
    [[nodiscard]] uint64_t UnpackSize() const;  // of the out stream no bind pair takes
};

// Windows attribute bits, and 7-Zip's mark for a Unix mode in the high 16 bits.
inline constexpr uint32_t kAttributeReadOnly = 0x01;
inline constexpr uint32_t kAttributeDirectory = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;
inline constexpr uint32_t kAttributeUnixExtension = 0x8000;

struct TWriteEntry {
    std::string name;  // UTF-8, "/" between folders
    bool hasStream = false;
    bool isDirectory = false;
    std::optional<uint64_t> mtime, ctime, atime;  // FILETIME: 100 ns since 1601
    std::optional<uint32_t> attributes;
};

struct TWriteHeader {
    std::vector<TWriteFolder> folders;
    std::vector<TWriteEntry> entries;
};

// Unix time in seconds and nanoseconds as a FILETIME.
[[nodiscard]] inline uint64_t FileTime(int64_t seconds, int64_t nanoseconds) {
    return uint64_t((seconds + 11644473600LL) * 10000000LL + nanoseconds / 100);
}

}  // namespace arc::sevenzip
