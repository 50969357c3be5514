// The LZH format as our DLLs and the self-extractor see it: libarchive reads headers of levels 0-3
// and decodes -lh0-, -lz4-, -lh5-, -lh6- and -lh7-; the LZH library of ours (arclzh) adds what
// libarchive does not report (method, packed size, CRC-16, OS id, names in the encoding each one
// was written in), decodes -lh1-, finds archives anywhere in a file and writes archives.
#pragma once

#include "Format.h"

namespace arc {

class TLzhFormat final : public TFormat {
public:
    TLzhFormat();
    ~TLzhFormat() override;
    [[nodiscard]] const char* Name() const override { return "LZH"; }
    void ConfigureReader(struct archive* reader) const override;
    [[nodiscard]] std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const override;
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const override;
    // A listing from arclzh's walk of the headers alone, without libarchive: for handles, which
    // list a member libarchive refuses as arclzh reads it.
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadListing(int fd, int64_t archiveOffset) const override;
    [[nodiscard]] bool ListingTellsRefusedMembers() const override { return false; }
    [[nodiscard]] const TArchiveWriter* Writer() const override;
    // GetArchiveType: 1 for an LZH archive (also behind a self-extractor stub).
    [[nodiscard]] int ArchiveTypeCode() const override { return 1; }
    [[nodiscard]] bool LooksLikeArchiveStart(int fd) const override;
    // An LZH file without members is no archive to any reader: the LHA tools remove it.
    [[nodiscard]] bool RemovesEmptiedArchive() const override { return true; }
    // One file holds the whole archive: its listing can be kept for the next handle.
    [[nodiscard]] bool CachesListings() const override { return true; }
};

// Whether libarchive itself decodes the method.
[[nodiscard]] bool LibarchiveDecodes(const std::string& method);

}  // namespace arc
