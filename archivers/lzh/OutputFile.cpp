#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace arc::lzh::detail {
namespace {

constexpr size_t kBufferSize = 256 * 1024;

TLzhStatus IoError(const std::string& what, const std::string& path) {
    return {TLzhErrorCode::Io, what + " " + path + ": " + std::strerror(errno)};
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 8; ++i) s += kDigits[generator() % 36];
    return s;
}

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

mode_t DefaultFileMode() {
    // umask() cannot be read without being set, which would race with other threads.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0) return 0666 & ~mode_t(std::stoul(line.substr(6), nullptr, 8));
    return 0644;
}

TOutputFile::~TOutputFile() { Discard(); }

void TOutputFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

TLzhStatus TOutputFile::Create(const std::string& finalPath) {
    finalPath_ = finalPath;
    const std::string folder = FolderOf(finalPath);
    const std::string base = finalPath.substr(finalPath.rfind('/') == std::string::npos ? 0 : finalPath.rfind('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + "/." + base + "." + RandomSuffix() + ".tmp";
        // 0600 while being written; Commit gives the final mode.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fd_ = fd;
            tempPath_ = candidate;
            buffer_.reserve(kBufferSize);
            return {};
        }
        if (errno != EEXIST) return IoError("cannot create a temporary file in", folder);
    }
    return {TLzhErrorCode::Io, "cannot create a temporary file in " + folder};
}

TLzhStatus TOutputFile::Flush() {
    if (buffer_.empty()) return {};
    if (!WriteAll(fd_, buffer_.data(), buffer_.size())) return IoError("cannot write", tempPath_);
    buffer_.clear();
    return {};
}

TLzhStatus TOutputFile::Write(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    position_ += size;
    if (buffer_.size() + size > kBufferSize) {
        if (auto st = Flush(); !st) return st;
        if (size >= kBufferSize) {
            if (!WriteAll(fd_, p, size)) return IoError("cannot write", tempPath_);
            return {};
        }
    }
    buffer_.insert(buffer_.end(), p, p + size);
    return {};
}

TLzhStatus TOutputFile::PatchAt(uint64_t offset, const void* data, size_t size) {
    if (auto st = Flush(); !st) return st;
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t w = ::pwrite(fd_, p, size, off_t(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return IoError("cannot write", tempPath_);
        }
        p += w;
        size -= size_t(w);
        offset += uint64_t(w);
    }
    return {};
}

TLzhStatus TOutputFile::TruncateTo(uint64_t offset) {
    if (auto st = Flush(); !st) return st;
    if (::ftruncate(fd_, off_t(offset)) != 0 || ::lseek(fd_, off_t(offset), SEEK_SET) < 0)
        return IoError("cannot truncate", tempPath_);
    position_ = offset;
    return {};
}

TLzhStatus TOutputFile::Commit(mode_t mode) {
    if (auto st = Flush(); !st) return st;
    if (::fchmod(fd_, mode & 07777) != 0) return IoError("cannot set the mode of", tempPath_);
    if (::fsync(fd_) != 0) return IoError("cannot sync", tempPath_);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return IoError("cannot close", tempPath_);
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return IoError("cannot rename the new archive to", finalPath_);
    committed_ = true;
    // The rename itself must reach the disk too.
    const int dir = ::open(FolderOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace arc::lzh::detail
