/*
 * Cuts a finished one-file ZIP archive into the pieces name.z01, name.z02, ..., name.zip.
 * WriteVolumes has ReadLayout collect the directory, the end record and the runs that must stay
 * whole, Cut choose where the pieces begin, and Patch make the in-memory records count by piece.
 * It then copies each range into a replacement file of its own. The order matters: Patch needs the
 * finished cut, and CopyRange must find the records already patched. The source descriptor is only
 * read.
 */
#include "ZipVolumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "LittleEndian.h"
#include "ZipSplit.h"

namespace arc::zipwrite {

namespace {

constexpr unsigned char kSplitSignature[4] = {'P', 'K', 7, 8};
constexpr int64_t kEndRecordSize = 22;

// A run of the archive's bytes that one piece must hold whole.
struct TWhole {
    // Half-open: end is the first byte after the run.
    int64_t begin = 0, end = 0;
};

// The archive as it will be cut: the directory and end record patched in memory, the rest read
// from the file.
struct TLayout {
    int64_t size = 0;
    int64_t directoryAt = 0;
    std::vector<unsigned char> directory;
    int64_t endAt = 0;
    std::vector<unsigned char> end;  // the end record and its comment
    std::vector<TWhole> wholes;      // in order
    // Lets Patch reach the entries without walking their variable lengths again.
    std::vector<size_t> entryAt;     // each directory entry's place in directory
};

bool ReadAt(int fd, void* buffer, size_t size, int64_t offset) {
    return pread(fd, buffer, size, offset) == ssize_t(size);
}

// Returns "" with layout filled, or the reason the archive cannot be split. Zip64 is refused
// because Patch rewrites only the 16-bit and 32-bit fields.
std::string ReadLayout(int fd, TLayout& layout) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::string("the archive cannot be read: ") + std::strerror(errno);
    layout.size = st.st_size;
    std::vector<unsigned char> tail;
    layout.endAt = zip::FindEndRecord(fd, layout.size, tail);
    if (layout.endAt < 0) return "the archive written has no end record";
    // tail starts at size - tail.size(), not at 0: in a file of 100000 bytes with a tail of 65557,
    // an end record at 99978 is found at index 65535.
    layout.end.assign(tail.begin() + (layout.endAt - (layout.size - int64_t(tail.size()))), tail.end());
    const unsigned char* e = layout.end.data();
    const uint32_t cdSize = Le32(e + 12), cdOffset = Le32(e + 16);
    unsigned char locator[4] = {};
    // The Zip64 locator is 20 bytes long and stands directly before the end record, whose own
    // fields need not reveal it.
    const bool zip64Locator = layout.endAt >= 20 && ReadAt(fd, locator, 4, layout.endAt - 20) &&
                              std::memcmp(locator, "PK\x06\x07", 4) == 0;
    if (zip64Locator || Le16(e + 8) == 0xFFFF || Le16(e + 10) == 0xFFFF || cdSize == 0xFFFFFFFF ||
        cdOffset == 0xFFFFFFFF)
        return "split archives with Zip64 records are not written";
    // The directory must end exactly where the end record starts, since CopyRange takes everything
    // from directoryAt to endAt out of memory.
    if (Le16(e + 4) != 0 || Le16(e + 6) != 0 || int64_t(cdOffset) + cdSize != layout.endAt)
        return "the archive written is not one whole archive";
    layout.directoryAt = cdOffset;
    layout.directory.resize(cdSize);
    if (!ReadAt(fd, layout.directory.data(), cdSize, cdOffset))
        return "the archive's directory cannot be read";
    for (size_t at = 0; at + 46 <= layout.directory.size();) {
        const unsigned char* c = &layout.directory[at];
        if (std::memcmp(c, "PK\x01\x02", 4) != 0) return "the archive's directory cannot be read";
        const size_t length = 46 + Le16(c + 28) + Le16(c + 30) + Le16(c + 32);
        const int64_t local = Le32(c + 42);
        unsigned char header[30];
        if (Le16(c + 34) != 0 || !ReadAt(fd, header, sizeof header, local) ||
            std::memcmp(header, "PK\x03\x04", 4) != 0)
            return "the archive's local headers cannot be read";
        // The lengths come from the local header, whose extra field may differ in length from the
        // directory's.
        const int64_t dataAt = local + 30 + Le16(header + 26) + Le16(header + 28);
        layout.wholes.push_back({local, dataAt});
        if ((Le16(c + 8) & 0x0008) != 0) {  // a data descriptor follows the data
            // The packed size is the directory's, because with this flag the local header may hold
            // zero.
            const int64_t descriptor = dataAt + Le32(c + 20);
            unsigned char signature[4] = {};
            // The descriptor's signature is optional: its three 4-byte fields take 12 bytes, or 16
            // with it.
            const bool signed_ =
                ReadAt(fd, signature, 4, descriptor) && std::memcmp(signature, "PK\x07\x08", 4) == 0;
            layout.wholes.push_back({descriptor, descriptor + (signed_ ? 16 : 12)});
        }
        layout.entryAt.push_back(at);
        layout.wholes.push_back({cdOffset + int64_t(at), cdOffset + int64_t(at + length)});
        at += length;
    }
    // With the end record as the last run, Cut's walk reaches the archive's final byte.
    layout.wholes.push_back({layout.endAt, layout.size});
    // Runs were added entry by entry, mixing members with directory records, while Cut only moves
    // forward.
    std::sort(layout.wholes.begin(), layout.wholes.end(),
              [](const TWhole& a, const TWhole& b) { return a.begin < b.begin; });
    return {};
}

// Where each piece starts in the archive's bytes, and where each byte lands: (piece, offset in it).
struct TCut {
    std::vector<int64_t> starts;  // in the archive, one per piece
    std::vector<int64_t> shift;   // per piece: offset in the piece = position - shift
};

// Fills pieces in order, each up to volumeSize. With a size of 1000 the first piece takes 996
// archive bytes after its signature; if data runs on, the next starts at 996, and position 1200
// lands at its offset 204.
std::string Cut(const TLayout& layout, int64_t volumeSize, TCut& cut) {
    cut.starts = {0};
    // Negative because the signature pushes the first piece's bytes back: position 0 lands at
    // offset 4.
    cut.shift = {-int64_t(sizeof kSplitSignature)};
    int64_t used = sizeof kSplitSignature;
    int64_t pos = 0;
    const auto newPiece = [&](int64_t at) {
        cut.starts.push_back(at);
        cut.shift.push_back(at);
        used = 0;
    };
    for (const TWhole& whole : layout.wholes) {
        if (whole.begin < pos) return "the archive's headers overlap";
        // Data may run from one piece into the next.
        for (int64_t left = whole.begin - pos; left > 0;) {
            // Opened only when a byte is waiting, so data that ends exactly at the limit leaves no
            // empty piece behind it.
            if (used == volumeSize) newPiece(pos);
            const int64_t n = std::min(left, volumeSize - used);
            used += n;
            pos += n;
            left -= n;
        }
        const int64_t length = whole.end - whole.begin;
        if (length > volumeSize) return "a header is longer than the volume size";
        // The piece is closed short instead of dividing the run: with 990 of 1000 bytes used, a
        // 46-byte entry moves to the next one.
        if (used + length > volumeSize) newPiece(pos);
        used += length;
        pos = whole.end;
    }
    return {};
}

// Picks the last start at or before position: with starts 0 and 996, 995 gives piece 0 and 996
// gives piece 1. Pieces count from 0 here, as disk numbers do.
size_t PieceOf(const TCut& cut, int64_t position) {
    return size_t(std::upper_bound(cut.starts.begin(), cut.starts.end(), position) - cut.starts.begin() - 1);
}

// The directory's and the end record's fields made to count by piece.
void Patch(TLayout& layout, const TCut& cut) {
    uint32_t onLastPiece = 0;
    const size_t last = cut.starts.size() - 1;
    for (size_t at : layout.entryAt) {
        unsigned char* c = &layout.directory[at];
        const int64_t local = Le32(c + 42);
        const size_t piece = PieceOf(cut, local);
        PutLe16(c + 34, uint32_t(piece));
        PutLe32(c + 42, uint32_t(local - cut.shift[piece]));
        // What counts is where the entry itself lies, not its member. The end record's total of
        // entries stays as it was.
        if (PieceOf(cut, layout.directoryAt + int64_t(at)) == last) ++onLastPiece;
    }
    const size_t cdPiece = PieceOf(cut, layout.directoryAt);
    unsigned char* e = layout.end.data();
    PutLe16(e + 4, uint32_t(last));
    PutLe16(e + 6, uint32_t(cdPiece));
    PutLe16(e + 8, onLastPiece);
    PutLe32(e + 16, uint32_t(layout.directoryAt - cut.shift[cdPiece]));
}

// A write may take fewer bytes than asked, so the loop goes on from done; a result of 0 is a
// failure, which keeps it from spinning.
bool WriteAll(int fd, const unsigned char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// The archive's bytes [from, to) into out: the members from the file, the rest from the layout.
bool CopyRange(int wholeFd, const TLayout& layout, int64_t from, int64_t to, int out) {
    std::vector<unsigned char> buffer(1 << 20);
    while (from < to) {
        if (from >= layout.endAt) {
            const auto* p = layout.end.data() + (from - layout.endAt);
            return WriteAll(out, p, size_t(to - from));
        }
        if (from >= layout.directoryAt) {
            const int64_t until = std::min(to, layout.endAt);
            if (!WriteAll(out, layout.directory.data() + (from - layout.directoryAt), size_t(until - from)))
                return false;
            from = until;
            continue;
        }
        // Stopping at directoryAt keeps the file's unpatched directory out of the pieces.
        const int64_t n = std::min({to, layout.directoryAt, from + int64_t(buffer.size())}) - from;
        if (!ReadAt(wholeFd, buffer.data(), size_t(n), from) || !WriteAll(out, buffer.data(), size_t(n)))
            return false;
        from += n;
    }
    return true;
}

// VolumeName replaces the last three characters unchecked, so callers test the name here first.
bool EndsWithZip(const std::string& path) {
    if (path.size() < 4 || path[path.size() - 4] != '.') return false;
    const std::string_view ext = std::string_view(path).substr(path.size() - 3);
    return std::equal(ext.begin(), ext.end(), "zip",
                      [](char a, char b) { return std::tolower(uint8_t(a)) == b; });
}

}  // namespace

// Takes digits and at most one unit letter in either case: "64k" is 65536 and a bare "10" is
// 10485760, if within the limits, while "10mb" gives nullopt.
std::optional<uint64_t> ParseVolumeSize(std::string_view text) {
    if (text.empty() || !std::isdigit(uint8_t(text[0]))) return std::nullopt;
    uint64_t number = 0;
    size_t i = 0;
    for (; i < text.size() && std::isdigit(uint8_t(text[i])); ++i) {
        // Tested before each digit is added, so a long run of digits is refused early instead of
        // growing until it wraps.
        if (number > kMaxVolumeSize) return std::nullopt;
        number = number * 10 + uint64_t(text[i] - '0');
    }
    uint64_t unit = 1024 * 1024;  // zip's default unit
    if (i < text.size()) {
        switch (std::tolower(uint8_t(text[i++]))) {
            case 'k':
                unit = 1024;
                break;
            case 'm':
                unit = 1024 * 1024;
                break;
            case 'g':
                unit = 1024 * 1024 * 1024;
                break;
            default:
                return std::nullopt;
        }
    }
    if (i != text.size() || number > kMaxVolumeSize) return std::nullopt;
    const uint64_t size = number * unit;
    // Zero passes below the minimum because it asks for no splitting.
    if (size == 0) return 0;
    if (size < kMinVolumeSize || size > kMaxVolumeSize) return std::nullopt;
    return size;
}

// number counts from 1, and the last piece keeps path: of three, a.zip gives a.z01, a.z02 and
// a.zip. From 100 on the number simply takes three digits.
std::string VolumeName(const std::string& path, size_t number, size_t count) {
    if (number >= count) return path;
    std::string digits = std::to_string(number);
    if (digits.size() < 2) digits.insert(0, 1, '0');
    const bool upper = path[path.size() - 3] == 'Z';
    return path.substr(0, path.size() - 3) + (upper ? "Z" : "z") + digits;
}

// The true in the result is set only when the archive fits one piece and nothing was written.
TVolumesWritten WriteVolumes(int wholeFd, const std::string& path, uint64_t volumeSize,
                             const TReplacementFile::TFinish& finish) {
    if (!EndsWithZip(path)) return {"the name of a split archive ends in .zip", false};
    TLayout layout;
    if (std::string error = ReadLayout(wholeFd, layout); !error.empty()) return {error, false};
    // What fits in one piece stays one plain archive, which every reader takes.
    if (uint64_t(layout.size) <= volumeSize) return {"", true};
    TCut cut;
    if (std::string error = Cut(layout, int64_t(volumeSize), cut); !error.empty()) return {error, false};
    const size_t count = cut.starts.size();
    // Disk numbers are 16-bit and 0xFFFF marks Zip64; with 65535 pieces the highest number is
    // 65534.
    if (count > 0xFFFF) return {"the archive would need more than 65535 pieces", false};
    Patch(layout, cut);
    // path itself is replaced last, after the numbered pieces are in place. An error returns at
    // once and leaves the pieces already committed.
    for (size_t piece = 0; piece < count; ++piece) {
        const std::string name = VolumeName(path, piece + 1, count);
        TReplacementFile out;
        if (std::error_code ec = out.Open(name); ec)
            return {"cannot make " + name + ": " + ec.message(), false};
        const int64_t to = piece + 1 < count ? cut.starts[piece + 1] : layout.size;
        // A short read or a write of nothing sets no errno, so EIO is reported when it is 0.
        if ((piece == 0 && !WriteAll(out.Fd(), kSplitSignature, sizeof kSplitSignature)) ||
            !CopyRange(wholeFd, layout, cut.starts[piece], to, out.Fd()))
            return {"cannot write " + name + ": " + std::strerror(errno ? errno : EIO), false};
        if (std::error_code ec = out.Commit(finish); ec)
            return {"cannot write " + name + ": " + ec.message(), false};
    }
    // The new set uses numbers up to count - 1, so anything from count on is left from a longer,
    // earlier set.
    RemoveVolumesFrom(path, count);
    return {};
}

void RemoveVolumesFrom(const std::string& path, size_t first) {
    if (!EndsWithZip(path)) return;
    for (size_t n = first;; ++n) {
        // SIZE_MAX as the count keeps VolumeName from returning path, so the .zip is not deleted.
        const std::string name = VolumeName(path, n, SIZE_MAX);
        struct stat st {};
        // The first name that is absent, not a regular file or not removable ends the loop; lstat
        // makes a symbolic link stop it too.
        if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::unlink(name.c_str()) != 0) break;
    }
}

}  // namespace arc::zipwrite
