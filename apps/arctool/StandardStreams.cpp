/*
 * Moves whole streams between descriptors, files and C++ streams in 64 KiB pieces, so memory use
 * does not grow with the data. Input is read with plain system calls and passed to WriteAll;
 * output goes through the stream that the caller gives. Failures are raised as runtime_error, and
 * a partly written file is left in place.
 */
#include "StandardStreams.h"

#include <arckit/platform/FileHandle.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace arckit::arctool {

namespace {

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A signal may interrupt the call before anything is written; the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot keep standard input: ") + std::strerror(errno));
        // write may take less than asked, so the rest goes round again.
        data += n;
        size -= size_t(n);
    }
}

}  // namespace

void CopyDescriptorToNewFile(int fd, const std::string& path) {
    // O_EXCL makes an existing path an error instead of overwriting it.
    const TFileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.Valid()) throw std::runtime_error(path + ": " + std::strerror(errno));
    std::vector<char> piece(size_t(1) << 16);
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("standard input: ") + std::strerror(errno));
        if (n == 0) break;
        WriteAll(file.Get(), piece.data(), size_t(n));
    }
}

void CopyFileToStream(const std::string& path, std::ostream& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": " + std::strerror(errno));
    std::vector<char> piece(size_t(1) << 16);
    // The last read usually comes up short and fails, but gcount still holds its bytes.
    while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
        out.write(piece.data(), in.gcount());
    out.flush();
    if (!out) throw std::runtime_error("standard output: cannot write");
}

}  // namespace arckit::arctool
