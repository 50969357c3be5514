// The vocabulary shared by the LZH reader, decoders, encoder and writer: results, member records
// and the byte sources the reader and decoders take their input from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace arc::lzh {

enum class TLzhErrorCode {
    None,
    Io,                 // the operating system refused a read, write, rename, ...
    NotLzh,             // no LZH header where one was expected
    Truncated,          // the file ends inside a header or a member's data
    BadHeader,          // a header field is out of range or inconsistent
    BadChecksum,        // level 0/1 header checksum
    BadHeaderCrc,       // level 2/3 header CRC (extended header 0x00)
    UnsupportedMethod,  // -lh2-, -lh3-, -lh4-, -lzs-, -lz5-, -pm?-, ...
    CorruptData,        // the compressed stream cannot be decoded
    CrcMismatch,        // decoded, but the CRC-16 differs from the header's
    InvalidName,        // a new member's stored name cannot be written (empty, "..", absolute, too long)
    SourceChanged,      // a source file changed while it was being archived
    Aborted,            // the progress callback or the output sink asked to stop
    BeyondHeaderLevel,  // the chosen header level cannot hold a member (sizes over 4 GiB), or is not written
};

// The outcome of an operation: success, or an error code with a message that names what and where.
class [[nodiscard]] TLzhStatus {
public:
    TLzhStatus() = default;
    TLzhStatus(TLzhErrorCode code, std::string message) : code_(code), message_(std::move(message)) {}

    [[nodiscard]] bool Ok() const { return code_ == TLzhErrorCode::None; }
    explicit operator bool() const { return Ok(); }
    [[nodiscard]] TLzhErrorCode Code() const { return code_; }
    [[nodiscard]] const std::string& Message() const { return message_; }

private:
    TLzhErrorCode code_ = TLzhErrorCode::None;
    std::string message_;
};

// How a member's stored name is encoded.
enum class TNameEncoding {
    Cp932,  // MS-DOS / Windows (Shift-JIS); also the guess for non-UTF-8 bytes of other systems
    Utf8,   // a Unix archive whose name bytes are valid UTF-8, or code page 65001 (0x46)
    Utf16,  // extended headers 0x44/0x45 (UTF-16LE); they take precedence over 0x01/0x02
};

struct TLzhTime {
    int64_t seconds = 0;  // Unix time, UTC
    uint32_t nanoseconds = 0;
    bool known = false;
};

// LZH OS ids (the header's OS byte).
inline constexpr uint8_t kOsMsDos = 'M';
inline constexpr uint8_t kOsUnix = 'U';
inline constexpr uint8_t kOsWindows95 = 'w';
inline constexpr uint8_t kOsWindowsNt = 'W';
inline constexpr uint8_t kOsJava = 'J';
inline constexpr uint8_t kOsNone = 0;  // level 0 headers have no OS byte unless extended

// One member as its header describes it. Names are reported as stored: "..", absolute names and
// odd bytes are kept, so that the caller decides what to refuse.
struct TLzhMember {
    // The stored path in nameEncoding (UTF-16LE bytes for Utf16), folders joined by "/" whatever
    // separator the archive used ("\", 0xFF). A folder member has no trailing "/" here.
    std::string rawName;
    TNameEncoding nameEncoding = TNameEncoding::Cp932;
    // The same path in UTF-8, "/" between folders; a folder member ends in "/". Bytes that have no
    // UTF-8 form become "?".
    std::string name;
    std::string linkTarget;         // UTF-8; set for Unix symlink members ("name|target" in the header)
    bool hasLinkSeparator = false;  // a symlink's name held the "|" (the target may still be empty)

    std::string method;  // the five method bytes, e.g. "-lh5-"
    uint64_t packedSize = 0;
    uint64_t originalSize = 0;
    uint16_t crc = 0;    // CRC-16 of the original data
    bool hasCrc = true;  // false for a level-0 header that ends right after the name

    uint8_t dosAttributes = 0x20;
    bool hasUnixMode = false;
    uint16_t unixMode = 0;  // file type and permission bits (0x50, or a level-0 Unix extension)
    bool hasUnixOwner = false;
    uint16_t unixUid = 0, unixGid = 0;

    TLzhTime modificationTime;  // 0x41 if present, else the Unix time, else the DOS local time
    // The write time as libarchive reads the same header (which a listing read without it gives);
    // unknown where libarchive takes the DOS time of timeField, the header's time field.
    TLzhTime libarchiveTime;
    uint32_t timeField = 0;
    TLzhTime creationTime;  // 0x41 only
    TLzhTime accessTime;    // 0x41 only

    uint8_t osId = kOsNone;
    int headerLevel = 0;
    bool isDirectory = false;  // -lhd-
    bool isSymlink = false;    // Unix mode says symlink

    uint64_t headerOffset = 0;  // where the header starts in the file
    uint64_t headerSize = 0;    // all header bytes, extended headers included
    uint64_t dataOffset = 0;    // headerOffset + headerSize: the packed data, packedSize bytes
};

// Random-access input. Implementations must be safe to read from at any offset, in any order.
class TByteSource {
public:
    virtual ~TByteSource() = default;
    [[nodiscard]] virtual uint64_t Size() const = 0;
    // Reads up to size bytes at offset. Returns the count read (short only at the end of the
    // source), or -1 on an I/O error.
    [[nodiscard]] virtual int64_t ReadAt(uint64_t offset, void* buffer, size_t size) const = 0;
};

// A file descriptor read with pread, so the descriptor's own position is never used or moved. The
// descriptor is not owned; the size is taken once, when the source is made.
class TFdByteSource final : public TByteSource {
public:
    explicit TFdByteSource(int fd);
    [[nodiscard]] bool Valid() const { return valid_; }
    [[nodiscard]] uint64_t Size() const override { return size_; }
    [[nodiscard]] int64_t ReadAt(uint64_t offset, void* buffer, size_t size) const override;

private:
    int fd_;
    uint64_t size_ = 0;
    bool valid_ = false;
};

// Bytes in memory, not owned.
class TMemoryByteSource final : public TByteSource {
public:
    explicit TMemoryByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    [[nodiscard]] uint64_t Size() const override { return bytes_.size(); }
    [[nodiscard]] int64_t ReadAt(uint64_t offset, void* buffer, size_t size) const override;

private:
    std::span<const uint8_t> bytes_;
};

// CRC-16 with the reflected polynomial 0xA001 (the ARC CRC), as LZH uses it. Start with 0.
[[nodiscard]] uint16_t UpdateCrc16(uint16_t crc, const uint8_t* data, size_t size);

}  // namespace arc::lzh
