// The decompression filters libarchive runs inside this process, through the libraries Debian's
// libarchive is linked with. Never archive_read_support_filter_all: for lrzip, lzop and grzip it
// starts outside programs, which the first bytes of the file would then choose.
#pragma once

#include <archive.h>

namespace arc {

inline void EnableInProcessFilters(struct archive* reader) {
    archive_read_support_filter_gzip(reader);
    archive_read_support_filter_bzip2(reader);
    archive_read_support_filter_xz(reader);
    archive_read_support_filter_lzma(reader);
    archive_read_support_filter_lzip(reader);
    archive_read_support_filter_compress(reader);
    archive_read_support_filter_zstd(reader);
    archive_read_support_filter_lz4(reader);
    archive_read_support_filter_rpm(reader);
}

}  // namespace arc
