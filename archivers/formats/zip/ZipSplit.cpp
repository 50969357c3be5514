#include "ZipSplit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace arc::zip {

namespace {

constexpr size_t kMaxPieces = 10000;
constexpr uint32_t kEndRecordSize = 22;
constexpr int64_t kEndSearch = kEndRecordSize + 0xFFFF;  // the record and the longest comment

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(uint8_t(c)); });
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), s.end() - tail.size(),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

std::string Numbered(const std::string& prefix, size_t n, size_t width) {
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return prefix + digits;
}

uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }
void Put16(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(unsigned char* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// Where the end record of the file's last bytes starts, -1 when there is none.
int64_t FindEndRecord(int fd, int64_t size, std::vector<unsigned char>& tail) {
    const int64_t from = std::max<int64_t>(0, size - kEndSearch);
    tail.assign(size_t(size - from), 0);
    if (pread(fd, tail.data(), tail.size(), from) != ssize_t(tail.size())) return -1;
    for (int64_t at = int64_t(tail.size()) - kEndRecordSize; at >= 0; --at)
        if (std::memcmp(&tail[size_t(at)], "PK\x05\x06", 4) == 0 &&
            size_t(at) + kEndRecordSize + Le16(&tail[size_t(at) + 20]) == tail.size())
            return from + at;
    return -1;
}

// The disk number the end record of the file at path gives itself, -1 without one.
int64_t EndRecordDisk(const std::string& path) {
    TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!file.Valid() || fstat(file.Get(), &st) != 0) return -1;
    std::vector<unsigned char> tail;
    const int64_t at = FindEndRecord(file.Get(), st.st_size, tail);
    if (at < 0) return -1;
    return Le16(&tail[size_t(at - (st.st_size - int64_t(tail.size()))) + 4]);
}

// 7-Zip's "name.zip.001", "name.zip.002", ...: pieces numbered from 1, all but the last of one size.
TSplitSet ByteCutSet(const std::string& path, size_t dot) {
    TSplitSet set;
    const std::string prefix = path.substr(0, dot + 1);
    const size_t width = path.size() - dot - 1;
    const size_t opened = std::stoul(path.substr(dot + 1));
    for (size_t n = 1; n < kMaxPieces; ++n) {
        const std::string piece = Numbered(prefix, n, width);
        if (!IsRegularFile(piece)) {
            // A gap before the piece opened, or before one that follows, is a missing piece.
            if (n <= opened || IsRegularFile(Numbered(prefix, n + 1, width))) set.missing = FileName(piece);
            break;
        }
        set.pieces.push_back(piece);
    }
    return set;
}

// Info-ZIP's "name.z01", ..., "name.zip": the last piece's end record counts the pieces before it.
TSplitSet SpannedSet(const std::string& path, size_t dot) {
    TSplitSet set;
    set.spanned = true;
    const bool upper = path[dot + 1] == 'Z';
    const std::string prefix = path.substr(0, dot + 1) + (upper ? "Z" : "z");
    const std::string last = path.substr(0, dot + 1) + (upper ? "ZIP" : "zip");
    int64_t disk = IsRegularFile(last) ? EndRecordDisk(last) : -1;
    if (disk == 0) return {};  // an archive on its own, whatever pieces lie beside it
    // Without a readable count (a damaged or missing last piece, or Zip64's), the pieces found
    // make the set, and a ".zip" without a first piece beside it is no set at all.
    if (disk == 0xFFFF) disk = -1;
    if (disk < 0 && !IsRegularFile(Numbered(prefix, 1, 2))) {
        if (EndsWithNoCase(path, ".zip")) return {};
    }
    const size_t before = disk > 0 ? size_t(disk) : kMaxPieces;
    for (size_t n = 1; n <= before && n < kMaxPieces; ++n) {
        const std::string piece = Numbered(prefix, n, 2);
        if (!IsRegularFile(piece)) {
            if (disk > 0 || n == 1) set.missing = FileName(piece);
            break;
        }
        set.pieces.push_back(piece);
    }
    if (set.missing.empty() && !IsRegularFile(last)) set.missing = FileName(last);
    if (set.missing.empty()) set.pieces.push_back(last);
    return set;
}

bool CopyAll(int from, int64_t skip, int to, int64_t size) {
    std::vector<char> buffer(1 << 20);
    for (int64_t at = skip; at < size;) {
        const ssize_t n =
            pread(from, buffer.data(), size_t(std::min<int64_t>(int64_t(buffer.size()), size - at)), at);
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, size_t(n - done));
            if (w <= 0) return false;
            done += w;
        }
        at += n;
    }
    return true;
}

