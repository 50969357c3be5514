/*
 * Steps through an archive from header to header with positioned reads, adding each header's
 * length and data size to find the next, and unpacks nothing. One walk learns whether an end block
 * is reached and whether the set continues after it; the other looks for the next RAR 5 file
 * header and takes its size, redirection and encryption mark. RAR 5 headers pass through one
 * parser and a CRC check before a walk uses them, while RAR 4 blocks are read field by field.
 * Nothing is kept between calls, and the caller keeps the descriptor.
 */
#include "RarBlocks.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <vector>

#include "LittleEndian.h"

namespace arc::rar {

namespace {

constexpr size_t kRar4MarkerSize = 7;
constexpr size_t kRar5SignatureSize = 8;
constexpr unsigned char kRar5Signature[kRar5SignatureSize] = {'R', 'a', 'r', '!', 0x1a, 0x07, 0x01, 0x00};

// Gives -1 when fstat fails. The loops below run only while their position is less than this size,
// so from an offset of 0 or more they then find nothing.
int64_t FileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

// A RAR 5 variable-length integer: 7 bits a byte, low bits first, at most ten bytes.
class TVintReader {
public:
    // The start position must not exceed size: Skip subtracts one from the other unsigned, and a
    // larger position would wrap.
    TVintReader(const unsigned char* bytes, size_t size, size_t at = 0)
        : bytes_(bytes), size_(size), at_(at) {}
    bool Read(uint64_t& value) {
        value = 0;
        // The bytes 0x96 0x01 give 0x16 + (1 << 7) = 150. Running out of bytes, or a tenth byte
        // with its top bit still set, is a failure, and the bytes read so far stay consumed.
        for (int shift = 0; at_ < size_ && shift < 70; shift += 7) {
            const unsigned char byte = bytes_[at_++];
            value |= uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }
    bool Skip(uint64_t n) {
        if (n > size_ - at_) return false;
        at_ += size_t(n);
        return true;
    }
    [[nodiscard]] size_t At() const { return at_; }

private:
    const unsigned char* bytes_;
    size_t size_;
    size_t at_;
};

// The common part of a RAR 5 header: CRC 4, size, type, flags, [extra area size], [data size].
struct TRar5Header {
    uint64_t type = 0;
    uint64_t flags = 0;
    uint64_t extraSize = 0;
    uint64_t dataSize = 0;
    size_t fieldsAt = 0;   // where the type's own fields start, counted from the header's start
    size_t headerEnd = 0;  // the header's length, CRC included
};

constexpr uint64_t kRar5HasExtra = 0x0001;
constexpr uint64_t kRar5HasData = 0x0002;
constexpr uint64_t kRar5MaxHeader = 2 * 1024 * 1024;  // a size field of three bytes at most
constexpr uint64_t kRar5FileHeader = 2;
constexpr uint64_t kRar5EndHeader = 5;

// The buffer may hold just the beginning of the header, as long as the common fields are in it.
// The CRC is not looked at here; ReadRar5Header does that once it has all the bytes.
bool ParseRar5Header(const unsigned char* h, size_t n, TRar5Header& header) {
    if (n < 5) return false;
    TVintReader r(h, n, 4);
    uint64_t size = 0;
    if (!r.Read(size) || size == 0 || size > kRar5MaxHeader) return false;
    // The size counts from the byte after the size field itself. With a one-byte field of value 32
    // at position 4, At() is 5 and the header ends at 37.
    header.headerEnd = r.At() + size_t(size);
    if (!r.Read(header.type) || !r.Read(header.flags)) return false;
    if ((header.flags & kRar5HasExtra) && !r.Read(header.extraSize)) return false;
    if ((header.flags & kRar5HasData) && !r.Read(header.dataSize)) return false;
    header.fieldsAt = r.At();
    // The extra area lies at the end of the header, so it has to fit between the type's own fields
    // and headerEnd. The first test keeps the subtraction in the second from wrapping.
    return header.fieldsAt <= header.headerEnd && header.extraSize <= header.headerEnd - header.fieldsAt;
}

// Reads the whole header at offset and checks its CRC-32.
bool ReadRar5Header(int fd, int64_t offset, std::vector<unsigned char>& bytes, TRar5Header& header) {
    // A short read gives the header's length, then the whole header is read again at its full
    // size. The common fields must lie within these 32 bytes, or the header is refused.
    std::array<unsigned char, 32> start{};
    const ssize_t n = pread(fd, start.data(), start.size(), offset);
    if (n <= 0 || !ParseRar5Header(start.data(), size_t(n), header)) return false;
    bytes.resize(header.headerEnd);
    if (pread(fd, bytes.data(), bytes.size(), offset) != ssize_t(bytes.size())) return false;
    // The stored CRC covers everything after its own four bytes, the size field included.
    return crc32(0, bytes.data() + 4, uInt(bytes.size() - 4)) == Le32(bytes.data());
}

bool Rar5ReachesEnd(int fd, int64_t offset, int64_t fileSize, bool& goesOn) {
    std::vector<unsigned char> bytes;
    for (int64_t at = offset + int64_t(kRar5SignatureSize); at < fileSize;) {
        TRar5Header header;
        if (!ReadRar5Header(fd, at, bytes, header)) return false;
        if (header.type == kRar5EndHeader) {
            TVintReader r(bytes.data(), bytes.size(), header.fieldsAt);
            uint64_t endFlags = 0;
            goesOn = r.Read(endFlags) && (endFlags & 0x0001) != 0;  // not the last volume
            return true;
        }
        // Refusing a size larger than the file keeps the signed addition below from overflowing.
        // Data that runs past the end takes the position to fileSize or beyond, which ends the
        // loop without an end block.
        if (header.dataSize > uint64_t(fileSize)) return false;
        at += int64_t(header.headerEnd) + int64_t(header.dataSize);
    }
    return false;
}

constexpr uint8_t kRar4FileBlock = 0x74;
constexpr uint8_t kRar4NewSubBlock = 0x7A;
constexpr uint8_t kRar4EndBlock = 0x7B;
constexpr uint32_t kRar4LongBlock = 0x8000;
constexpr uint32_t kRar4LargeFile = 0x100;

bool Rar4ReachesEnd(int fd, int64_t offset, int64_t fileSize, bool& goesOn) {
    for (int64_t at = offset + int64_t(kRar4MarkerSize); at < fileSize;) {
        // 36 bytes reach just past the high half of the packed size at 32, the last field this
        // walk needs. Near the end of the file fewer may arrive, so n is checked before the later
        // fields are used.
        unsigned char h[36] = {};
        const ssize_t n = pread(fd, h, sizeof h, at);
        if (n < 7) return false;
        const uint8_t type = h[2];
        const uint32_t flags = Le16(h + 3);
        const uint32_t headSize = Le16(h + 5);
        if (type == kRar4EndBlock) {
            goesOn = (flags & 0x0001) != 0;  // the set goes on in the next volume
            return true;
        }
        const bool fileLike = type == kRar4FileBlock || type == kRar4NewSubBlock;
        // Seven bytes is the smallest block header, so each step moves forward and the loop ends
        // even on damaged input.
        if (headSize < 7 || (fileLike && headSize < 32) || at + int64_t(headSize) > fileSize) return false;
        uint64_t data = 0;
        // Only these blocks have data behind the header, its length at byte 7. For a file block
        // with a header of 50 bytes and 1000 packed bytes, the next block is 1050 bytes on.
        if ((flags & kRar4LongBlock) || fileLike) {
            if (n < 11) return false;
            data = Le32(h + 7);
            // The high halves of the packed and unpacked sizes take bytes 32 to 39, so a header
            // shorter than 40 bytes has no room for both and the low half is used alone.
            if (fileLike && (flags & kRar4LargeFile) && n >= 36 && headSize >= 40)
                data |= uint64_t(Le32(h + 32)) << 32;
        }
        if (data > uint64_t(fileSize)) return false;
        at += int64_t(headSize) + int64_t(data);
    }
    return false;
}

}  // namespace

bool IsRar5At(int fd, int64_t offset) {
    unsigned char magic[kRar5SignatureSize] = {};
    return pread(fd, magic, sizeof magic, offset) == ssize_t(sizeof magic) &&
           std::memcmp(magic, kRar5Signature, sizeof magic) == 0;
}

TEndBlock ReadEndBlock(int fd, int64_t offset) {
    const int64_t size = FileSize(fd);
    TEndBlock end;
    // Without the RAR 5 signature the archive is walked as RAR 4. goesOn stays false unless an end
    // block was reached.
    end.reached = IsRar5At(fd, offset) ? Rar5ReachesEnd(fd, offset, size, end.goesOn)
                                       : Rar4ReachesEnd(fd, offset, size, end.goesOn);
    return end;
}

bool ReachesEndBlock(int fd, int64_t offset) { return ReadEndBlock(fd, offset).reached; }

namespace {

constexpr uint64_t kFileHasTime = 0x0002;
constexpr uint64_t kFileHasCrc = 0x0004;
constexpr uint64_t kExtraEncryption = 1;
constexpr uint64_t kExtraRedirect = 5;

// The records of a file header's extra area that matter here: the redirection and whether an
// encryption record is there. A malformed area ends the walk with what was found before it.
void ReadExtraRecords(const unsigned char* extra, size_t size, TRar5FileHeader& file) {
    TVintReader r(extra, size);
    // Each round reads at least the record's size field, so the walk moves on even when a record
    // is empty.
    while (r.At() < size) {
        uint64_t recordSize = 0, type = 0;
        if (!r.Read(recordSize)) return;
        const size_t recordStart = r.At();
        if (recordSize > size - recordStart || !r.Read(type)) return;
        if (type == kExtraEncryption) file.encrypted = true;
        // The first redirection counts; later ones are passed over.
        if (type == kExtraRedirect && !file.redirect) {
            TRar5Redirect redirect;
            uint64_t flags = 0, nameSize = 0;
            if (!r.Read(redirect.type) || !r.Read(flags) || !r.Read(nameSize) ||
                nameSize > recordStart + recordSize - r.At())
                return;
            redirect.target.assign(reinterpret_cast<const char*>(extra + r.At()), size_t(nameSize));
            file.redirect = std::move(redirect);
        }
        // Starts again from the record's beginning and jumps over its full length, so unknown
        // types and unread fields do not put the next record out of step.
        TVintReader skip(extra, size, recordStart);
        if (!skip.Skip(recordSize)) return;
        r = skip;
    }
}

}  // namespace

std::optional<TRar5FileHeader> ReadRar5FileHeader(int fd, int64_t offset) {
    constexpr int kMaxHeadersBefore = 8;
    const int64_t fileSize = FileSize(fd);
    // The offset may be that of the signature or of a header. Only the signature needs stepping
    // over.
    int64_t at = IsRar5At(fd, offset) ? offset + int64_t(kRar5SignatureSize) : offset;
    std::vector<unsigned char> bytes;
    for (int i = 0; i < kMaxHeadersBefore && at < fileSize; ++i) {
        TRar5Header header;
        if (!ReadRar5Header(fd, at, bytes, header)) return std::nullopt;
        if (header.type == kRar5FileHeader) {
            TVintReader r(bytes.data(), bytes.size(), header.fieldsAt);
            uint64_t fileFlags = 0, size = 0, attributes = 0, compression = 0, host = 0, nameSize = 0;
            // The optional time and CRC, four bytes each, stand between attributes and
            // compression. With both flags set, 8 bytes are skipped; without this the fields after
            // them would be misread.
            if (!r.Read(fileFlags) || !r.Read(size) || !r.Read(attributes) ||
                !r.Skip(((fileFlags & kFileHasTime) ? 4 : 0) + ((fileFlags & kFileHasCrc) ? 4 : 0)) ||
                !r.Read(compression) || !r.Read(host) || !r.Read(nameSize))
                return std::nullopt;
            TRar5FileHeader file;
            file.offset = at;
            file.size = size;
            // The extra area is the last extraSize bytes of the header: 100 bytes with 20 of extra
            // put it at 80. It is ignored if it would overlap the fields already read.
            const size_t extraAt = bytes.size() - size_t(header.extraSize);
            if (header.extraSize > 0 && extraAt >= r.At())
                ReadExtraRecords(bytes.data() + extraAt, size_t(header.extraSize), file);
            return file;
        }
        if (header.type == kRar5EndHeader || header.dataSize > uint64_t(fileSize)) return std::nullopt;
        at += int64_t(header.headerEnd) + int64_t(header.dataSize);
    }
    return std::nullopt;
}

}  // namespace arc::rar
