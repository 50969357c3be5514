// "-A": a stub was copied in front of a ZIP archive, so every offset the archive records (each
// member's local header in the central directory, the central directory itself in the end
// records) is short by the stub's length. They are made to count from the start of the file,
// which every reader accepts, and the file is replaced in one rename.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ReplacementFile.h"
#include "ResultCodes.h"
#include "ZipSignatures.h"
#include "ZipWriter.h"

namespace arc {

namespace {

using zip::kEndSignature;
using zip::kEndSize;
using zip::kEntrySignature;
using zip::kZip64EndSignature;
using zip::kZip64LocatorSignature;
using zip::kZip64LocatorSize;
constexpr size_t kMaxComment = 0xFFFF;
constexpr uint32_t kMax32 = 0xFFFFFFFF;

uint64_t Get(const std::vector<unsigned char>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

void Put(std::vector<unsigned char>& b, size_t at, int bytes, uint64_t v) {
    for (int i = 0; i < bytes; ++i, v >>= 8) b[at + static_cast<size_t>(i)] = static_cast<unsigned char>(v);
}

bool ReadAt(int fd, std::vector<unsigned char>& buffer, uint64_t offset) {
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n =
            ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Where the central directory and the end records lie, as found and as recorded.
struct TLayout {
    uint64_t directoryAt = 0;         // where the central directory really starts
    uint64_t delta = 0;               // how much every recorded offset is short
    std::vector<unsigned char> tail;  // the central directory to the end of the file
    size_t endAt = 0;                 // the end record inside tail
    bool zip64 = false;
    size_t zip64EndAt = 0;  // inside tail
    size_t locatorAt = 0;   // inside tail
};

// The last end record whose comment reaches exactly to the end of the file.
bool FindEnd(int fd, uint64_t fileSize, uint64_t& endAt) {
    const uint64_t span = std::min<uint64_t>(fileSize, kEndSize + kMaxComment);
    std::vector<unsigned char> last(span);
    if (!ReadAt(fd, last, fileSize - span)) return false;
    for (size_t i = span - kEndSize + 1; i-- > 0;) {
        if (Get(last, i, 4) != kEndSignature) continue;
        if (i + kEndSize + Get(last, i + 20, 2) != span) continue;
        endAt = fileSize - span + i;
        return true;
    }
    return false;
}

bool ReadLayout(int fd, uint64_t fileSize, TLayout& layout) {
    uint64_t endAt = 0;
    if (!FindEnd(fd, fileSize, endAt)) return false;
    std::vector<unsigned char> end(kEndSize);
    if (!ReadAt(fd, end, endAt)) return false;
    uint64_t directorySize = Get(end, 12, 4);
    uint64_t recordedAt = Get(end, 16, 4);
    uint64_t directoryEnd = endAt;  // where the central directory should end
    std::vector<unsigned char> locator(kZip64LocatorSize);
    const bool hasLocator = endAt >= kZip64LocatorSize && ReadAt(fd, locator, endAt - kZip64LocatorSize) &&
                            Get(locator, 0, 4) == kZip64LocatorSignature;
    uint64_t zip64EndAt = 0;
    if (hasLocator) {
        // The Zip64 end record lies right before its locator (its own size field says how long).
        std::vector<unsigned char> record(56);
        const uint64_t locatorAt = endAt - kZip64LocatorSize;
        if (locatorAt < record.size()) return false;
        zip64EndAt = locatorAt - record.size();
        if (!ReadAt(fd, record, zip64EndAt) || Get(record, 0, 4) != kZip64EndSignature) return false;
        directorySize = Get(record, 40, 8);
        recordedAt = Get(record, 48, 8);
        directoryEnd = zip64EndAt;
        layout.zip64 = true;
    }
    if (directorySize > directoryEnd) return false;
    layout.directoryAt = directoryEnd - directorySize;
    if (layout.directoryAt < recordedAt) return false;
    layout.delta = layout.directoryAt - recordedAt;
    layout.tail.resize(fileSize - layout.directoryAt);
    if (!ReadAt(fd, layout.tail, layout.directoryAt)) return false;
    layout.endAt = endAt - layout.directoryAt;
    layout.zip64EndAt = zip64EndAt - layout.directoryAt;
    layout.locatorAt = endAt - kZip64LocatorSize - layout.directoryAt;
    return true;
}

// Where a member's local-header offset is kept: the 32-bit field, or its Zip64 extra field.
bool ShiftMemberOffset(std::vector<unsigned char>& tail, size_t at, size_t extraAt, size_t extraEnd,
                       uint64_t delta) {
    const uint64_t offset32 = Get(tail, at + 42, 4);
    if (offset32 != kMax32) {
        if (offset32 + delta > kMax32 - 1) return false;
        Put(tail, at + 42, 4, offset32 + delta);
        return true;
    }
    for (size_t e = extraAt; e + 4 <= extraEnd;) {
        const uint64_t id = Get(tail, e, 2);
        const size_t size = Get(tail, e + 2, 2);
        if (e + 4 + size > extraEnd) return false;
        if (id == 1) {
            // The Zip64 fields present are those whose 32-bit fields are all ones, in this order.
            size_t field = e + 4;
            if (Get(tail, at + 24, 4) == kMax32) field += 8;
            if (Get(tail, at + 20, 4) == kMax32) field += 8;
            if (field + 8 > e + 4 + size) return false;
            Put(tail, field, 8, Get(tail, field, 8) + delta);
            return true;
        }
        e += 4 + size;
    }
    return false;
}

bool ShiftDirectory(TLayout& layout) {
    const size_t directoryEnd = layout.zip64 ? layout.zip64EndAt : layout.endAt;
    size_t at = 0;
    while (at < directoryEnd) {
        if (at + 46 > directoryEnd || Get(layout.tail, at, 4) != kEntrySignature) return false;
        const size_t extraAt = at + 46 + Get(layout.tail, at + 28, 2);
        const size_t extraEnd = extraAt + Get(layout.tail, at + 30, 2);
        const size_t next = extraEnd + Get(layout.tail, at + 32, 2);
        if (next > directoryEnd || !ShiftMemberOffset(layout.tail, at, extraAt, extraEnd, layout.delta))
            return false;
        at = next;
    }
    if (layout.zip64) {
        Put(layout.tail, layout.zip64EndAt + 48, 8, layout.directoryAt);
        Put(layout.tail, layout.locatorAt + 8, 8, Get(layout.tail, layout.locatorAt + 8, 8) + layout.delta);
    }
    if (Get(layout.tail, layout.endAt + 16, 4) != kMax32) {
        if (layout.directoryAt >= kMax32) return false;
        Put(layout.tail, layout.endAt + 16, 4, layout.directoryAt);
    }
    return true;
}

// The stub and the members as they are, then the adjusted directory and end records.
std::error_code WriteAdjusted(const std::string& path, int fd, const struct stat& st, const TLayout& layout) {
    TReplacementFile out;
    if (std::error_code ec = out.Open(path); ec) return ec;
    off_t from = 0;
    for (uint64_t left = layout.directoryAt; left > 0;) {
        const ssize_t n = ::copy_file_range(fd, &from, out.Fd(), nullptr, left, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::error_code(n < 0 ? errno : EIO, std::generic_category());
        left -= static_cast<uint64_t>(n);
    }
    for (size_t done = 0; done < layout.tail.size();) {
        const ssize_t n = ::write(out.Fd(), layout.tail.data() + done, layout.tail.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::error_code(n < 0 ? errno : EIO, std::generic_category());
        done += static_cast<size_t>(n);
    }
    TReplacementFile::TFinish finish;
    finish.mode = st.st_mode & 07777;
    finish.owner = &st;
    return out.Commit(finish);
}

struct TFdCloser {
    int fd;
    ~TFdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

TWriteResult TZipWriter::AdjustOffsets(const std::string& path) const {
    TFdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return {kErrArcFileOpen, std::string("cannot open (") + std::strerror(errno) + "): " + path, false};
    TLayout layout;
    if (!ReadLayout(file.fd, static_cast<uint64_t>(st.st_size), layout))
        return {kErrHeaderBroken, "no ZIP archive found to adjust: " + path, false};
    if (layout.delta == 0) return {};  // nothing in front, or adjusted already
    if (!ShiftDirectory(layout))
        return {kErrHeaderBroken, "the central directory cannot be adjusted: " + path, false};
    if (const std::error_code ec = WriteAdjusted(path, file.fd, st, layout); ec)
        return {kErrCannotWrite, "cannot write the adjusted file (" + ec.message() + "): " + path, false};
    return {};
}

}  // namespace arc
