// The new archive while it is written: an unnamed file in the final path's folder (see
// ReplacementFile.h), buffered, and put in place over the final path only by Commit (after fsync).
// Destroying an uncommitted file discards it, so an error, an abort or a killed process leaves no
// trace.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LzhTypes.h"
#include "ReplacementFile.h"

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
    // Flushes, gives the file owner's owner and group (as far as we may) and the permission bits,
    // fsyncs, puts it in place over the final path and fsyncs its folder.
    [[nodiscard]] TLzhStatus Commit(mode_t mode, const struct stat* owner = nullptr);

private:
    [[nodiscard]] TLzhStatus Flush();

    TReplacementFile file_;
    std::string finalPath_;
    std::vector<uint8_t> buffer_;
    uint64_t position_ = 0;
};

}  // namespace arc::lzh::detail
