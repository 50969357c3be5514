/*
 * Gathers written bytes in memory and passes them to the replacement file in large pieces, keeping
 * a running count of the bytes accepted. Create comes first, then any mix of writes, patches and
 * truncations, and Commit last. Patching, truncating and committing flush the buffer before they
 * touch the file, so they work on all that was written.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace arc::lzh::detail {
namespace {

constexpr size_t kBufferSize = 256 * 1024;

// Reads errno, so it must run before another call can change it.
TLzhStatus IoError(const std::string& what, const std::string& path) {
    return {TLzhErrorCode::Io, what + " " + path + ": " + std::strerror(errno)};
}

TLzhStatus IoError(const std::string& what, const std::string& path, const std::error_code& error) {
    return {TLzhErrorCode::Io, what + " " + path + ": " + error.message()};
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped; an interrupted
// call is repeated.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

TOutputFile::~TOutputFile() = default;

TLzhStatus TOutputFile::Create(const std::string& finalPath) {
    finalPath_ = finalPath;
    // 0600 while being written; Commit gives the final mode.
    if (const auto error = file_.Open(finalPath))
        return IoError("cannot create a temporary file in", FolderOf(finalPath), error);
    buffer_.reserve(kBufferSize);
    return {};
}

TLzhStatus TOutputFile::Flush() {
    if (buffer_.empty()) return {};
    if (!WriteAll(file_.Fd(), buffer_.data(), buffer_.size()))
        return IoError("cannot write the new archive for", finalPath_);
    buffer_.clear();
    return {};
}

TLzhStatus TOutputFile::Write(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    position_ += size;
    if (buffer_.size() + size > kBufferSize) {
        if (auto st = Flush(); !st) return st;
        // With 200 KiB buffered, a 100 KiB block flushes those and is buffered itself; one of 256
        // KiB or more skips the buffer, after the flush so that the order is kept.
        if (size >= kBufferSize) {
            if (!WriteAll(file_.Fd(), p, size))
                return IoError("cannot write the new archive for", finalPath_);
            return {};
        }
    }
    buffer_.insert(buffer_.end(), p, p + size);
    return {};
}

TLzhStatus TOutputFile::PatchAt(uint64_t offset, const void* data, size_t size) {
    // The bytes to patch may still be in the buffer. pwrite leaves the file offset alone, so the
    // next flush still appends at the end.
    if (auto st = Flush(); !st) return st;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t w = ::pwrite(file_.Fd(), p, size, off_t(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return IoError("cannot write the new archive for", finalPath_);
        }
        p += w;
        size -= size_t(w);
        offset += uint64_t(w);
    }
    return {};
}

TLzhStatus TOutputFile::TruncateTo(uint64_t offset) {
    if (auto st = Flush(); !st) return st;
    // ftruncate does not move the file offset; without the seek the next write would leave a gap
    // of zeros.
    if (::ftruncate(file_.Fd(), off_t(offset)) != 0 || ::lseek(file_.Fd(), off_t(offset), SEEK_SET) < 0)
        return IoError("cannot truncate the new archive for", finalPath_);
    position_ = offset;
    return {};
}

TLzhStatus TOutputFile::Commit(mode_t mode, const struct stat* owner) {
    if (auto st = Flush(); !st) return st;
    if (const auto error = file_.Commit({.mode = mode & 07777, .owner = owner}))
        return IoError("cannot put the new archive in place at", finalPath_, error);
    return {};
}

}  // namespace arc::lzh::detail
