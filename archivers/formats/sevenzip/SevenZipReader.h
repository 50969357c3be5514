// Our own reader of 7z archives for the engine: the members from the archive's model, their data
// decoded folder by folder (a solid folder streamed, member after member), each checked against its
// CRC. Archives with a coder it does not have are left to libarchive, whose members it completes
// with the method and packed size.
#pragma once

#include <memory>

#include "Format.h"
#include "SevenZipArchive.h"

namespace arc::sevenzip {

class TKeyCache;

// The reader's view of the archive at offset, or null when its header does not read here (damaged,
// encrypted without the right password, or packed with a coder we do not have).
[[nodiscard]] std::unique_ptr<TMemberDetails> ReadArchiveDetails(int fd, int64_t offset,
                                                                 const char* passphrase);

// Whether our reader decodes every member of the archive (else libarchive reads it).
[[nodiscard]] bool ReadsEveryMember(const TArchiveModel& archive);

}  // namespace arc::sevenzip
