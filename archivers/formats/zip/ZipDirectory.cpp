#include "ZipDirectory.h"

#include <arckit/platform/CodePage.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "LittleEndian.h"
#include "ZipSignatures.h"

namespace arc::zip {

namespace {

constexpr size_t kEntrySize = 46;
constexpr size_t kLocalSize = 30;
constexpr uint32_t kUnset32 = 0xFFFFFFFF;
constexpr uint16_t kUtf8Flag = 0x0800;

bool ReadAt(int fd, int64_t offset, void* buffer, size_t size) {
    if (offset < 0) return false;
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(fd, out, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += n;
        size -= size_t(n);
    }
    return true;
}

struct TEnd {
    int64_t position = -1;  // of the record that gives the directory's size and offset
    uint64_t entries = 0;
    uint64_t directorySize = 0;
    uint64_t directoryOffset = 0;  // as stored: relative to the archive's start
    bool zip64 = false;            // position is that of the Zip64 record
};

// The last end-of-central-directory record whose comment fits in the file.
int64_t FindEndRecord(int fd, int64_t fileSize) {
    if (fileSize < int64_t(kEndSize)) return -1;
    const int64_t from = std::max<int64_t>(0, fileSize - int64_t(kEndSize) - 0xFFFF);
    std::vector<unsigned char> tail(size_t(fileSize - from));
    if (!ReadAt(fd, from, tail.data(), tail.size())) return -1;
    for (size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
        if (Le32(&tail[i]) != kEndSignature) continue;
        if (i + kEndSize + Le16(&tail[i + 20]) <= tail.size()) return from + int64_t(i);
    }
    return -1;
}

// The Zip64 record in front of the locator: where the locator says, or right before the locator
// when a stub in front moved it.
std::optional<TEnd> ReadZip64End(int fd, int64_t locatorPosition) {
    unsigned char locator[kZip64LocatorSize];
    if (!ReadAt(fd, locatorPosition, locator, sizeof locator) || Le32(locator) != kZip64LocatorSignature)
        return std::nullopt;
    unsigned char record[kZip64EndSize];
    for (const int64_t at : {int64_t(Le64(locator + 8)), locatorPosition - int64_t(kZip64EndSize)}) {
        if (!ReadAt(fd, at, record, sizeof record) || Le32(record) != kZip64EndSignature) continue;
        return TEnd{at, Le64(record + 32), Le64(record + 40), Le64(record + 48), true};
    }
    return std::nullopt;
}

std::optional<TEnd> ReadEnd(int fd, int64_t fileSize) {
    const int64_t position = FindEndRecord(fd, fileSize);
    unsigned char record[kEndSize];
    if (position < 0 || !ReadAt(fd, position, record, sizeof record)) return std::nullopt;
    TEnd end{position, Le16(record + 10), Le32(record + 12), Le32(record + 16)};
    const bool zip64 =
        end.entries == 0xFFFF || end.directorySize == kUnset32 || end.directoryOffset == kUnset32;
    if (position >= int64_t(kZip64LocatorSize))
        if (auto wide = ReadZip64End(fd, position - int64_t(kZip64LocatorSize))) return wide;
    if (zip64) return std::nullopt;
    return end;
}

// The fields of a Zip64 extra block that stand in for those the fixed header marks unset.
void ApplyZip64(const unsigned char* data, size_t size, bool sizeUnset, bool packedUnset, bool offsetUnset,
                TDirectoryEntry& e, uint64_t& offset) {
    size_t at = 0;
    auto next = [&](uint64_t& field) {
        if (at + 8 > size) return;
        field = Le64(data + at);
        at += 8;
    };
    if (sizeUnset) next(e.size);
    if (packedUnset) next(e.packedSize);
    if (offsetUnset) next(offset);
}

// Calls visit(id, data, size) for every block of an extra field.
template <typename Visit>
void ForEachExtra(const unsigned char* data, size_t size, Visit visit) {
    for (size_t at = 0; at + 4 <= size;) {
        const uint16_t id = Le16(data + at);
        const size_t length = Le16(data + at + 2);
        if (at + 4 + length > size) return;
        visit(id, data + at + 4, length);
        at += 4 + length;
    }
}

// NTFS's FILETIME: 100 ns since 1601-01-01 UTC; 0 means not stored.
std::optional<TExtraTime> FromFileTime(uint64_t ticks) {
    constexpr uint64_t kTicksPerSecond = 10000000;
    constexpr int64_t kSecondsTo1970 = 11644473600;
    if (ticks == 0) return std::nullopt;
    return TExtraTime{int64_t(ticks / kTicksPerSecond) - kSecondsTo1970,
                      uint32_t(ticks % kTicksPerSecond) * 100};
}

// The NTFS extra block (0x000a): four reserved bytes, then attribute tags; tag 1 holds the
// modification, access and creation times.
void ReadNtfsTimes(const unsigned char* data, size_t size, TExtraTimes& times) {
    for (size_t at = 4; at + 4 <= size;) {
        const uint16_t tag = Le16(data + at);
        const size_t length = Le16(data + at + 2);
        if (at + 4 + length > size) return;
        if (tag == 1 && length >= 24) {
            times.write = FromFileTime(Le64(data + at + 4));
            times.access = FromFileTime(Le64(data + at + 12));
            times.creation = FromFileTime(Le64(data + at + 20));
            return;
        }
        at += 4 + length;
    }
}

// Info-ZIP's extended timestamp (0x5455): a flags byte, then the 32-bit times it flags in the
// order modification, access, creation, as far as the block holds them (the directory's copy
// keeps only the first).
void ReadExtendedTimestamp(const unsigned char* data, size_t size, TExtraTimes& times) {
    if (size < 1) return;
    const uint8_t flags = data[0];
    size_t at = 1;
    auto next = [&](uint8_t bit, std::optional<TExtraTime>& time) {
        if ((flags & bit) == 0 || at + 4 > size) return;
        time = TExtraTime{int32_t(Le32(data + at)), 0};
        at += 4;
    };
    next(1, times.write);
    next(2, times.access);
    next(4, times.creation);
}

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

uint32_t Crc32(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// Info-ZIP's Unicode path (0x7075), with the CRC-32 of the stored name it was written for.
std::optional<TUnicodePath> ReadUnicodePath(const unsigned char* extra, size_t extraLength) {
    std::optional<TUnicodePath> path;
    ForEachExtra(extra, extraLength, [&](uint16_t id, const unsigned char* d, size_t n) {
        if (id != 0x7075 || n < 5 || d[0] != 1) return;
        std::string name(reinterpret_cast<const char*>(d + 5), n - 5);
        if (arckit::IsValidUtf8(name)) path = TUnicodePath{std::move(name), Le32(d + 1)};
    });
    return path;
}

// Hosts whose file systems know "\" only as the folder delimiter.
bool WindowsHost(uint8_t host) { return host == 0 || host == 6 || host == 10 || host == 11 || host == 14; }

// Archives made on Unix or macOS: names in the maker's locale, which is UTF-8 nowadays.
bool UnixHost(uint8_t host) { return host == 3 || host == 19; }

std::string WithSlashes(std::string name, uint8_t host) {
    if (WindowsHost(host)) std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// A stored name in UTF-8, as a header with these flags and Unicode path means it. The Unicode path
// counts only while it belongs to the stored name (its CRC is that name's): a tool that renamed
// the member without knowing the field left it stale.
std::string DecodeName(const std::string& raw, uint16_t flags, const std::optional<TUnicodePath>& unicodePath,
                       uint8_t host) {
    std::string name;
    if ((flags & kUtf8Flag) != 0 && arckit::IsValidUtf8(raw))
        name = raw;
    else if (unicodePath && unicodePath->crc == Crc32(raw))
        name = unicodePath->name;
    else if (IsAscii(raw))
        name = raw;
    else if (UnixHost(host))  // the maker's locale, UTF-8 nowadays; other bytes stay as they were on disk
        name = raw;
    else  // without the flag, Japanese archives hold their names in the Windows code page
        name = arckit::LegacyNameToUtf8(raw, "CP932");
    // Only after decoding: in CP932 the byte of "\" is also the second byte of many characters.
    if (WindowsHost(host)) std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Every way a header's name may be meant: as stored, as decoded, and its Unicode path whatever
// that path's CRC says.
std::vector<std::string> Spellings(const std::string& raw, uint16_t flags,
                                   const std::optional<TUnicodePath>& unicodePath, uint8_t host) {
    std::vector<std::string> spellings{raw, DecodeName(raw, flags, unicodePath, host)};
    if (unicodePath) spellings.push_back(WithSlashes(unicodePath->name, host));
    return spellings;
}

// The bytes of the entry at p (whole: the cursor made sure of it).
size_t EntryLength(const unsigned char* p) { return kEntrySize + Le16(p + 28) + Le16(p + 30) + Le16(p + 32); }

// One central directory entry at p, its EntryLength bytes there.
void ParseEntry(const unsigned char* p, int64_t correction, TDirectoryEntry& e) {
    const size_t nameLength = Le16(p + 28), extraLength = Le16(p + 30);
    e.host = uint8_t(Le16(p + 4) >> 8);
    e.flags = Le16(p + 8);
    e.method = Le16(p + 10);
    e.dosTime = Le32(p + 12);
    e.crc = Le32(p + 16);
    e.packedSize = Le32(p + 20);
    e.size = Le32(p + 24);
    e.externalAttributes = Le32(p + 38);
    uint64_t offset = Le32(p + 42);
    e.rawName.assign(reinterpret_cast<const char*>(p + kEntrySize), nameLength);
    const unsigned char* extra = p + kEntrySize + nameLength;
    TExtraTimes ntfs, extended;
    ForEachExtra(extra, extraLength, [&](uint16_t id, const unsigned char* d, size_t n) {
        if (id == 0x0001)
            ApplyZip64(d, n, Le32(p + 24) == kUnset32, Le32(p + 20) == kUnset32, Le32(p + 42) == kUnset32, e,
                       offset);
        else if (id == 0x000a)
            ReadNtfsTimes(d, n, ntfs);
        else if (id == 0x5455) {
            ReadExtendedTimestamp(d, n, extended);
            // The local header's copy also holds the access time the directory's leaves out.
            if (n >= 1 && (d[0] & 2) != 0) e.localTimes = true;
        } else if (id == 0x5855) {
            e.localTimes = true;  // Info-ZIP's old Unix field: its times are read from the local header
        }
    });
    // NTFS's times are the finer ones; 7-Zip reads them first too.
    e.times = ntfs.write ? ntfs : extended;
    e.unicodePath = ReadUnicodePath(extra, extraLength);
    e.name = DecodeName(e.rawName, e.flags, e.unicodePath, e.host);
    e.localHeader = int64_t(offset) + correction;
}

// What the first pass over a directory needs of an entry: where its local header is (as stored),
// and whether it is a symlink whose target only libarchive's decoders read.
struct TSkimmed {
    uint64_t offset = 0;
    bool plainLink = true;
};

TSkimmed SkimEntry(const unsigned char* p) {
    TSkimmed s{Le32(p + 42)};
    const size_t nameLength = Le16(p + 28), extraLength = Le16(p + 30);
    if (s.offset == kUnset32) {
        TDirectoryEntry unused;
        ForEachExtra(p + kEntrySize + nameLength, extraLength,
                     [&](uint16_t id, const unsigned char* d, size_t n) {
                         if (id == 0x0001)
                             ApplyZip64(d, n, Le32(p + 24) == kUnset32, Le32(p + 20) == kUnset32, true,
                                        unused, s.offset);
                     });
    }
    const uint8_t host = uint8_t(Le16(p + 4) >> 8);
    const bool link = host == 3 && ((Le32(p + 38) >> 16) & 0170000) == 0120000;
    const uint16_t method = Le16(p + 10);
    s.plainLink = !link || ((Le16(p + 8) & 0x0001) == 0 && (method == 0 || method == 8));
    return s;
}

}  // namespace

namespace {

// The first pass over the directory that lies from start to end in the file: whether its bytes are
// the entries the end record counts, and in which order their local headers lie. Keeps no entry.
std::optional<TDirectoryPlace> SkimDirectory(int fd, const TEnd& end, int64_t start, int64_t directoryEnd) {
    TDirectoryPlace place;
    place.archiveStart = start - int64_t(end.directoryOffset);
    place.directoryStart = start;
    place.directoryEnd = directoryEnd;
    TDirectoryCursor cursor(fd, place);
    uint64_t count = 0;
    int64_t previous = -1;
    while (const unsigned char* p = cursor.NextBytes()) {
        const TSkimmed skimmed = SkimEntry(p);
        const int64_t local = int64_t(skimmed.offset) + place.archiveStart;
        if (local <= previous) place.inOrder = false;
        if (!skimmed.plainLink) place.plainLinks = false;
        previous = local;
        ++count;
    }
    if (cursor.Failed()) return std::nullopt;
    if (count != end.entries && end.entries != 0xFFFF) return std::nullopt;
    place.entries = count;
    return place;
}

}  // namespace

std::optional<TDirectoryPlace> LocateDirectory(int fd, int64_t fileSize) {
    const auto end = ReadEnd(fd, fileSize);
    if (!end) return std::nullopt;
    // Where the directory really is: right before the end records. A stub put in front without
    // adjusting the offsets shifts them all by the same amount.
    // A size that claims more than the bytes in front of the end records is damage.
    if (end->directorySize > uint64_t(end->position)) return std::nullopt;
    std::optional<TDirectoryPlace> place =
        SkimDirectory(fd, *end, end->position - int64_t(end->directorySize), end->position);
    // A size field a few bytes off (as some writers leave it) while the offset, counted from the
    // start of the file, finds the directory: it runs from there to the end records, as unzip and
    // 7-Zip read it.
    if (!place && end->directoryOffset < uint64_t(end->position)) {
        place = SkimDirectory(fd, *end, int64_t(end->directoryOffset), end->position);
        if (place)
            place->sizeFieldError = int64_t(end->directorySize) - (end->position - place->directoryStart);
    }
    return place;
}

TDirectoryCursor::TDirectoryCursor(int fd, const TDirectoryPlace& place)
    : fd_(fd), position_(place.directoryStart), end_(place.directoryEnd), correction_(place.archiveStart) {}

bool TDirectoryCursor::Have(size_t size) {
    if (at_ + size <= filled_) return true;
    // Room for the largest entry (three 16-bit lengths beside the fixed part) and many small ones.
    constexpr size_t kBufferSize = 256 * 1024;
    if (bytes_.size() < kBufferSize) bytes_.resize(kBufferSize);
    std::memmove(bytes_.data(), bytes_.data() + at_, filled_ - at_);
    filled_ -= at_;
    at_ = 0;
    const int64_t wanted =
        std::min<int64_t>(int64_t(bytes_.size() - filled_), end_ - (position_ + int64_t(filled_)));
    if (wanted > 0) {
        if (!ReadAt(fd_, position_ + int64_t(filled_), bytes_.data() + filled_, size_t(wanted))) return false;
        filled_ += size_t(wanted);
    }
    return size <= filled_;
}

const unsigned char* TDirectoryCursor::NextBytes() {
    if (failed_ || position_ >= end_) return nullptr;
    if (!Have(kEntrySize) || Le32(&bytes_[at_]) != kEntrySignature) {
        failed_ = true;
        return nullptr;
    }
    const size_t length = EntryLength(&bytes_[at_]);
    if (position_ + int64_t(length) > end_ || !Have(length)) {
        failed_ = true;
        return nullptr;
    }
    const unsigned char* p = &bytes_[at_];
    at_ += length;
    position_ += int64_t(length);
    return p;
}

bool TDirectoryCursor::Next(TDirectoryEntry& entry) {
    const unsigned char* p = NextBytes();
    if (!p) return false;
    entry = TDirectoryEntry{};
    ParseEntry(p, correction_, entry);
    return true;
}

std::optional<TDirectory> ReadDirectory(int fd, int64_t fileSize) {
    const auto place = LocateDirectory(fd, fileSize);
    if (!place) return std::nullopt;
    TDirectory directory;
    directory.archiveStart = place->archiveStart;
    directory.directoryStart = place->directoryStart;
    directory.sizeFieldError = place->sizeFieldError;
    // Room for the entries counted (as far as the directory's bytes can hold them, and never more
    // than a harmless reservation).
    constexpr uint64_t kMostReserved = 1 << 20;
    directory.entries.reserve(size_t(std::min<uint64_t>(place->entries, kMostReserved)));
    TDirectoryCursor cursor(fd, *place);
    for (TDirectoryEntry e; cursor.Next(e);) directory.entries.push_back(std::move(e));
    if (cursor.Failed() || directory.entries.size() != place->entries) return std::nullopt;
    // libarchive reads the members in the order of their local headers (most writers' order already).
    const auto byLocalHeader = [](const TDirectoryEntry& a, const TDirectoryEntry& b) {
        return a.localHeader < b.localHeader;
    };
    if (!place->inOrder && !std::is_sorted(directory.entries.begin(), directory.entries.end(), byLocalHeader))
        std::stable_sort(directory.entries.begin(), directory.entries.end(), byLocalHeader);
    return directory;
}

int64_t RecordedArchiveStart(int fd, int64_t fileSize) {
    const auto end = ReadEnd(fd, fileSize);
    if (!end || end->directorySize == 0 || end->directorySize > uint64_t(end->position)) return 0;
    const int64_t directoryStart = end->position - int64_t(end->directorySize);
    if (end->directoryOffset >= uint64_t(directoryStart)) return 0;
    unsigned char signature[4];
    if (!ReadAt(fd, directoryStart, signature, sizeof signature) || Le32(signature) != kEntrySignature)
        return 0;
    return directoryStart - int64_t(end->directoryOffset);
}

std::optional<TSizeField> CorrectedDirectorySize(int fd, int64_t fileSize) {
    const auto end = ReadEnd(fd, fileSize);
    if (!end) return std::nullopt;
    // The usual case costs one read: an entry (or the end of an empty directory) where the size says.
    unsigned char signature[4];
    if (end->directorySize <= uint64_t(end->position) &&
        ReadAt(fd, end->position - int64_t(end->directorySize), signature, sizeof signature) &&
        (Le32(signature) == kEntrySignature || end->directorySize == 0))
        return std::nullopt;
    const auto directory = ReadDirectory(fd, fileSize);
    if (!directory || directory->sizeFieldError == 0) return std::nullopt;
    const uint64_t size = uint64_t(end->position - directory->directoryStart);
    TSizeField field{end->position + (end->zip64 ? 40 : 12), std::string(end->zip64 ? 8 : 4, '\0')};
    for (size_t i = 0; i < field.bytes.size(); ++i) field.bytes[i] = char((size >> (8 * i)) & 0xFF);
    return field;
}

bool TReadWindow::Read(int64_t offset, void* buffer, size_t size) {
    constexpr size_t kWindowSize = 64 * 1024;
    if (offset < 0) return false;
    if (size == 0) return true;  // an empty name or extra field: nothing to copy
    const bool inside = offset >= start_ && uint64_t(offset - start_) + size <= bytes_.size();
    if (!inside) {
        bytes_.resize(std::max(size, kWindowSize));
        size_t filled = 0;
        while (filled < bytes_.size()) {
            const ssize_t n =
                pread(fd_, bytes_.data() + filled, bytes_.size() - filled, offset + int64_t(filled));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filled += size_t(n);
        }
        bytes_.resize(filled);
        start_ = offset;
        if (filled < size) return false;
    }
    std::memcpy(buffer, bytes_.data() + (offset - start_), size);
    return true;
}

bool LocalHeaderAgrees(TReadWindow& file, const TDirectoryEntry& entry) {
    unsigned char header[kLocalSize];
    if (!file.Read(entry.localHeader, header, sizeof header) || Le32(header) != kLocalSignature) return false;
    const size_t nameLength = Le16(header + 26), extraLength = Le16(header + 28);
    std::vector<unsigned char> rest(nameLength + extraLength);
    if (!file.Read(entry.localHeader + int64_t(kLocalSize), rest.data(), rest.size())) return false;
    // Writers put a placeholder in one header's name field beside the Unicode path, and leave that
    // path's CRC for the other header's name: one member, as long as some spelling of one header's
    // name is a spelling of the other's. The name itself is the directory's, as unzip and 7-Zip read it.
    const std::string localName(rest.begin(), rest.begin() + nameLength);
    if (localName != entry.rawName) {
        const auto local = Spellings(localName, Le16(header + 6),
                                     ReadUnicodePath(rest.data() + nameLength, extraLength), entry.host);
        const auto central = Spellings(entry.rawName, entry.flags, entry.unicodePath, entry.host);
        const bool shared = std::any_of(local.begin(), local.end(), [&](const std::string& name) {
            return std::find(central.begin(), central.end(), name) != central.end();
        });
        if (!shared) return false;
    }
    // With a data descriptor the local header may hold zeros; the directory then has the sizes.
    if ((Le16(header + 6) & 0x0008) != 0) return true;
    TDirectoryEntry local;
    local.packedSize = Le32(header + 18);
    local.size = Le32(header + 22);
    uint64_t unusedOffset = 0;
    ForEachExtra(rest.data() + nameLength, extraLength, [&](uint16_t id, const unsigned char* d, size_t n) {
        if (id == 0x0001)
            ApplyZip64(d, n, Le32(header + 22) == kUnset32, Le32(header + 18) == kUnset32, false, local,
                       unusedOffset);
    });
    return Le32(header + 14) == entry.crc && local.size == entry.size && local.packedSize == entry.packedSize;
}

int64_t LocalDataEnd(TReadWindow& file, const TDirectoryEntry& entry) {
    unsigned char header[kLocalSize];
    if (!file.Read(entry.localHeader, header, sizeof header)) return -1;
    const uint64_t dataStart =
        uint64_t(entry.localHeader) + kLocalSize + Le16(header + 26) + Le16(header + 28);
    // A hostile packed size reaches past anything in the file.
    if (entry.packedSize > uint64_t(INT64_MAX) - dataStart) return INT64_MAX;
    return int64_t(dataStart + entry.packedSize);
}

bool ReadLocalTimes(TReadWindow& file, const TDirectoryEntry& entry, TLocalTimes& times) {
    unsigned char header[kLocalSize];
    if (!file.Read(entry.localHeader, header, sizeof header) || Le32(header) != kLocalSignature) return false;
    const size_t nameLength = Le16(header + 26), extraLength = Le16(header + 28);
    std::vector<unsigned char> extra(extraLength);
    if (!file.Read(entry.localHeader + int64_t(kLocalSize + nameLength), extra.data(), extra.size()))
        return false;
    times = TLocalTimes{};
    times.dosTime = Le32(header + 10);
    // As libarchive reads them: unsigned 32-bit seconds, later fields over earlier ones.
    ForEachExtra(extra.data(), extra.size(), [&](uint16_t id, const unsigned char* d, size_t n) {
        if (id == 0x5455 && n >= 1) {
            size_t at = 1;
            if ((d[0] & 1) != 0) {
                if (at + 4 > n) return;
                times.write = Le32(d + at);
                at += 4;
            }
            if ((d[0] & 2) != 0 && at + 4 <= n) times.access = Le32(d + at);
        } else if (id == 0x5855 && n >= 8) {
            times.access = Le32(d);
            times.write = Le32(d + 4);
        }
    });
    return true;
}

std::optional<std::string> ReadLinkTarget(TReadWindow& file, const TDirectoryEntry& entry) {
    // libarchive refuses a longer one as damage; a path is shorter than that anyway.
    constexpr uint64_t kMostLink = 64 * 1024;
    unsigned char header[kLocalSize];
    if (entry.packedSize > kMostLink || !file.Read(entry.localHeader, header, sizeof header) ||
        Le32(header) != kLocalSignature)
        return std::nullopt;
    const int64_t dataStart = entry.localHeader + int64_t(kLocalSize) + Le16(header + 26) + Le16(header + 28);
    std::string packed(size_t(entry.packedSize), '\0');
    if (!file.Read(dataStart, packed.data(), packed.size())) return std::nullopt;
    if (entry.method == 0) return packed;
    if (entry.method != 8) return std::nullopt;
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    std::string target(kMostLink, '\0');
    z.next_in = reinterpret_cast<Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(target.data());
    z.avail_out = uInt(target.size());
    const int r = inflate(&z, Z_FINISH);
    target.resize(z.total_out);
    inflateEnd(&z);
    if (r != Z_STREAM_END) return std::nullopt;
    return target;
}

std::string MethodName(const TDirectoryEntry& entry) {
    switch (entry.method) {
        case 0:
            return "Stored";
        case 1:
            return "Shrunk";
        case 2:
        case 3:
        case 4:
        case 5:
            return "Reduce" + std::to_string(entry.method - 1);
        case 6:
            return "Implode";
        case 8: {
            // Bits 1 and 2 of the flags: the level the deflater was asked for.
            static const char* const levels[] = {"Defl:N", "Defl:X", "Defl:F", "Defl:S"};
            return levels[(entry.flags >> 1) & 3];
        }
        case 9:
            return "Def64";
        case 12:
            return "BZip2";
        case 14:
            return "LZMA";
        case 93:
            return "Zstd";
        case 95:
            return "XZ";
        case 98:
            return "PPMd";
        case 99:
            return "AES";
        default:
            return "Unk:" + std::to_string(entry.method);
    }
}

bool LibarchiveDecodes(uint16_t method) {
    // AES (99) hides the real method; such members are encrypted and refused before decoding.
    return method == 0 || method == 8 || method == 12 || method == 14 || method == 93 || method == 95 ||
           method == 98 || method == 99;
}

}  // namespace arc::zip
