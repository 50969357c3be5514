// Reading a 7z archive's header into its model: the start header and its CRC, the next header and
// its CRC, encoded headers decoded first (their CRC checked, a password taken where AES hides them).
// Every count is bounded by the bytes left to describe it, so a hostile header never makes a large
// allocation; bind pairs, packed streams and sizes that point nowhere or do not add up are damage.
#pragma once

#include <string>

#include "SevenZipArchive.h"
#include "SevenZipDecryption.h"

namespace arc::sevenzip {

enum class TParseStatus {
    Ok,
    Damaged,        // the header does not read
    NeedsPassword,  // the header is encrypted and no password was given
    WrongPassword,  // the header is encrypted and does not decrypt with the password given
    Unsupported,    // the header is packed with a coder this reader does not have
};

struct TParseResult {
    TParseStatus status = TParseStatus::Damaged;
    std::string error;
    TArchiveModel archive;
};

[[nodiscard]] TParseResult ParseArchive(int fd, int64_t offset, TKeyCache& keys);

// The model's header alone, from its bytes (a plain header, no encoded one); for the fuzz target.
[[nodiscard]] TParseResult ParseHeaderBytes(const std::string& header, uint64_t packedBytesAvailable);

}  // namespace arc::sevenzip
