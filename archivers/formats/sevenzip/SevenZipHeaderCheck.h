// A walk over a 7z header before libarchive reads it. libarchive allocates its tables from the
// counts a header claims (files, folders, streams) before it reads what they describe, so a few
// hostile bytes make it take gigabytes and hang. The header is read here first (decoded where it is
// packed with LZMA or LZMA2) and refused when a count is more than its own bytes could describe.
#pragma once

#include <cstdint>

namespace arc::sevenzip {

// Whether the archive starting at offset has a header that reads and whose counts fit its size.
[[nodiscard]] bool HeaderCountsFit(int fd, int64_t offset);

}  // namespace arc::sevenzip
