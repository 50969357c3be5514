/*
 * Finds the numbered pieces of a split archive and joins them into one file in memory.
 * FindNumberedPieces lists the names from 1 to the last piece found, absent ones included;
 * JoinPieces opens them all to learn the common size, then copies them in order. Missing or short
 * pieces become zeros and are recorded as gaps, so later pieces keep their offsets. The joined
 * file is handed over only on success; otherwise the error text is set.
 */
#include "SplitPieces.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace arc {

namespace {

constexpr size_t kMaxPieces = 10000;
constexpr size_t kLongestGap = 16;  // missing pieces in a row that still leave the set going on

// Here size is the end offset in the source, not a byte count. Reading by offset leaves the
// source's position alone, but writing goes on at the target's current position, so calls must
// come in piece order. A source that ends early counts as a failure.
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

// Growing the file fills it with zeros but does not move its position; without the seek the next
// CopyAll would write over the gap. On entry, written must equal the file's length.
bool AppendZeros(int fd, int64_t& written, int64_t count) {
    if (count <= 0) return true;
    written += count;
    return ftruncate(fd, written) == 0 && lseek(fd, written, SEEK_SET) == written;
}

// The first mark that fits wins, so a longer mark has to stand before a shorter one it begins
// with.
int64_t MarkLength(int fd, const std::vector<std::string>& marks) {
    for (const std::string& mark : marks) {
        std::string start(mark.size(), '\0');
        if (pread(fd, start.data(), start.size(), 0) == ssize_t(start.size()) && start == mark)
            return int64_t(mark.size());
    }
    return 0;
}

}  // namespace

// Pads but never cuts: with width 3, 7 becomes "007" and 1000 stays "1000".
std::string Numbered(const std::string& prefix, size_t n, size_t width) {
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return prefix + digits;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(uint8_t(c)); });
}

// The name needs another extension before the number: "a.7z.001" passes, "a.001" and "a..001" do
// not.
bool HasPieceNumber(const std::string& path) {
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || !AllDigits(std::string_view(name).substr(dot + 1)))
        return false;
    const size_t inner = name.rfind('.', dot - 1);
    return inner != std::string::npos && inner + 1 < dot;
}

std::vector<std::string> FindNumberedPieces(const std::string& path) {
    if (!HasPieceNumber(path)) return {};
    const size_t dot = path.rfind('.');
    const std::string prefix = path.substr(0, dot + 1);
    const size_t width = path.size() - dot - 1;
    const unsigned long opened = std::stoul(path.substr(dot + 1));
    if (opened == 0 || opened >= kMaxPieces) return {};
    size_t last = 0;
    // Every number up to the opened one is tried, however many are missing. Beyond it the search
    // runs on from the last piece found: with that at 5, numbers up to 21 are tried.
    for (size_t n = 1; n < kMaxPieces && (n <= opened || n <= last + kLongestGap); ++n)
        if (IsRegularFile(Numbered(prefix, n, width))) last = n;
    std::vector<std::string> pieces;
    for (size_t n = 1; n <= last; ++n) pieces.push_back(Numbered(prefix, n, width));
    return pieces;
}

TJoinedPieces JoinPieces(const std::vector<std::string>& pieces, const TJoinRules& rules) {
    TJoinedPieces joined;
    struct TOpened {
        TFileHandle file;
        int64_t size = -1;
    };
    std::vector<TOpened> files(pieces.size());
    int64_t pieceSize = -1;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // A piece that cannot be opened keeps size -1 and is dealt with in the second pass, once
        // the common size is known.
        files[i].file = TFileHandle(::open(pieces[i].c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (files[i].file.Valid() && fstat(files[i].file.Get(), &st) == 0 && S_ISREG(st.st_mode))
            files[i].size = st.st_size;
        // The largest size counts, so a truncated piece does not lower it. Under equalSizes the
        // last piece is left out, since only the others must be of full length.
        if (!rules.equalSizes || i + 1 < pieces.size()) pieceSize = std::max(pieceSize, files[i].size);
    }
    if (pieces.empty() || files.back().size < 0) {
        joined.error = pieces.empty() ? "the split archive has no pieces"
                                      : "the piece " + FileNameOf(pieces.back()) +
                                            " of the split archive cannot be opened";
        return joined;
    }
    TFileHandle out(memfd_create("arckit-split-set", MFD_CLOEXEC));
    if (!out.Valid()) {
        joined.error = std::string("the split archive cannot be joined in memory: ") + std::strerror(errno);
        return joined;
    }
    const std::string inMemory = "the split archive cannot be joined in memory";
    int64_t written = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string name = FileNameOf(pieces[i]);
        const bool last = i + 1 == pieces.size();
        TOpened& f = files[i];
        if (f.size < 0) {
            // Without a piece there to give the size, where the later pieces start is not known.
            if (pieceSize <= 0) {
                joined.error = "the piece " + name + " of the split archive is missing";
                return joined;
            }
            // The gap is recorded before AppendZeros, which moves written to the gap's end.
            joined.gaps.push_back(
                {written, written + pieceSize, "the piece " + name + " of the split archive is missing"});
            // Size -1 tells a missing piece from an empty one.
            joined.placed.push_back({name, written, written + pieceSize, -1});
            if (!AppendZeros(out.Get(), written, pieceSize)) {
                joined.error = inMemory;
                return joined;
            }
            continue;
        }
        const int64_t skip = i == 0 ? MarkLength(f.file.Get(), rules.firstPieceMarks) : 0;
        // Start is where the piece's own byte 0 would lie, so it is negative when a mark is
        // skipped: a 4-byte mark gives -4, and byte 4 of the piece lands at 0.
        const int64_t start = written - skip;
        if (!CopyAll(f.file.Get(), skip, out.Get(), f.size)) {
            joined.error = "the piece " + name + " of the split archive cannot be read";
            return joined;
        }
        written += f.size - skip;
        joined.placed.push_back({name, start, written, f.size});
        // With a common size of 100, a middle piece of 60 bytes is followed by 40 zeros, and the
        // next piece starts where it would have anyway. The padding belongs to the gap, not to the
        // range placed above.
        if (rules.equalSizes && !last && f.size < pieceSize) {
            joined.gaps.push_back({written, written + pieceSize - f.size,
                                   "the piece " + name + " of the split archive is cut short"});
            if (!AppendZeros(out.Get(), written, pieceSize - f.size)) {
                joined.error = inMemory;
                return joined;
            }
        }
    }
    // The file's position is left at the end of the data.
    joined.file = std::move(out);
    return joined;
}

}  // namespace arc
