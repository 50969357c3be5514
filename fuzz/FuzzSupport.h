// What several fuzz targets share: reading the input as fields, and a file the harness can name
// on a command line without touching the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Consumes the input from the front: fixed fields first, the rest as bytes.
class TInput {
public:
    TInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return size_ ? (--size_, *data_++) : 0; }
    uint32_t Le32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    // Up to the next `separator` (dropped), or everything left.
    std::string_view Until(char separator) {
        const std::string_view rest = Rest();
        const size_t at = rest.find(separator);
        const std::string_view field = rest.substr(0, at);
        Skip(at == std::string_view::npos ? rest.size() : at + 1);
        return field;
    }
    std::string_view Rest() const { return {reinterpret_cast<const char*>(data_), size_}; }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void Skip(size_t n) {
        data_ += n;
        size_ -= n;
    }
    const uint8_t* data_;
    size_t size_;
};

// An anonymous file holding the given bytes, named by "/proc/self/fd/N".
class TMemoryFile {
public:
    explicit TMemoryFile(std::string_view contents) : fd_(::memfd_create("fuzz", MFD_CLOEXEC)) {
        if (fd_ < 0 || ::write(fd_, contents.data(), contents.size()) != ssize_t(contents.size()))
            std::abort();
    }
    ~TMemoryFile() { ::close(fd_); }
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// Replaces every "@@" in line by "@<path>", so that the input can name a response file.
inline std::string WithResponseFile(std::string_view line, const std::string& path) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '@' && i + 1 < line.size() && line[i + 1] == '@') {
            out += "@" + path;
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

}  // namespace fuzz
