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

#include "LittleEndian.h"

namespace arc::zip {

namespace {

constexpr size_t kMaxPieces = 10000;
constexpr uint32_t kEndRecordSize = 22;
constexpr int64_t kEndSearch = kEndRecordSize + 0xFFFF;  // the record and the longest comment

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), s.end() - tail.size(),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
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
    // With the count, every piece before the last is in the set, there or not: the join makes
    // gaps of the missing ones. Without it, the set ends at the first one missing.
    const size_t before = disk > 0 ? size_t(disk) : kMaxPieces;
    for (size_t n = 1; n <= before && n < kMaxPieces; ++n) {
        const std::string piece = Numbered(prefix, n, 2);
        if (disk < 0 && !IsRegularFile(piece)) {
            if (n == 1) set.missing = FileNameOf(piece);
            break;
        }
        set.pieces.push_back(piece);
    }
    if (set.missing.empty() && !IsRegularFile(last)) set.missing = FileNameOf(last);
    if (set.missing.empty()) set.pieces.push_back(last);
    return set;
}

const TVolumeGap* GapOver(const std::vector<TVolumeGap>& gaps, int64_t begin, int64_t end) {
    for (const TVolumeGap& gap : gaps)
        if (begin < gap.end && gap.begin < end) return &gap;
    return nullptr;
}

// The local header of every directory entry (counting from the joined start) that lay in a gap,
// written again from the entry, so that the members around it still read. Its data stays zeros.
bool RestoreLostHeaders(int fd, int64_t size, const std::vector<unsigned char>& cd,
                        const std::vector<TVolumeGap>& gaps) {
    for (size_t at = 0; at + 46 <= cd.size();) {
        const unsigned char* e = &cd[at];
        if (std::memcmp(e, "PK\x01\x02", 4) != 0) break;
        const uint32_t nameLength = Le16(e + 28);
        const size_t next = at + 46 + nameLength + Le16(e + 30) + Le16(e + 32);
        if (next > cd.size()) break;
        const int64_t offset = Le32(e + 42);
        const int64_t headerEnd = offset + 30 + nameLength;
        // Zip64 sizes would need their extra field; such a member fails as damaged instead.
        const bool zip64 = Le32(e + 20) == 0xFFFFFFFF || Le32(e + 24) == 0xFFFFFFFF;
        const TVolumeGap* gap = GapOver(gaps, offset, headerEnd);
        // Only a header that fits in its gap: past it stand the bytes of the next piece.
        if (!zip64 && headerEnd <= size && gap && offset >= gap->begin && headerEnd <= gap->end) {
            std::vector<unsigned char> header(30 + nameLength);
            std::memcpy(header.data(), "PK\x03\x04", 4);
            std::memcpy(&header[4], e + 6, 22);  // version needed ... uncompressed size
            PutLe16(&header[26], nameLength);
            PutLe16(&header[28], 0);
            std::memcpy(&header[30], e + 46, nameLength);
            if (pwrite(fd, header.data(), header.size(), offset) != ssize_t(header.size())) return false;
        }
        at = next;
    }
    return true;
}

// zip -s pieces differ in size (headers are never split), so a cut one shows only where a member
// runs over its end into bytes that are not its own: its data then ends past the next header. The
// piece whose end it crosses, shorter than the longest, is named for it.
void FindCutPieces(int fd, const std::vector<unsigned char>& cd, int64_t cdStart,
                   const std::vector<TPlacedPiece>& pieces, std::vector<TVolumeGap>& gaps) {
    int64_t longest = 0;
    for (const TPlacedPiece& piece : pieces) longest = std::max(longest, piece.size);
    std::vector<std::pair<int64_t, uint64_t>> members;  // local header, packed size
    for (size_t at = 0; at + 46 <= cd.size();) {
        const unsigned char* e = &cd[at];
        if (std::memcmp(e, "PK\x01\x02", 4) != 0) break;
        members.emplace_back(Le32(e + 42), Le32(e + 20));
        at += 46 + Le16(e + 28) + Le16(e + 30) + Le16(e + 32);
    }
    std::sort(members.begin(), members.end());
    for (size_t i = 0; i < members.size(); ++i) {
        const int64_t start = members[i].first;
        const int64_t next = i + 1 < members.size() ? members[i + 1].first : cdStart;
        unsigned char header[30];
        if (pread(fd, header, sizeof header, start) != ssize_t(sizeof header) ||
            std::memcmp(header, "PK\x03\x04", 4) != 0)
            continue;
        const int64_t end = start + 30 + Le16(header + 26) + Le16(header + 28) + int64_t(members[i].second);
        if (end <= next) continue;
        for (size_t p = 0; p + 1 < pieces.size(); ++p)
            if (pieces[p].size >= 0 && pieces[p].size < longest && pieces[p].end > start &&
                pieces[p].end < end) {
                gaps.push_back({pieces[p].end - 1, pieces[p].end,
                                "the piece " + pieces[p].name + " of the split archive is cut short"});
                break;
            }
    }
}

