// ARJ headers as they are stored: the main header that opens an archive and the file headers
// that follow it, each "60 EA", a basic header of at most 2,600 bytes with its CRC-32, and a chain
// of extended headers. Names are kept as stored; judging them is the engine's job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LzhTypes.h"

namespace arc::arj {

using lzh::TByteSource;

inline constexpr uint8_t kFlagGarbled = 0x01;
inline constexpr uint8_t kFlagVolume = 0x04;      // the member goes on in the next volume
inline constexpr uint8_t kFlagExtFile = 0x08;     // the member began in an earlier volume
inline constexpr uint8_t kFlagPathSymbol = 0x10;  // "\" was turned into "/"

inline constexpr uint8_t kTypeBinary = 0;
inline constexpr uint8_t kTypeText = 1;
inline constexpr uint8_t kTypeComment = 2;  // the main header
inline constexpr uint8_t kTypeFolder = 3;
inline constexpr uint8_t kTypeVolumeLabel = 4;

inline constexpr uint8_t kHostMsDos = 0;
inline constexpr uint8_t kHostUnix = 2;

inline constexpr size_t kMaxBasicHeader = 2600;
inline constexpr size_t kFirstHeaderBase = 30;  // the fixed fields every ARJ version writes

struct TArjHeader {
    uint8_t version = 0;
    uint8_t minVersion = 0;
    uint8_t hostOs = 0;
    uint8_t flags = 0;
    uint8_t method = 0;
    uint8_t fileType = 0;
    uint8_t passwordByte = 0;
    uint32_t stamp = 0;  // Unix seconds from Unix hosts, else DOS date (high 16 bits) and time, local
    uint32_t packedSize = 0;
    uint32_t originalSize = 0;
    uint32_t crc = 0;
    uint16_t fileSpecPos = 0;
    uint16_t mode = 0;  // DOS attributes, or for Unix hosts the permission bits and a type
    uint16_t hostData = 0;
    uint32_t extFilePos = 0;  // a volume's part: where it starts within the whole file
    std::string rawName;      // as stored, up to its NUL
    std::string comment;
    uint64_t headerOffset = 0;
    uint64_t dataOffset = 0;  // after the extended headers
};

enum class TReadResult { Header, End, Damaged };

struct THeaderRead {
    TReadResult result = TReadResult::Damaged;
    TArjHeader header;
    std::string error;  // why it is damaged
};

// The header at offset: a file header, the end mark (basic size 0), or damage. A header whose
// data would reach past the end of the source is damaged.
[[nodiscard]] THeaderRead ReadHeaderAt(const TByteSource& source, uint64_t offset);

// The main header at offset, when a valid one stands there.
[[nodiscard]] std::optional<TArjHeader> ReadMainHeaderAt(const TByteSource& source, uint64_t offset);

// Offsets of valid main headers from `from` on, nearest first, at most maxCount.
[[nodiscard]] std::vector<uint64_t> FindMainHeaders(const TByteSource& source, uint64_t from,
                                                    size_t maxCount);

[[nodiscard]] uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

// The stored name in UTF-8, "/" between folders: UTF-8 bytes as they are, else CP932; "\" is a
// folder separator in names from other hosts than Unix (after decoding, so that a CP932 trail
// byte is none).
[[nodiscard]] std::string MemberName(const TArjHeader& header);

// The stored comment in UTF-8 (UTF-8 bytes as they are, else CP932), its lines as stored.
[[nodiscard]] std::string CommentText(const TArjHeader& header);

}  // namespace arc::arj
