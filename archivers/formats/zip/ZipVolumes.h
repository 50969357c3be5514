// Split ZIP archives as Info-ZIP's "zip -s" writes them: a whole archive cut into name.z01,
// name.z02, ..., name.zip (the last), each at most the volume size, the first starting with the
// split signature. No header, data descriptor or directory entry is cut: a piece ends early where
// the next one would not fit. Local header offsets count from the start of their own piece, beside
// the piece's number, in the directory and in the end record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ReplacementFile.h"

namespace arc::zipwrite {

// Info-ZIP's smallest split size.
inline constexpr uint64_t kMinVolumeSize = 64 * 1024;
// Offsets within a piece are 32 bits.
inline constexpr uint64_t kMaxVolumeSize = 0xFFFFFFFFu;

// "-s" sizes as zip takes them: a number with k, m or g (megabytes without one); 0 for no split.
// Nothing for text that is no size, or one outside kMinVolumeSize..kMaxVolumeSize.
[[nodiscard]] std::optional<uint64_t> ParseVolumeSize(std::string_view text);

// The file name of piece number (1-based) of a set of count pieces for the archive path.
[[nodiscard]] std::string VolumeName(const std::string& path, size_t number, size_t count);

struct TVolumesWritten {
    std::string error;   // "" on success
    bool whole = false;  // the archive fits in one piece: the caller puts it in place as it is
};

// Cuts the complete archive in wholeFd into the pieces of path, each written beside its name and
// put in place when complete (finish applied), the last piece last. Nothing is written when the
// archive cannot be cut (Zip64 records, a header longer than a piece).
[[nodiscard]] TVolumesWritten WriteVolumes(int wholeFd, const std::string& path, uint64_t volumeSize,
                                           const TReplacementFile::TFinish& finish);

// Removes the pieces of an older, longer set beside path, from piece number first on.
void RemoveVolumesFrom(const std::string& path, size_t first);

}  // namespace arc::zipwrite
