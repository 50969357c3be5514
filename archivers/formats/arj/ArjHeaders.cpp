/*
 * Reads ARJ headers from a byte source into TArjHeader. One internal reader serves main and file
 * headers alike: it checks the mark, the size and the CRC-32 before the fields are parsed, then
 * steps over the extended headers to find where the data starts. A caller walks an archive by
 * going from dataOffset plus packedSize to the next header until the end mark. Nothing is
 * remembered between calls, so the offset is the whole state of a walk. Names and comments stay
 * raw until they are converted for display.
 */
#include "ArjHeaders.h"

#include <arckit/platform/CodePage.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "LittleEndian.h"

namespace arc::arj {

namespace {

constexpr uint8_t kMark0 = 0x60;
constexpr uint8_t kMark1 = 0xEA;
constexpr int kMaxExtendedHeaders = 64;
constexpr size_t kScanChunk = 64 * 1024;

// The result field is left at its default, which is already Damaged.
THeaderRead Damaged(std::string why, uint64_t offset) {
    THeaderRead read;
    read.error = "the ARJ header at offset " + std::to_string(offset) + " is damaged: " + why;
    return read;
}

// The fixed fields, the name and the comment of a basic header whose CRC was checked.
bool ParseBasic(const std::vector<uint8_t>& basic, TArjHeader& h, std::string& why) {
    const size_t firstSize = basic[0];
    // basic[0] can be read because the caller has refused anything shorter than 30 bytes. The name
    // starts at firstSize, so a value past the end would put the searches below out of range.
    if (firstSize < kFirstHeaderBase || firstSize > basic.size()) {
        why = "impossible first header size";
        return false;
    }
    const uint8_t* p = basic.data();
    h.version = p[1];
    h.minVersion = p[2];
    h.hostOs = p[3];
    h.flags = p[4];
    h.method = p[5];
    h.fileType = p[6];
    h.passwordByte = p[7];
    h.stamp = Le32(p + 8);
    h.packedSize = Le32(p + 12);
    h.originalSize = Le32(p + 16);
    h.crc = Le32(p + 20);
    h.fileSpecPos = Le16(p + 24);
    h.mode = Le16(p + 26);
    h.hostData = Le16(p + 28);
    // The field takes bytes 30 to 33, so it is there only when the fixed part has at least 34
    // bytes; a 30-byte part leaves it 0.
    if (firstSize >= 34) h.extFilePos = Le32(p + 30);
    const auto nameBegin = basic.begin() + std::ptrdiff_t(firstSize);
    const auto nameEnd = std::find(nameBegin, basic.end(), uint8_t(0));
    if (nameEnd == basic.end()) {
        why = "the name has no end";
        return false;
    }
    const auto commentEnd = std::find(nameEnd + 1, basic.end(), uint8_t(0));
    if (commentEnd == basic.end()) {
        why = "the comment has no end";
        return false;
    }
    h.rawName.assign(nameBegin, nameEnd);
    h.comment.assign(nameEnd + 1, commentEnd);
    return true;
}

// Skips the extended headers (size, data, CRC-32) up to the empty one; false when they are cut
// or too many.
bool SkipExtendedHeaders(const TByteSource& source, uint64_t& at, std::string& why) {
    for (int i = 0; i <= kMaxExtendedHeaders; ++i) {
        uint8_t sizeBytes[2];
        if (source.ReadAt(at, sizeBytes, 2) != 2) {
            why = "the file ends inside its extended headers";
            return false;
        }
        const uint16_t size = Le16(sizeBytes);
        at += 2;
        if (size == 0) return true;
        // The 4 is the CRC-32 behind the data. A header with 10 bytes of data thus moves the
        // offset by 2 + 10 + 4 = 16.
        at += uint64_t(size) + 4;
        if (at > source.Size()) {
            why = "the file ends inside its extended headers";
            return false;
        }
    }
    why = "too many extended headers";
    return false;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size) {
    while (size > 0) {
        // zlib takes the length as a uInt, which can be narrower than size_t, so large buffers go
        // in pieces of at most 1 GiB.
        const uInt n = uInt(std::min<size_t>(size, 1u << 30));
        crc = uint32_t(crc32(crc, data, n));
        data += n;
        size -= n;
    }
    return crc;
}

namespace {

// The main header's size and CRC fields hold dates and the security envelope: it has no data.
THeaderRead ReadAnyHeaderAt(const TByteSource& source, uint64_t offset, bool mainHeader) {
    uint8_t start[4];
    if (source.ReadAt(offset, start, 4) != 4) return Damaged("the file ends inside it", offset);
    if (start[0] != kMark0 || start[1] != kMark1) return Damaged("no header mark", offset);
    const size_t basicSize = Le16(start + 2);
    THeaderRead read;
    // This must come before the range check, which would report the end mark's zero size as
    // damage.
    if (basicSize == 0) {
        read.result = TReadResult::End;
        return read;
    }
    // Checked before the allocation, so a false size field cannot ask for more than 2,604 bytes.
    if (basicSize > kMaxBasicHeader || basicSize < kFirstHeaderBase)
        return Damaged("impossible header size", offset);
    std::vector<uint8_t> basic(basicSize + 4);
    if (source.ReadAt(offset + 4, basic.data(), basic.size()) != int64_t(basic.size()))
        return Damaged("the file ends inside it", offset);
    if (Crc32(0, basic.data(), basicSize) != Le32(basic.data() + basicSize))
        return Damaged("bad CRC", offset);
    // The CRC is cut off so that the searches for the closing NULs cannot run into its bytes.
    basic.resize(basicSize);
    std::string why;
    if (!ParseBasic(basic, read.header, why)) return Damaged(why, offset);
    // Mark and size take 4 bytes and the CRC another 4: with a basic size of 37 at offset 0, the
    // extended headers start at 45, and an empty chain puts the data at 47.
    uint64_t at = offset + 4 + basicSize + 4;
    if (!SkipExtendedHeaders(source, at, why)) return Damaged(why, offset);
    read.header.headerOffset = offset;
    read.header.dataOffset = at;
    // Zeroed before the check below, which would otherwise take these fields for a data length.
    if (mainHeader) read.header.packedSize = read.header.originalSize = read.header.crc = 0;
    if (at + read.header.packedSize > source.Size())
        return Damaged("its data reaches past the end of the file", offset);
    read.result = TReadResult::Header;
    return read;
}

}  // namespace

THeaderRead ReadHeaderAt(const TByteSource& source, uint64_t offset) {
    return ReadAnyHeaderAt(source, offset, false);
}

std::optional<TArjHeader> ReadMainHeaderAt(const TByteSource& source, uint64_t offset) {
    THeaderRead read = ReadAnyHeaderAt(source, offset, true);
    // A valid file header or an end mark at this offset is turned down too.
    if (read.result != TReadResult::Header || read.header.fileType != kTypeComment) return std::nullopt;
    return std::move(read.header);
}

std::vector<uint64_t> FindMainHeaders(const TByteSource& source, uint64_t from, size_t maxCount) {
    std::vector<uint64_t> found;
    // The extra byte lets a mark whose two bytes straddle a chunk border be seen whole. The inner
    // loop stops before that byte as a first byte, so the next chunk tests it and no offset is
    // found twice.
    std::vector<uint8_t> chunk(kScanChunk + 1);
    for (uint64_t at = from; at < source.Size() && found.size() < maxCount; at += kScanChunk) {
        const int64_t n = source.ReadAt(at, chunk.data(), chunk.size());
        if (n < 2) break;
        for (int64_t i = 0; i + 1 < n && i < int64_t(kScanChunk) && found.size() < maxCount; ++i)
            if (chunk[size_t(i)] == kMark0 && chunk[size_t(i) + 1] == kMark1 &&
                ReadMainHeaderAt(source, at + uint64_t(i)))
                found.push_back(at + uint64_t(i));
    }
    return found;
}

std::string CommentText(const TArjHeader& header) {
    // Plain ASCII is valid UTF-8 and so passes through unchanged.
    return arckit::IsValidUtf8(header.comment) ? header.comment
                                               : arckit::ConvertCharset(header.comment, "CP932", "UTF-8");
}

std::string MemberName(const TArjHeader& header) {
    // A Unix maker's bytes are its file system's; DOS and Windows makers wrote their code page.
    const char* charset = header.hostOs == kHostUnix ? nullptr : "CP932";
    std::string name = arckit::IsValidUtf8(header.rawName)
                           ? header.rawName
                           : arckit::LegacyNameToUtf8(header.rawName, charset);
    // On Unix hosts a backslash is an ordinary character of a file name.
    if (header.hostOs != kHostUnix) std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace arc::arj
