// The central directory of a ZIP file, read on its own beside libarchive: what libarchive does not
// report (method, packed size, CRC-32, host system, DOS attributes) and the names in the encoding
// each one was written in. Offsets are positions in the file: a stub put in front of an archive
// (adjusted or not) is found from where the end-of-central-directory record really is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace arc::zip {

struct TUnicodePath {
    std::string name;  // UTF-8
    uint32_t crc = 0;  // CRC-32 of the stored name it stands for
};

// A time of the extra fields, in Unix time (UTC).
struct TExtraTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

// The times a writer stored beside the DOS time (which holds local time of an unknown zone, to
// two seconds): NTFS's (0x000a, 100 ns) or Info-ZIP's extended timestamp (0x5455, seconds; the
// directory's holds only the modification time).
struct TExtraTimes {
    std::optional<TExtraTime> write, access, creation;
};

struct TDirectoryEntry {
    std::string rawName;  // the bytes of the central directory, as stored
    std::string name;     // UTF-8
    uint16_t flags = 0;
    uint16_t method = 0;
    uint8_t host = 0;  // the high byte of "version made by"
    uint32_t crc = 0;
    uint32_t dosTime = 0;  // the DOS time, its date in the high half
    uint64_t packedSize = 0;
    uint64_t size = 0;
    uint32_t externalAttributes = 0;
    int64_t localHeader = -1;  // in the file
    std::optional<TUnicodePath> unicodePath;
    TExtraTimes times;
    // The local header holds times the directory's copy leaves out (the access time of Info-ZIP's
    // extended timestamp, its old Unix field's two): libarchive takes those from there.
    bool localTimes = false;
    [[nodiscard]] bool Encrypted() const { return (flags & 0x0001) != 0; }
    [[nodiscard]] bool SizesAfterData() const { return (flags & 0x0008) != 0; }
};

struct TDirectory {
    int64_t archiveStart = 0;              // where the archive starts in the file (past any stub)
    int64_t directoryStart = 0;            // where the central directory starts in the file
    int64_t sizeFieldError = 0;            // the end record's directory size less the true one
    std::vector<TDirectoryEntry> entries;  // in the order of their local headers
};

// Where the directory of the archive that ends the file lies, found by one pass over its entries
// that keeps none of them; nothing when no readable one is there.
struct TDirectoryPlace {
    int64_t archiveStart = 0;    // where the archive starts in the file (past any stub)
    int64_t directoryStart = 0;  // where the central directory starts in the file
    int64_t directoryEnd = 0;
    int64_t sizeFieldError = 0;  // the end record's directory size less the true one
    uint64_t entries = 0;
    bool inOrder = true;     // the entries' local headers lie in the entries' order, no two shared
    bool plainLinks = true;  // every symlink's target is stored or deflated, unencrypted
};
[[nodiscard]] std::optional<TDirectoryPlace> LocateDirectory(int fd, int64_t fileSize);

// The entries of a directory one after the other, read through a buffer of its bytes: only the
// entry handed out is held, however many the directory has.
class TDirectoryCursor {
public:
    TDirectoryCursor(int fd, const TDirectoryPlace& place);
    // The next entry; false at the directory's end, or where an entry does not read (Failed).
    [[nodiscard]] bool Next(TDirectoryEntry& entry);
    // The next entry's bytes, valid until the next call; null as Next says false.
    [[nodiscard]] const unsigned char* NextBytes();
    [[nodiscard]] bool Failed() const { return failed_; }
    // Where the next entry starts in the file.
    [[nodiscard]] int64_t Position() const { return position_; }

private:
    [[nodiscard]] bool Have(size_t size);  // size bytes from at_ in the buffer
    int fd_;
    int64_t position_;  // of bytes_[at_] in the file
    int64_t end_;
    int64_t correction_;
    std::vector<unsigned char> bytes_;
    size_t at_ = 0, filled_ = 0;
    bool failed_ = false;
};

// The directory of the archive that ends the file, or nothing when no readable one is there.
[[nodiscard]] std::optional<TDirectory> ReadDirectory(int fd, int64_t fileSize);

// Where the archive starts when its end records count the offsets from past the start of the
// file (a stub put in front without adjusting them), else 0. Reads the end records alone.
[[nodiscard]] int64_t RecordedArchiveStart(int fd, int64_t fileSize);

// The end record's directory size as it should read, where it is off and the directory is found
// by its offset (sizeFieldError): its place in the file and its little-endian bytes.
struct TSizeField {
    int64_t offset = 0;
    std::string bytes;
};
[[nodiscard]] std::optional<TSizeField> CorrectedDirectorySize(int fd, int64_t fileSize);

// A file read through one window of its bytes: many small reads close together (the local
// headers, in their order in the file) cost one system call per window, not two per member.
class TReadWindow {
public:
    explicit TReadWindow(int fd) : fd_(fd) {}
    // False when the file holds fewer than size bytes at offset.
    [[nodiscard]] bool Read(int64_t offset, void* buffer, size_t size);

private:
    int fd_;
    std::vector<unsigned char> bytes_;
    int64_t start_ = 0;  // where bytes_ starts in the file
};

// Whether the local header of entry agrees with it: its signature, name and, where the header
// holds them, CRC and sizes.
[[nodiscard]] bool LocalHeaderAgrees(TReadWindow& file, const TDirectoryEntry& entry);

// Where entry's packed data ends in the file (past its local header, name, extra field and data),
// or -1 when its local header cannot be read (INT64_MAX for a size beyond any file).
[[nodiscard]] int64_t LocalDataEnd(TReadWindow& file, const TDirectoryEntry& entry);

// The times libarchive takes from an entry's local header: its DOS time, then the extended
// timestamp and the old Unix field there. False when the header does not read.
struct TLocalTimes {
    uint32_t dosTime = 0;
    std::optional<int64_t> write, access;
};
[[nodiscard]] bool ReadLocalTimes(TReadWindow& file, const TDirectoryEntry& entry, TLocalTimes& times);

// A symlink's target, from its data (stored or deflated); nothing when it does not read.
[[nodiscard]] std::optional<std::string> ReadLinkTarget(TReadWindow& file, const TDirectoryEntry& entry);

// The method's name as the listing shows it ("Stored", "Defl:N", "BZip2").
[[nodiscard]] std::string MethodName(const TDirectoryEntry& entry);

// Whether libarchive decodes the method.
[[nodiscard]] bool LibarchiveDecodes(uint16_t method);

}  // namespace arc::zip
