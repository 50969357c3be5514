// What a ZIP member's central directory entry adds to what libarchive reports of it: the same for
// the full reader and for the listing walk, which makes libarchive's part itself.
#pragma once

#include <string>

#include "Member.h"
#include "ZipDirectory.h"

namespace arc::zip {

// Name, method, packed size, CRC, OS type, the finer times and the DOS attributes of entry.
void CompleteFromEntry(const TDirectoryEntry& entry, TMember& member);

// The warning for an end record whose directory size is off by sizeFieldError bytes ("" for 0).
[[nodiscard]] std::string DirectorySizeWarning(int64_t sizeFieldError);

}  // namespace arc::zip