// The directory of a "zip -s" set made to count from the start of the joined file: each entry's
// local header offset moved by the start of its piece, every disk number 0.
std::string Rebase(int fd, int64_t size, const std::vector<TPlacedPiece>& placed,
                   std::vector<TVolumeGap>& gaps, const std::string& lastName) {
    std::vector<int64_t> pieceStarts;
    for (const TPlacedPiece& piece : placed) pieceStarts.push_back(piece.start);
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
    if (const TVolumeGap* gap = GapOver(gaps, cdStart, end))
        return gap->text + ": it holds the central directory";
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
        PutLe16(e + 34, 0);
        PutLe32(e + 42, uint32_t(moved));
        at += 46 + Le16(e + 28) + Le16(e + 30) + Le16(e + 32);
    }
    PutLe16(record + 4, 0);
    PutLe16(record + 6, 0);
    PutLe16(record + 8, total);
    PutLe32(record + 16, uint32_t(cdStart));
    if (pwrite(fd, cd.data(), cd.size(), cdStart) != ssize_t(cd.size()) ||
        pwrite(fd, record, kEndRecordSize, end) != ssize_t(kEndRecordSize) ||
        !RestoreLostHeaders(fd, size, cd, gaps))
        return "the set cannot be joined in memory";
    FindCutPieces(fd, cd, cdStart, placed, gaps);
    return {};
}

// A 7-Zip cut needs no rebasing: only the headers lost in gaps are written again.
std::string CheckByteCut(int fd, int64_t size, const std::vector<TVolumeGap>& gaps,
                         const std::string& lastName) {
    std::vector<unsigned char> tail;
    const int64_t end = FindEndRecord(fd, size, tail);
    if (end < 0)
        return "the last piece " + lastName +
               " of the split archive is cut short, or pieces after it are missing";
    if (gaps.empty()) return {};
    const unsigned char* record = &tail[size_t(end - (size - int64_t(tail.size())))];
    const int64_t cdSize = Le32(record + 12), cdStart = Le32(record + 16);
    if (cdSize == 0xFFFFFFFF || cdStart == 0xFFFFFFFF || cdStart + cdSize > end)
        return {};  // the reader judges
    if (const TVolumeGap* gap = GapOver(gaps, cdStart, end))
        return gap->text + ": it holds the central directory";
    std::vector<unsigned char> cd(static_cast<size_t>(cdSize));
    if (pread(fd, cd.data(), cd.size(), cdStart) != ssize_t(cd.size()) ||
        !RestoreLostHeaders(fd, size, cd, gaps))
        return "the set cannot be joined in memory";
    return {};
}

}  // namespace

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

TSplitSet FindSplitSet(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    const std::string_view ext = std::string_view(path).substr(dot + 1);
    if (AllDigits(ext) && EndsWithNoCase(std::string_view(path).substr(0, dot), ".zip"))
        return {FindNumberedPieces(path), false, {}};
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
    // 7-Zip cuts every piece but the last to one size. zip -s keeps headers whole, so its pieces
    // are at most the split size, and its offsets count within each piece: a missing one is given
    // the size of the longest one there, which leaves room for what it held. Its first piece
    // starts with the split signature, which no header counts.
    TJoinRules rules;
    rules.equalSizes = !set.spanned;
    if (set.spanned) rules.firstPieceMarks = {std::string("PK\x07\x08", 4), "PK00"};
    TJoinedPieces pieces = JoinPieces(set.pieces, rules);
    if (!pieces.file.Valid()) {
        joined.error = std::move(pieces.error);
        return joined;
    }
    joined.gaps = std::move(pieces.gaps);
    struct stat st {};
    const int64_t size = fstat(pieces.file.Get(), &st) == 0 ? int64_t(st.st_size) : 0;
    const std::string lastName = FileNameOf(set.pieces.back());
    joined.error = set.spanned ? Rebase(pieces.file.Get(), size, pieces.placed, joined.gaps, lastName)
                               : CheckByteCut(pieces.file.Get(), size, joined.gaps, lastName);
    if (joined.error.empty()) joined.file = std::move(pieces.file);
    return joined;
}

}  // namespace arc::zip
