// The new archive while it is written: a temporary file beside the final path, created with
// O_EXCL, buffered, and renamed over the final path only by Commit (after fsync). Destroying an
// uncommitted file removes it, so an error or an abort leaves no trace.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LzhTypes.h"

namespace arc::lzh::detail {

class TOutputFile {
public:
    TOutputFile() = default;
    ~TOutputFile();
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // finalPath's folder must exist; the temporary file is made there.
    [[nodiscard]] TLzhStatus Create(const std::string& finalPath);

    [[nodiscard]] TLzhStatus Write(const void* data, size_t size);
    [[nodiscard]] uint64_t Position() const { return position_; }
    // Overwrites bytes already written (a header whose sizes are known only after its data).
    [[nodiscard]] TLzhStatus PatchAt(uint64_t offset, const void* data, size_t size);
    // Drops everything from offset on.
    [[nodiscard]] TLzhStatus TruncateTo(uint64_t offset);
    // Flushes, sets the permission bits, fsyncs, renames over the final path and fsyncs its folder.
    [[nodiscard]] TLzhStatus Commit(mode_t mode);

    [[nodiscard]] const std::string& TemporaryPath() const { return tempPath_; }

private:
    [[nodiscard]] TLzhStatus Flush();
    void Discard();

    int fd_ = -1;
    std::string finalPath_, tempPath_;
    std::vector<uint8_t> buffer_;
    uint64_t position_ = 0;
    bool committed_ = false;
};

// The permission bits a new file gets from this process (0666 less the umask).
[[nodiscard]] mode_t DefaultFileMode();

}  // namespace arc::lzh::detail
