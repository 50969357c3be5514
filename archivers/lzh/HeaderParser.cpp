#include "HeaderParser.h"

#include <arckit/platform/FileTime.h>

#include <cstring>
#include <string>
#include <vector>

#include "MemberName.h"

namespace arc::lzh::detail {
namespace {

// Extended header types.
constexpr uint8_t kExtHeaderCrc = 0x00;
constexpr uint8_t kExtFileName = 0x01;
constexpr uint8_t kExtFolderName = 0x02;
constexpr uint8_t kExtDosAttribute = 0x40;
constexpr uint8_t kExtWindowsTimes = 0x41;
constexpr uint8_t kExtLargeSizes = 0x42;
constexpr uint8_t kExtFileName16 = 0x44;
constexpr uint8_t kExtFolderName16 = 0x45;
constexpr uint8_t kExtCodePage = 0x46;
constexpr uint8_t kExtUnixMode = 0x50;
constexpr uint8_t kExtUnixOwner = 0x51;
constexpr uint8_t kExtUnixTime = 0x54;

// The file type bits of a Unix mode: 0120777 masked with this gives 0120000, a symlink.
constexpr uint16_t kUnixTypeMask = 0170000;
constexpr uint16_t kUnixSymlink = 0120000;

std::string Where(uint64_t offset) { return " (header at offset " + std::to_string(offset) + ")"; }

TLzhStatus Error(TLzhErrorCode code, const std::string& what, uint64_t offset) {
    return {code, what + Where(offset)};
}

// Reads exactly size bytes or says why not.
TLzhStatus ReadExact(const TByteSource& source, uint64_t offset, void* buffer, size_t size,
                     uint64_t headerOffset) {
    // ReadAt returns a short count only at the end of the source, so fewer bytes than asked means
    // a truncated file, not a reason to try again.
    const int64_t n = source.ReadAt(offset, buffer, size);
    if (n < 0) return Error(TLzhErrorCode::Io, "read error", headerOffset);
    if (uint64_t(n) < size)
        return Error(TLzhErrorCode::Truncated, "the file ends inside a header", headerOffset);
    return {};
}

TLzhTime TimeFromFileTime(uint64_t ticks) {
    TLzhTime t;
    if (ticks == 0) return t;
    const arckit::FILETIME ft = arckit::UInt64ToFileTime(ticks);
    t.seconds = arckit::FileTimeToUnixTime(ft);
    t.nanoseconds = uint32_t(ticks % 10'000'000) * 100;
    t.known = true;
    return t;
}

TLzhTime TimeFromDos(uint32_t dosTimeDate) {
    TLzhTime t;
    arckit::FILETIME local{};
    if (!arckit::DosDateTimeToFileTime(arckit::WORD(dosTimeDate >> 16), arckit::WORD(dosTimeDate & 0xFFFF),
                                       &local))
        return t;
    t.seconds = arckit::LocalSecondsToUtc(arckit::FileTimeToUnixTime(local));
    t.known = true;
    return t;
}

TLzhTime TimeFromUnix(uint32_t seconds) { return {int64_t(seconds), 0, true}; }

// What the extended headers say, collected before it is applied to the member.
struct TExtensions {
    TNameFields names;
    std::optional<size_t> headerCrcPosition;  // within the header buffer
    std::optional<uint16_t> headerCrc;
    std::optional<uint8_t> dosAttributes;
    std::optional<uint64_t> packedSize, originalSize;
    std::optional<uint16_t> unixMode;
    std::optional<std::pair<uint16_t, uint16_t>> owner;  // uid, gid
    std::optional<uint32_t> unixTime;
    TLzhTime creation, modification, access;
    // The write time as libarchive reads it: the header's own time field, then each 0x41 (seconds
    // and fraction) and 0x54 (seconds only) in the order they come; unknown while it is the DOS
    // field of a level 0 or 1 header.
    TLzhTime libarchiveTime;
};

void TakeExtension(uint8_t type, const uint8_t* data, size_t size, size_t dataPosition, TExtensions& ext) {
    auto bytes = [&] { return std::string(reinterpret_cast<const char*>(data), size); };
    switch (type) {
        case kExtHeaderCrc:
            if (size >= 2) {
                ext.headerCrc = Le16(data);
                ext.headerCrcPosition = dataPosition;
            }
            break;
        case kExtFileName:
            ext.names.fileName = bytes();
            break;
        case kExtFolderName:
            ext.names.folderName = bytes();
            break;
        case kExtFileName16:
            if (size % 2 == 0) ext.names.fileName16 = bytes();
            break;
        case kExtFolderName16:
            if (size % 2 == 0) ext.names.folderName16 = bytes();
            break;
        case kExtCodePage:
            if (size >= 4) ext.names.codePage = Le32(data);
            break;
        case kExtDosAttribute:
            if (size >= 2) ext.dosAttributes = uint8_t(Le16(data));
            break;
        case kExtWindowsTimes:
            if (size >= 24) {
                ext.creation = TimeFromFileTime(Le64(data));
                ext.modification = TimeFromFileTime(Le64(data + 8));
                ext.libarchiveTime = ext.modification;
                ext.access = TimeFromFileTime(Le64(data + 16));
            }
            break;
        case kExtLargeSizes:
            if (size >= 16) {
                ext.packedSize = Le64(data);
                ext.originalSize = Le64(data + 8);
            }
            break;
        case kExtUnixMode:
            if (size >= 2) ext.unixMode = Le16(data);
            break;
        case kExtUnixOwner:
            if (size >= 4) ext.owner = std::make_pair(Le16(data + 2), Le16(data));
            break;
        case kExtUnixTime:
            if (size >= 4) {
                ext.unixTime = Le32(data);
                ext.libarchiveTime.seconds = *ext.unixTime;
                ext.libarchiveTime.known = true;
            }
            break;
        default:
            break;  // comments, user and group names, OS/2 attributes: nothing we report
    }
}

// Walks a chain of extended headers inside buf[begin, end). sizeBytes is 2 or 4 (level 3). The
// first size comes from the base header. Every size must cover its own type and size fields,
// which also rules out loops: the chain only moves forward.
TLzhStatus WalkExtensions(const std::vector<uint8_t>& buf, size_t begin, size_t end, uint32_t firstSize,
                          unsigned sizeBytes, TExtensions& ext, uint64_t offset, size_t* chainEnd) {
    // A size covers the type byte, the data and the size of the next header. With 2-byte sizes and
    // size 5, the type is at pos, the data at pos + 1 and pos + 2, the next size at pos + 3, and
    // pos moves on by 5. A size of 0 ends the chain.
    size_t pos = begin;
    uint32_t size = firstSize;
    while (size != 0) {
        // Without this check the subtraction that gives dataSize would wrap around to a huge
        // value.
        if (size < 1 + sizeBytes) return Error(TLzhErrorCode::BadHeader, "extended header too short", offset);
        // pos never passes end, so the subtraction cannot wrap, whereas pos + size could overflow
        // with a 4-byte size.
        if (size > end - pos)
            return Error(TLzhErrorCode::BadHeader, "extended header overruns the header", offset);
        const uint8_t* p = buf.data() + pos;
        const size_t dataSize = size - 1 - sizeBytes;
        TakeExtension(p[0], p + 1, dataSize, pos + 1, ext);
        const uint8_t* next = p + 1 + dataSize;
        pos += size;
        size = sizeBytes == 2 ? Le16(next) : Le32(next);
    }
    if (chainEnd) *chainEnd = pos;
    return {};
}

// The CRC of the header with its own CRC field read as zeros (the header is not copied for that).
TLzhStatus CheckHeaderCrc(const std::vector<uint8_t>& buf, const TExtensions& ext, uint64_t offset) {
    if (!ext.headerCrc) return {};
    const size_t at = *ext.headerCrcPosition;
    const uint8_t zeros[2] = {0, 0};
    uint16_t crc = UpdateCrc16(0, buf.data(), at);
    crc = UpdateCrc16(crc, zeros, 2);
    crc = UpdateCrc16(crc, buf.data() + at + 2, buf.size() - at - 2);
    if (crc != *ext.headerCrc) return Error(TLzhErrorCode::BadHeaderCrc, "header CRC mismatch", offset);
    return {};
}

uint8_t Checksum(const uint8_t* p, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return uint8_t(sum);
}

// These offsets are the same in all four levels. The method is five characters such as "-lh5-",
// dashes included; the attribute byte may be replaced later by an extended header.
void TakeCommonFields(const uint8_t* b, TLzhMember& m) {
    m.method.assign(reinterpret_cast<const char*>(b + 2), 5);
    m.originalSize = Le32(b + 11);
    m.dosAttributes = b[19];
    m.headerLevel = b[20];
}

// The level 0 and 1 base header: size byte, checksum, ..., name, CRC, and what follows the CRC.
TLzhStatus ReadLevel01Base(const TByteSource& source, uint64_t offset, std::vector<uint8_t>& buf) {
    uint8_t first[2];
    if (auto st = ReadExact(source, offset, first, 2, offset); !st) return st;
    // The size byte leaves out itself and the checksum: a value of 40 means a header of 42 bytes.
    buf.resize(size_t(first[0]) + 2);
    if (auto st = ReadExact(source, offset, buf.data(), buf.size(), offset); !st) return st;
    if (buf.size() < kLevel0MinHeader) return Error(TLzhErrorCode::BadHeader, "header too short", offset);
    // The sum covers what follows the first two bytes, modulo 256. It comes after the length
    // check, so a header that is too short is reported as such.
    if (Checksum(buf.data() + 2, buf.size() - 2) != buf[1])
        return Error(TLzhErrorCode::BadChecksum, "header checksum mismatch", offset);
    return {};
}

// Level 0: the name is the whole path; an optional extension after the CRC may carry an OS id and,
// for Unix, time, mode and owner.
TLzhStatus ParseLevel0(const TByteSource& source, uint64_t offset, TLzhMember& m, TExtensions& ext) {
    std::vector<uint8_t> buf;
    if (auto st = ReadLevel01Base(source, offset, buf); !st) return st;
    TakeCommonFields(buf.data(), m);
    m.packedSize = Le32(buf.data() + 7);
    const size_t nameLength = buf[21];
    if (22 + nameLength > buf.size())
        return Error(TLzhErrorCode::BadHeader, "name longer than the header", offset);
    ext.names.baseName.emplace(reinterpret_cast<const char*>(buf.data() + 22), nameLength);
    // Some old level-0 headers end right after the name, without a CRC of the data.
    m.hasCrc = 22 + nameLength + 2 <= buf.size();
    if (m.hasCrc) m.crc = Le16(buf.data() + 22 + nameLength);
    const size_t extra = 22 + nameLength + 2;
    if (extra < buf.size()) {
        m.osId = buf[extra];
        if (m.osId == kOsUnix && buf.size() - extra >= 12) {
            const uint8_t* u = buf.data() + extra + 2;  // after the OS id and the minor version
            ext.unixTime = Le32(u);
            ext.libarchiveTime.seconds = *ext.unixTime;
            ext.libarchiveTime.known = true;
            ext.unixMode = Le16(u + 4);
            ext.owner = std::make_pair(Le16(u + 6), Le16(u + 8));
        }
    }
    if (!ext.unixTime) ext.modification = TimeFromDos(Le32(buf.data() + 15));
    m.headerSize = buf.size();
    return {};
}

// Level 1: base header as level 0 plus OS id and the first extended header's size; the packed
// size field counts the extended headers that follow the base header.
TLzhStatus ParseLevel1(const TByteSource& source, uint64_t offset, TLzhMember& m, TExtensions& ext) {
    std::vector<uint8_t> base;
    if (auto st = ReadLevel01Base(source, offset, base); !st) return st;
    TakeCommonFields(base.data(), m);
    const size_t nameLength = base[21];
    // After the name come 2 bytes of CRC, 1 of OS id and 2 for the first extended header's size: a
    // 5-byte name needs at least 32 bytes.
    if (22 + nameLength + 2 + 1 + 2 > base.size())
        return Error(TLzhErrorCode::BadHeader, "name longer than the header", offset);
    ext.names.baseName.emplace(reinterpret_cast<const char*>(base.data() + 22), nameLength);
    m.crc = Le16(base.data() + 22 + nameLength);
    m.osId = base[22 + nameLength + 2];
    const uint64_t skipSize = Le32(base.data() + 7);

    // The extended headers, read one by one: their total is only known at the end of the chain.
    std::vector<uint8_t> exts;
    // The first extended header's size is in the last two bytes of the base header, wherever the
    // name ends.
    uint32_t nextSize = Le16(base.data() + base.size() - 2);
    uint64_t pos = offset + base.size();
    while (nextSize != 0) {
        // Three bytes are the least: one for the type and two for the next size. It also makes
        // each round advance, so the limits below end the chain.
        if (nextSize < 3) return Error(TLzhErrorCode::BadHeader, "extended header too short", offset);
        // Checked before the buffer grows, so a damaged chain cannot take memory beyond the limit
        // or run past the size the base header gives.
        if (exts.size() + nextSize > kMaxLevel1Extensions || exts.size() + nextSize > skipSize)
            return Error(TLzhErrorCode::BadHeader, "extended headers larger than the member", offset);
        const size_t at = exts.size();
        exts.resize(at + nextSize);
        if (auto st = ReadExact(source, pos, exts.data() + at, nextSize, offset); !st) return st;
        // The data position is passed as 0 because level 1 drops the header CRC after the loop and
        // does not look for its place.
        TakeExtension(exts[at], exts.data() + at + 1, nextSize - 3, 0, ext);
        pos += nextSize;
        nextSize = Le16(exts.data() + at + nextSize - 2);
    }
    ext.headerCrc.reset();  // only levels 2 and 3 are checked: level 1 has its checksum
    // 0x42 replaces the skip size and, like it, counts the extended headers.
    const uint64_t packedWithExtensions = ext.packedSize.value_or(skipSize);
    if (packedWithExtensions < exts.size())
        return Error(TLzhErrorCode::BadHeader, "extended headers larger than the member", offset);
    // A skip size of 1000 with 60 bytes of extended headers leaves 940 bytes of packed data.
    m.packedSize = packedWithExtensions - exts.size();
    // Otherwise Apply would put the uncorrected size, extended headers included, back into the
    // member.
    ext.packedSize.reset();
    if (!ext.unixTime) ext.modification = TimeFromDos(Le32(base.data() + 15));
    m.headerSize = base.size() + exts.size();
    return {};
}

// Levels 2 and 3 share their base fields; they differ in where the extensions start and in the
// width of their size fields.
TLzhStatus ParseLevel2Or3Body(const std::vector<uint8_t>& buf, size_t firstExtension,
                              uint32_t firstExtensionSize, unsigned sizeFieldBytes, uint64_t offset,
                              TLzhMember& m, TExtensions& ext) {
    TakeCommonFields(buf.data(), m);
    m.packedSize = Le32(buf.data() + 7);
    m.crc = Le16(buf.data() + 21);
    m.osId = buf[23];
    // The chain is walked before the CRC is checked, since the CRC and its position are themselves
    // found in an extended header.
    if (auto st = WalkExtensions(buf, firstExtension, buf.size(), firstExtensionSize, sizeFieldBytes, ext,
                                 offset, nullptr);
        !st)
        return st;
    if (auto st = CheckHeaderCrc(buf, ext, offset); !st) return st;
    // In these levels the base field holds Unix seconds, not a DOS time. A Unix time from an
    // extended header wins over it, and Apply puts a Windows time before both.
    ext.unixTime = ext.unixTime.value_or(Le32(buf.data() + 15));
    m.headerSize = buf.size();
    return {};
}

// The first two bytes give the size of the whole header, extended headers included. The least is
// 26: 24 bytes of fixed fields and the 2-byte size of the first extended header.
TLzhStatus ParseLevel2(const TByteSource& source, uint64_t offset, TLzhMember& m, TExtensions& ext) {
    uint8_t first[2];
    if (auto st = ReadExact(source, offset, first, 2, offset); !st) return st;
    const size_t total = Le16(first);
    if (total < 26) return Error(TLzhErrorCode::BadHeader, "header too short", offset);
    std::vector<uint8_t> buf(total);
    if (auto st = ReadExact(source, offset, buf.data(), total, offset); !st) return st;
    return ParseLevel2Or3Body(buf, 26, Le16(buf.data() + 24), 2, offset, m, ext);
}

// The size of the whole header is at offset 24 and the first extended header's size at 28, both 4
// bytes wide. The total is held between 32 bytes and the limit before a buffer of that size is
// allocated.
TLzhStatus ParseLevel3(const TByteSource& source, uint64_t offset, TLzhMember& m, TExtensions& ext) {
    uint8_t base[32];
    if (auto st = ReadExact(source, offset, base, sizeof base, offset); !st) return st;
    if (Le16(base) != 4) return Error(TLzhErrorCode::BadHeader, "level 3 word size is not 4", offset);
    const uint32_t total = Le32(base + 24);
    if (total < sizeof base || total > kMaxLevel3Header)
        return Error(TLzhErrorCode::BadHeader, "header size out of range", offset);
    std::vector<uint8_t> buf(total);
    if (auto st = ReadExact(source, offset, buf.data(), total, offset); !st) return st;
    return ParseLevel2Or3Body(buf, 32, Le32(buf.data() + 28), 4, offset, m, ext);
}

// Runs after the level parser, so values from extended headers replace base ones. The mode is
// handled before the last line, which needs isSymlink to tell a folder from a link.
void Apply(const TExtensions& ext, TLzhMember& m) {
    if (ext.dosAttributes) m.dosAttributes = *ext.dosAttributes;
    if (ext.packedSize) m.packedSize = *ext.packedSize;
    if (ext.originalSize) m.originalSize = *ext.originalSize;
    if (ext.unixMode) {
        m.hasUnixMode = true;
        m.unixMode = *ext.unixMode;
        m.isSymlink = (m.unixMode & kUnixTypeMask) == kUnixSymlink;
    }
    if (ext.owner) {
        m.hasUnixOwner = true;
        m.unixUid = ext.owner->first;
        m.unixGid = ext.owner->second;
    }
    // The first time that is known wins: Windows or DOS, then Unix. With none of them the member
    // keeps the unset time it started with.
    if (ext.modification.known)
        m.modificationTime = ext.modification;
    else if (ext.unixTime)
        m.modificationTime = TimeFromUnix(*ext.unixTime);
    m.creationTime = ext.creation;
    m.accessTime = ext.access;
    // Unix LHA stores a symlink as -lhd- with "name|target": it is no folder.
    m.isDirectory = m.method == "-lhd-" && !m.isSymlink;
}

}  // namespace

// A cheap test on bytes already in memory: the method's dashes and letters, the level, and a
// plausible size for that level. It checks neither checksum nor CRC, so a match still has to go
// through ParseHeader.
bool LooksLikeHeaderStart(const uint8_t* p, size_t available) {
    if (available < 22) return false;
    if (p[2] != '-' || p[6] != '-') return false;
    const bool lzhFamily = p[3] == 'l' && (p[4] == 'h' || p[4] == 'z');
    const bool pmarc = p[3] == 'p' && p[4] == 'm';
    if (!lzhFamily && !pmarc) return false;
    switch (p[20]) {
        case 0:
        case 1:
            return p[0] + 2u >= kLevel0MinHeader;
        case 2:
            return Le16(p) >= 26;
        case 3:
            return Le16(p) == 4;
        default:
            return false;
    }
}

TLzhStatus ParseHeader(const TByteSource& source, uint64_t offset, TLzhMember& m) {
    m = TLzhMember{};
    m.headerOffset = offset;
    uint8_t head[22];
    const int64_t n = source.ReadAt(offset, head, sizeof head);
    if (n < 0) return Error(TLzhErrorCode::Io, "read error", offset);
    if (n < int64_t(sizeof head))
        return Error(TLzhErrorCode::Truncated, "the file ends inside a header", offset);
    if (head[2] != '-' || head[6] != '-') return Error(TLzhErrorCode::NotLzh, "no LZH header", offset);

    TExtensions ext;
    if (head[20] > 1) ext.libarchiveTime = TimeFromUnix(Le32(head + 15));
    TLzhStatus st;
    switch (head[20]) {
        case 0:
            st = ParseLevel0(source, offset, m, ext);
            break;
        case 1:
            st = ParseLevel1(source, offset, m, ext);
            break;
        case 2:
            st = ParseLevel2(source, offset, m, ext);
            break;
        case 3:
            st = ParseLevel3(source, offset, m, ext);
            break;
        default:
            return Error(TLzhErrorCode::BadHeader, "unknown header level " + std::to_string(head[20]),
                         offset);
    }
    if (!st) return st;
    m.libarchiveTime = ext.libarchiveTime;
    m.timeField = Le32(head + 15);
    Apply(ext, m);
    AssignMemberName(ext.names, m);
    m.dataOffset = offset + m.headerSize;
    if (m.packedSize > source.Size() || m.dataOffset > source.Size() - m.packedSize)
        return Error(TLzhErrorCode::Truncated, "the member's data runs past the end of the file", offset);
    return {};
}

}  // namespace arc::lzh::detail
