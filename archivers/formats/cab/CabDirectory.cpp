/*
 * Parses a cabinet's header, folder table and file table straight from a file descriptor into a
 * TCabinet. ReadCabinet drives it: the header check comes first, then one TCursor serves the
 * reads, walking the optional reserve and neighbour names to the folders and jumping to the files.
 * Each file's name is decoded and its size added to its folder as it is read, and the packed sizes
 * are estimated last, once the folder starts are known. A failed read anywhere yields no cabinet
 * rather than a partial one.
 */
#include "CabDirectory.h"

#include <arckit/platform/CodePage.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace arc::cab {

namespace {

// Reads little-endian fields at absolute offsets through a small window of the file, so that a
// table of any claimed length costs no more memory than the window.
class TCursor {
public:
    TCursor(int fd, int64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

    bool Bytes(int64_t at, void* out, size_t n) {
        if (at < 0 || n > kWindow || at + int64_t(n) > fileSize_) return false;
        // Refills when the request is not wholly inside the window. The first call always lands
        // here, since the window starts out empty at -1.
        if (at < windowStart_ || at + int64_t(n) > windowStart_ + int64_t(window_.size())) {
            const size_t want = size_t(std::min<int64_t>(kWindow, fileSize_ - at));
            window_.resize(want);
            const ssize_t got = pread(fd_, window_.data(), want, at);
            if (got < ssize_t(n)) {
                // The refill has already overwritten the buffer while windowStart_ still names the
                // old place, so it is emptied to keep later reads from matching stale bytes.
                window_.clear();
                return false;
            }
            window_.resize(size_t(got));
            windowStart_ = at;
        }
        std::memcpy(out, window_.data() + (at - windowStart_), n);
        return true;
    }
    bool U8(int64_t at, uint8_t& v) { return Bytes(at, &v, 1); }
    bool U16(int64_t at, uint16_t& v) {
        unsigned char b[2];
        if (!Bytes(at, b, 2)) return false;
        v = uint16_t(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(int64_t at, uint32_t& v) {
        unsigned char b[4];
        if (!Bytes(at, b, 4)) return false;
        v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        return true;
    }
    // A NUL-terminated string of at most maxLength bytes; at is moved past its NUL.
    bool String(int64_t& at, size_t maxLength, std::string& out) {
        out.clear();
        // Runs maxLength + 1 times to leave room for the NUL: with 255, the NUL may be the 256th
        // byte. On failure at stays where it was.
        for (size_t i = 0; i <= maxLength; ++i) {
            uint8_t c = 0;
            if (!U8(at + int64_t(i), c)) return false;
            if (c == 0) {
                at += int64_t(i) + 1;
                return true;
            }
            out += char(c);
        }
        return false;
    }

private:
    static constexpr size_t kWindow = 64 * 1024;
    int fd_;
    int64_t fileSize_;
    int64_t windowStart_ = -1;
    std::vector<char> window_;
};

constexpr size_t kMaxName = 255;  // the format's limit: 256 bytes with the NUL

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

// The packed span of every folder: from its first data block to the next folder's (or the end of
// the cabinet), less the blocks' own headers. Cabinets store no packed size per file.
void EstimatePackedBytes(TCabinet& cab, int64_t cabinetEnd, uint32_t dataReserve) {
    std::vector<uint32_t> starts;
    for (const TFolder& f : cab.folders) starts.push_back(f.dataStart);
    std::sort(starts.begin(), starts.end());
    for (TFolder& f : cab.folders) {
        // upper_bound finds the next strictly greater start, so folders sharing a start get the
        // same span instead of an empty one. Folders need not be stored in data order.
        const auto next = std::upper_bound(starts.begin(), starts.end(), f.dataStart);
        const int64_t end = next == starts.end() ? cabinetEnd : int64_t(*next);
        const int64_t headers = int64_t(f.blockCount) * (8 + int64_t(dataReserve));
        // With starts 100 and 5000, two blocks and no data reserve, the first folder gets 5000 -
        // 100 - 16 = 4884 bytes.
        const int64_t span = end - int64_t(f.dataStart) - headers;
        f.packedBytes = span > 0 ? uint64_t(span) : 0;
    }
}

}  // namespace

bool CabinetHeaderAt(int fd, int64_t offset) {
    unsigned char h[26];
    if (pread(fd, h, sizeof h, offset) != ssize_t(sizeof h)) return false;
    const bool reservedZero = h[4] == 0 && h[5] == 0 && h[6] == 0 && h[7] == 0;
    return std::memcmp(h, "MSCF", 4) == 0 && reservedZero && h[24] == 3 && h[25] == 1;
}

std::string DecodeName(const std::string& raw, uint16_t attributes) {
    std::string name;
    // A flagged name that is not valid UTF-8 falls through to the CP932 conversion.
    if ((attributes & kAttrNameIsUtf) != 0 && arckit::IsValidUtf8(raw))
        name = raw;
    else if (IsAscii(raw))
        name = raw;
    else
        name = arckit::LegacyNameToUtf8(raw, "CP932");
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string MethodName(uint16_t typeCompress) {
    switch (TCompression(typeCompress & 0x000F)) {
        case TCompression::None:
            return "None";
        case TCompression::Mszip:
            return "MSZIP";
        case TCompression::Quantum:
            return "Quantum";
        case TCompression::Lzx:
            // The window bits sit in bits 8 to 12: 0x1503 has type 3 and 0x15, giving "LZX:21".
            return "LZX:" + std::to_string((typeCompress >> 8) & 0x1F);
    }
    return "?";
}

std::optional<TCabinet> ReadCabinet(int fd, int64_t offset, int64_t fileSize) {
    if (offset < 0 || offset >= fileSize || !CabinetHeaderAt(fd, offset)) return std::nullopt;
    TCursor in(fd, fileSize);
    TCabinet cab;
    uint32_t filesAt = 0;
    uint16_t folderCount = 0, fileCount = 0;
    if (!in.U32(offset + 8, cab.declaredSize) || !in.U32(offset + 16, filesAt) ||
        !in.U16(offset + 26, folderCount) || !in.U16(offset + 28, fileCount) ||
        !in.U16(offset + 30, cab.flags))
        return std::nullopt;
    int64_t at = offset + 36;
    uint16_t headerReserve = 0;
    uint8_t folderReserve = 0, dataReserve = 0;
    if ((cab.flags & kFlagReservePresent) != 0) {
        if (!in.U16(at, headerReserve) || !in.U8(at + 2, folderReserve) || !in.U8(at + 3, dataReserve))
            return std::nullopt;
        // Skips the four bytes of reserve sizes and the header's own reserve.
        at += 4 + headerReserve;
    }
    std::string ignored;
    // Each neighbouring cabinet brings two strings. They are read only to move at past them,
    // because the folder table follows directly.
    const int names = ((cab.flags & kFlagPrevCabinet) ? 2 : 0) + ((cab.flags & kFlagNextCabinet) ? 2 : 0);
    for (int i = 0; i < names; ++i)
        if (!in.String(at, kMaxName, ignored)) return std::nullopt;
    for (uint16_t i = 0; i < folderCount; ++i, at += 8 + folderReserve) {
        TFolder f;
        if (!in.U32(at, f.dataStart) || !in.U16(at + 4, f.blockCount) || !in.U16(at + 6, f.typeCompress))
            return std::nullopt;
        cab.folders.push_back(f);
    }
    at = offset + int64_t(filesAt);
    for (uint16_t i = 0; i < fileCount; ++i) {
        TFileEntry e;
        e.entryOffset = at - offset;
        if (!in.U32(at, e.size) || !in.U32(at + 4, e.folderOffset) || !in.U16(at + 8, e.folder) ||
            !in.U16(at + 10, e.dosDate) || !in.U16(at + 12, e.dosTime) || !in.U16(at + 14, e.attributes))
            return std::nullopt;
        at += 16;
        if (!in.String(at, kMaxName, e.rawName)) return std::nullopt;
        e.name = DecodeName(e.rawName, e.attributes);
        // A file whose index lies outside the folder table is still listed but adds to no folder's
        // total.
        if (e.folder < cab.folders.size()) cab.folders[e.folder].unpackedBytes += e.size;
        cab.files.push_back(std::move(e));
    }
    // Measured from the cabinet's start, like dataStart, and capped so that an overstated declared
    // size cannot stretch the last folder's span past the file.
    const int64_t cabinetEnd = std::min<int64_t>(int64_t(cab.declaredSize), fileSize - offset);
    EstimatePackedBytes(cab, cabinetEnd, dataReserve);
    return cab;
}

}  // namespace arc::cab
