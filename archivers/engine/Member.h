// One member of an archive as the engine sees it, whatever the format: what libarchive reports,
// completed by the format's own header reader where libarchive stops (method, packed size, CRC).
#pragma once

#include <cstdint>
#include <string>

namespace arc {

enum class TMemberKind { File, Folder, Symlink, Hardlink, Other };

// DOS attribute bits.
inline constexpr uint32_t kDosReadOnly = 0x01;
inline constexpr uint32_t kDosHidden = 0x02;
inline constexpr uint32_t kDosSystem = 0x04;
inline constexpr uint32_t kDosDirectory = 0x10;
inline constexpr uint32_t kDosArchive = 0x20;

struct TMemberTime {
    int64_t seconds = 0;  // Unix time, UTC
    uint32_t nanoseconds = 0;
    bool known = false;
};

struct TMember {
    std::string name;  // stored name in UTF-8, "/" between folders, a folder ends in "/"
    TMemberKind kind = TMemberKind::File;
    uint64_t size = 0;
    bool sizeKnown = false;  // the archive declares the size: the data must have exactly that many bytes
    bool sparse = false;     // the data has holes (read as zeros): only its end is bound by the size
    uint64_t packedSize = 0;
    // false: nothing states the size (a raw compressed stream without a size of its own): the size
    // is then no fact, and GetOriginalSizeEx says so.
    bool sizeStated = true;
    TMemberTime writeTime, accessTime, creationTime;
    uint32_t mode = 0644;  // permission bits as stored (or made up from the DOS attributes)
    uint32_t dosAttributes = kDosArchive;
    uint32_t crc = 0;
    std::string method;   // e.g. "-lh5-"; empty when the format reader does not say
    uint32_t osType = 0;  // the format's own OS id (for LZH the header's OS byte)
    std::string linkTarget;
    std::string comment;  // the member's own comment in UTF-8, as the format stores one
    bool encrypted = false;
    bool decodable = true;      // false: listed, but neither libarchive nor the format reader decodes it
    int64_t headerOffset = -1;  // where the member's header starts in the archive file
    int64_t dataOffset = -1;    // where its packed data starts, when the format reader knows it
};

[[nodiscard]] inline bool IsFolder(const TMember& m) { return m.kind == TMemberKind::Folder; }

}  // namespace arc
