/*
 * Gives the LZH code reads at any offset, from a descriptor or from memory. ReadAt returns the
 * bytes copied, fewer than asked only where the data ends and 0 from the end on; the descriptor
 * version returns -1 on an error or when fstat failed in the constructor.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LzhTypes.h"

namespace arc::lzh {

TFdByteSource::TFdByteSource(int fd) : fd_(fd) {
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size >= 0) {
        size_ = uint64_t(st.st_size);
        valid_ = true;
    }
}

int64_t TFdByteSource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    if (!valid_) return -1;
    if (offset >= size_) return 0;
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // pread may deliver less than asked, so the loop goes on until the buffer is full or the file
    // ends.
    while (done < size) {
        const ssize_t n = ::pread(fd_, out + done, size - done, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t TMemoryByteSource::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    if (offset >= bytes_.size()) return 0;
    const size_t n = std::min<uint64_t>(size, bytes_.size() - offset);
    if (n > 0) std::memcpy(buffer, bytes_.data() + offset, n);
    return int64_t(n);
}

}  // namespace arc::lzh
