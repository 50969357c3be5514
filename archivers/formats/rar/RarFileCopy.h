// A RAR 5 "file copy": a member stored as a reference to an earlier member with the same content.
// libarchive lists it as an empty file; its data is that of the member it names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Format.h"

namespace arc::rar {

// The data of the copy whose header starts at copyHeader: the content of the last member named
// target whose header comes before it, read by a libarchive reader of its own over the archive
// at archiveOffset. Every read fails, saying why, when there is no such member or its size is not
// the copy's.
[[nodiscard]] std::unique_ptr<TDataSource> OpenFileCopy(int fd, int64_t archiveOffset, int64_t copyHeader,
                                                        const std::string& target, uint64_t size);

}  // namespace arc::rar
