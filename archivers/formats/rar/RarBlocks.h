// Walks of the block chains of RAR 4 and RAR 5 archives, read only where libarchive leaves
// something unsaid: whether an archive reaches its end-of-archive block, and the file system
// redirection and encryption a RAR 5 file header carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace arc::rar {

// Whether the archive that starts at offset (its signature) in the file reaches its
// end-of-archive block through whole blocks. A cut archive does not: libarchive takes the end of
// the file for the end of the archive.
[[nodiscard]] bool ReachesEndBlock(int fd, int64_t offset);

struct TEndBlock {
    bool reached = false;
    bool goesOn = false;  // its flags say that the set goes on in the next volume
};
[[nodiscard]] TEndBlock ReadEndBlock(int fd, int64_t offset);

// Whether the file holds a RAR 5 archive at offset.
[[nodiscard]] bool IsRar5At(int fd, int64_t offset);

// RAR 5 redirection types (the file system redirection record of a file header).
inline constexpr uint64_t kRedirectFileCopy = 4;

struct TRar5Redirect {
    uint64_t type = 0;
    std::string target;  // as stored: UTF-8, "/" between folders
};

struct TRar5FileHeader {
    int64_t offset = -1;  // where the file header starts
    uint64_t size = 0;    // unpacked
    std::optional<TRar5Redirect> redirect;
    // An encryption record: libarchive would hand out the encrypted bytes of a stored member.
    bool encrypted = false;
};

// The first file header at or after offset (service headers and the main header passed over), or
// nothing when no whole one with a right CRC is there.
[[nodiscard]] std::optional<TRar5FileHeader> ReadRar5FileHeader(int fd, int64_t offset);

}  // namespace arc::rar