// The directory of a "zip -s" set made to count from the start of the joined file: each entry's
// local header offset moved by the start of its piece, every disk number 0.
std::string Rebase(int fd, int64_t size, const std::vector<int64_t>& pieceStarts,
                   const std::string& lastName) {
    std::vector<unsigned char> tail;
    const int64_t end = FindEndRecord(fd, size, tail);
    if (end < 0) return "the last piece " + lastName + " is cut short: the archive's end record is missing";
    unsigned char* record = &tail[size_t(end - (size - int64_t(tail.size())))];
    const uint32_t cdDisk = Le16(record + 6), total = Le16(record + 10);
    const uint32_t cdSize = Le32(record + 12), cdOffset = Le32(record + 16);
    if (Le16(record + 4) == 0xFFFF || cdDisk == 0xFFFF || total == 0xFFFF || cdSize == 0xFFFFFFFF ||
        cdOffset == 0xFFFFFFFF)
        return "split archives with Zip64 records are not read";
    if (cdDisk >= pieceStarts.size()) return "the archive's end record names a piece the set does not have";
    const int64_t cdStart = pieceStarts[cdDisk] + cdOffset;
    if (cdStart < 0 || cdStart + cdSize > end) return "the archive's central directory lies outside the set";
    std::vector<unsigned char> cd(cdSize);
    if (pread(fd, cd.data(), cd.size(), cdStart) != ssize_t(cd.size())) return "the set cannot be read";
    for (size_t at = 0; at + 46 <= cd.size();) {
        unsigned char* e = &cd[at];
        if (std::memcmp(e, "PK\x01\x02", 4) != 0) break;  // what follows is the directory reader's to judge
        const uint32_t disk = Le16(e + 34), offset = Le32(e + 42);
        if (disk == 0xFFFF || offset == 0xFFFFFFFF) return "split archives with Zip64 records are not read";
        if (disk >= pieceStarts.size()) return "a member is on a piece the set does not have";
        const int64_t moved = pieceStarts[disk] + offset;
        if (moved < 0 || moved > int64_t(UINT32_MAX)) return "split archives with Zip64 records are not read";
        Put16(e + 34, 0);
        Put32(e + 42, uint32_t(moved));
        at += 46 + Le16(e + 28) + Le16(e + 30) + Le16(e + 32);
    }
    Put16(record + 4, 0);
    Put16(record + 6, 0);
    Put16(record + 8, total);
    Put32(record + 16, uint32_t(cdStart));
    if (pwrite(fd, cd.data(), cd.size(), cdStart) != ssize_t(cd.size()) ||
        pwrite(fd, record, kEndRecordSize, end) != ssize_t(kEndRecordSize))
        return "the set cannot be joined in memory";
    return {};
}

}  // namespace

TSplitSet FindSplitSet(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    const std::string_view ext = std::string_view(path).substr(dot + 1);
    if (AllDigits(ext) && EndsWithNoCase(std::string_view(path).substr(0, dot), ".zip"))
        return ByteCutSet(path, dot);
    const bool numbered = ext.size() >= 3 && (ext[0] == 'z' || ext[0] == 'Z') && AllDigits(ext.substr(1));
    if (numbered || EndsWithNoCase(ext, "zip")) return SpannedSet(path, dot);
    return {};
}

TJoinedSet JoinSplitSet(const TSplitSet& set) {
    TJoinedSet joined;
    if (!set.missing.empty()) {
        joined.error = "the piece " + set.missing + " of the split archive is missing";
        return joined;
    }
    TFileHandle out(memfd_create("arckit-zip-set", MFD_CLOEXEC));
    if (!out.Valid()) {
        joined.error = std::string("the split archive cannot be joined in memory: ") + std::strerror(errno);
        return joined;
    }
    std::vector<int64_t> pieceStarts;
    int64_t written = 0, firstSize = -1;
    for (size_t i = 0; i < set.pieces.size(); ++i) {
        const std::string& piece = set.pieces[i];
        TFileHandle in(::open(piece.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (!in.Valid() || fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            joined.error = "the piece " + FileName(piece) + " of the split archive cannot be opened";
            return joined;
        }
        if (firstSize < 0) firstSize = st.st_size;
        // 7-Zip cuts every piece but the last to one size: a shorter one lost its end.
        if (!set.spanned && i + 1 < set.pieces.size() && st.st_size != firstSize) {
            joined.error = "the piece " + FileName(piece) + " of the split archive is cut short";
            return joined;
        }
        // The first piece of a "zip -s" set starts with the split signature, which no header counts.
        unsigned char magic[4] = {};
        const bool marked = set.spanned && i == 0 && pread(in.Get(), magic, 4, 0) == 4 &&
                            (std::memcmp(magic, "PK\x07\x08", 4) == 0 || std::memcmp(magic, "PK00", 4) == 0);
        const int64_t skip = marked ? 4 : 0;
        pieceStarts.push_back(written - skip);
        if (!CopyAll(in.Get(), skip, out.Get(), st.st_size)) {
            joined.error = "the piece " + FileName(piece) + " of the split archive cannot be read";
            return joined;
        }
        written += st.st_size - skip;
    }
    if (set.spanned) {
        joined.error = Rebase(out.Get(), written, pieceStarts, FileName(set.pieces.back()));
    } else {
        std::vector<unsigned char> tail;
        if (FindEndRecord(out.Get(), written, tail) < 0)
            joined.error = "the last piece " + FileName(set.pieces.back()) +
                           " of the split archive is cut short, or pieces after it are missing";
    }
    if (joined.error.empty()) joined.file = std::move(out);
    return joined;
}

}  // namespace arc::zip
