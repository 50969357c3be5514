/*
 * Keeps one process-wide record of a bad byte range in one file and lets the read functions
 * defined here consult it before they pass a call on. TBadBytes fills and arms the record, and its
 * destructor disarms it, so one fault exists at a time and a second object would replace the
 * first. Each failed read is counted, and the count stays readable after disarming until the next
 * fault is set.
 */
#include "ReadFault.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The file is known by device and inode rather than by path, so any descriptor open on it matches.
struct TFault {
    std::atomic<bool> armed{false};
    dev_t device = 0;
    ino_t inode = 0;
    off_t from = 0;
    off_t to = 0;
    std::atomic<int> failed{0};
};

// Built on first use, so a read made during another unit's static initialisation already finds it.
TFault& Fault() {
    static TFault fault;
    return fault;
}

// RTLD_NEXT looks past this definition; a plain lookup by name could find the wrapper again and
// recurse.
template <typename Proc>
Proc Next(const char* name) {
    return reinterpret_cast<Proc>(::dlsym(RTLD_NEXT, name));
}

// Whether a read of length bytes at offset from fd meets the bad place; errno stays as it was.
bool Fails(int fd, off_t offset, size_t length) {
    // The range is half open. With from 1000 and to 1512, 100 bytes at 950 fail, while 50 bytes at
    // 950 stop just short and pass.
    TFault& fault = Fault();
    if (!fault.armed || length == 0) return false;
    const int saved = errno;
    struct stat st {};
    const bool hit = ::fstat(fd, &st) == 0 && st.st_dev == fault.device && st.st_ino == fault.inode &&
                     offset + off_t(length) > fault.from && offset < fault.to;
    errno = saved;
    if (hit) ++fault.failed;
    return hit;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t length) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    if (Fault().armed) {
        const int saved = errno;
        // Pipes and sockets have no position: lseek gives -1 and the read goes through, with errno
        // put back.
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        errno = saved;
        if (at >= 0 && Fails(fd, at, length)) {
            errno = EIO;
            return -1;
        }
    }
    return next(fd, buffer, length);
}

ssize_t pread(int fd, void* buffer, size_t length, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    if (Fails(fd, offset, length)) {
        errno = EIO;
        return -1;
    }
    return next(fd, buffer, length, offset);
}

ssize_t pread64(int fd, void* buffer, size_t length, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    if (Fails(fd, offset, length)) {
        errno = EIO;
        return -1;
    }
    return next(fd, buffer, length, offset);
}

}  // extern "C"

namespace faultkit {

TBadBytes::TBadBytes(const std::string& path, off_t offset, off_t length) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    TFault& fault = Fault();
    fault.device = st.st_dev;
    fault.inode = st.st_ino;
    fault.from = offset;
    fault.to = offset + length;
    fault.failed = 0;
    // Armed last, so a thread that sees the flag also sees the range and the zeroed count.
    fault.armed = true;
}

TBadBytes::~TBadBytes() { Fault().armed = false; }

int TBadBytes::FailedReads() { return Fault().failed; }

}  // namespace faultkit
