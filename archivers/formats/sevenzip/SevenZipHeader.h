// The few facts of a 7z file our format reads itself, beside libarchive: where an archive starts
// and whether its header is hidden behind a password.
#pragma once

#include <cstdint>
#include <vector>

namespace arc::sevenzip {

// "7z\xBC\xAF\x27\x1C": the signature that opens the start header.
inline constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

// Whether a start header with a valid CRC stands at offset.
[[nodiscard]] bool StartHeaderAt(int fd, int64_t offset);

// The offsets of the signatures with a valid start header from `from` up to `to`, nearest first
// (at most a few: a stub is small and the rest is archive data).
[[nodiscard]] std::vector<int64_t> FindStartHeaders(int fd, int64_t from, int64_t to);

// Whether the archive starting at offset 0 has an encoded header whose coders include AES.
[[nodiscard]] bool HeaderEncrypted(int fd);

}  // namespace arc::sevenzip
