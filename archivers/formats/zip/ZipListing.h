// A ZIP archive's members for a listing alone: one pass over its central directory, entry by
// entry, without libarchive; the local headers are only looked at through a window of the file
// (few reads where members are small), for the full reader's checks and the fields only they hold.
// Every member reads as the full reader (ZipFormat.cpp) makes it, and damage fails as it does.
#pragma once

#include <memory>

#include "Format.h"

namespace arc::zip {

// The listing of the archive that ends the file, or null where only the full reader can say what
// the archive holds (no readable directory, members out of order or sharing a header, a symlink
// whose target only libarchive decodes): that reader then reports it as it always does.
[[nodiscard]] std::unique_ptr<TMemberDetails> ReadListing(int fd, int64_t fileSize);

}  // namespace arc::zip
