#include "SevenZipHeader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "LittleEndian.h"

namespace arc::sevenzip {

namespace {

constexpr size_t kStartHeaderSize = 32;
// An encoded header is a short description of how the real header is packed; a larger one is
// no header of this kind, and is not read whole.
constexpr uint64_t kMaxEncodedHeader = 64 * 1024;
// AES-256 with SHA-256, as 7-Zip names the coder.
constexpr unsigned char kAesCoder[4] = {0x06, 0xF1, 0x07, 0x01};
constexpr unsigned char kEncodedHeader = 0x17;

bool ReadExactly(int fd, void* buffer, size_t size, int64_t offset) {
    return pread(fd, buffer, size, offset) == ssize_t(size);
}

struct TStartHeader {
    uint64_t nextHeaderOffset = 0;  // from the end of the start header
    uint64_t nextHeaderSize = 0;
};

bool ReadStartHeader(int fd, int64_t offset, TStartHeader& header) {
    unsigned char bytes[kStartHeaderSize];
    if (!ReadExactly(fd, bytes, sizeof bytes, offset)) return false;
    if (std::memcmp(bytes, kSignature, sizeof kSignature) != 0) return false;
    // The CRC of the 20 bytes after it: a signature inside compressed data is no start header.
    if (uint32_t(crc32(0, bytes + 12, 20)) != Le32(bytes + 8)) return false;
    header.nextHeaderOffset = Le64(bytes + 12);
    header.nextHeaderSize = Le64(bytes + 20);
    return true;
}

int64_t FileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

}  // namespace

bool StartHeaderAt(int fd, int64_t offset) {
    TStartHeader header;
    return ReadStartHeader(fd, offset, header);
}

std::vector<int64_t> FindStartHeaders(int fd, int64_t from, int64_t to) {
    constexpr size_t kMaxStarts = 4;
    constexpr size_t kChunk = 1 << 20;
    std::vector<int64_t> starts;
    std::string chunk(kChunk + sizeof kSignature, '\0');
    for (int64_t at = from; at < to && starts.size() < kMaxStarts; at += kChunk) {
        const ssize_t n = pread(fd, chunk.data(), chunk.size(), at);
        if (n <= 0) break;
        const std::string_view view(chunk.data(), size_t(n));
        const std::string_view signature(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
        for (size_t i = view.find(signature);
             i != std::string_view::npos && i < kChunk && at + int64_t(i) < to;
             i = view.find(signature, i + 1))
            if (StartHeaderAt(fd, at + int64_t(i)) && starts.size() < kMaxStarts)
                starts.push_back(at + int64_t(i));
    }
    return starts;
}

bool HeaderEncrypted(int fd) {
    TStartHeader header;
    if (!ReadStartHeader(fd, 0, header)) return false;
    const int64_t size = FileSize(fd);
    if (header.nextHeaderSize == 0 || header.nextHeaderSize > kMaxEncodedHeader ||
        header.nextHeaderOffset > uint64_t(size) ||
        kStartHeaderSize + header.nextHeaderOffset + header.nextHeaderSize > uint64_t(size))
        return false;
    std::string bytes(size_t(header.nextHeaderSize), '\0');
    if (!ReadExactly(fd, bytes.data(), bytes.size(), int64_t(kStartHeaderSize + header.nextHeaderOffset)))
        return false;
    if (static_cast<unsigned char>(bytes[0]) != kEncodedHeader) return false;
    // The encoded header lists the coders of the real one; AES among them means a password.
    const std::string_view aes(reinterpret_cast<const char*>(kAesCoder), sizeof kAesCoder);
    return std::string_view(bytes).find(aes) != std::string_view::npos;
}

}  // namespace arc::sevenzip
