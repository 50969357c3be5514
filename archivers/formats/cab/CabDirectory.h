// Our own reading of a cabinet's header, folder table and file table: what libarchive does not
// report (the compression of each folder, DOS attributes, the raw names in their encoding).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace arc::cab {

inline constexpr uint16_t kFlagPrevCabinet = 0x0001;
inline constexpr uint16_t kFlagNextCabinet = 0x0002;
inline constexpr uint16_t kFlagReservePresent = 0x0004;

inline constexpr uint16_t kAttrNameIsUtf = 0x80;
inline constexpr uint16_t kAttrExec = 0x40;

// Folder indexes that say the file's data lies (partly) in another cabinet of a set.
inline constexpr uint16_t kContinuedFromPrev = 0xFFFD;
inline constexpr uint16_t kContinuedToNext = 0xFFFE;
inline constexpr uint16_t kContinuedPrevAndNext = 0xFFFF;

enum class TCompression : uint8_t { None = 0, Mszip = 1, Quantum = 2, Lzx = 3 };

struct TFolder {
    uint32_t dataStart = 0;  // of its first data block, from the start of the cabinet
    uint16_t blockCount = 0;
    uint16_t typeCompress = 0;
    uint64_t packedBytes = 0;    // an estimate: the span of its data blocks without their headers
    uint64_t unpackedBytes = 0;  // what its files declare
    [[nodiscard]] TCompression Compression() const { return TCompression(typeCompress & 0x000F); }
};

struct TFileEntry {
    int64_t entryOffset = 0;  // of its table entry, from the start of the cabinet
    uint32_t size = 0;
    uint32_t folderOffset = 0;
    uint16_t folder = 0;
    uint16_t dosDate = 0, dosTime = 0;
    uint16_t attributes = 0;
    std::string rawName;  // as stored, without its NUL
    std::string name;     // UTF-8, "/" between folders
};

struct TCabinet {
    uint32_t declaredSize = 0;
    uint16_t flags = 0;
    std::vector<TFolder> folders;
    std::vector<TFileEntry> files;
};

// The cabinet starting at offset, or none when its tables cannot be read whole.
[[nodiscard]] std::optional<TCabinet> ReadCabinet(int fd, int64_t offset, int64_t fileSize);

// Whether the bytes at offset start a cabinet header ("MSCF", reserved zero, version 1.3).
[[nodiscard]] bool CabinetHeaderAt(int fd, int64_t offset);

// The file's name as the record shows it: UTF-8 when flagged, else CP932 (pure ASCII as it is);
// "\" becomes "/" after decoding, since in CP932 its byte is also a second byte of many characters.
[[nodiscard]] std::string DecodeName(const std::string& raw, uint16_t attributes);

// "None", "MSZIP", "Quantum", "LZX:21" (the window's bits), "?" for an unknown type.
[[nodiscard]] std::string MethodName(uint16_t typeCompress);

}  // namespace arc::cab
