// The cabinet format as our DLLs see it: libarchive walks the file table and decodes the folders
// (none, MSZIP, LZX); our own reading of the same tables adds what libarchive does not report
// (the method, an estimate of the packed size, DOS attributes), names in their encoding (UTF-8
// when flagged, else CP932, "\" as "/"), and refuses members of Quantum folders by name.
#pragma once

#include "Format.h"

namespace arc {

// Not final: CAB32.DLL, which also writes cabinets, reads them through it unchanged.
class TCabFormat : public TFormat {
public:
    [[nodiscard]] const char* Name() const override { return "CAB"; }
    void ConfigureReader(struct archive* reader) const override;
    [[nodiscard]] std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const override;
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const override;
    // A listing from the cabinet's file table alone, without libarchive: for handles, as the l
    // command judges the members libarchive refuses.
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadListing(int fd, int64_t archiveOffset) const override;
    [[nodiscard]] bool ListingTellsRefusedMembers() const override { return false; }
    [[nodiscard]] bool LooksLikeArchiveStart(int fd) const override;
    // One file holds the whole archive: its listing can be kept for the next handle.
    [[nodiscard]] bool CachesListings() const override { return true; }
};

}  // namespace arc
