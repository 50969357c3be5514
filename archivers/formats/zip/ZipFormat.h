// The ZIP format as our DLLs see it: libarchive's seekable reader walks the central directory and
// decodes the members; our own reading of the same directory adds what libarchive does not report
// (method, packed size, CRC-32, host system, DOS attributes), names in the encoding each one was
// written in (the UTF-8 flag, Info-ZIP's Unicode path, else CP932), and checks that every local
// header agrees with its directory entry.
#pragma once

#include "Format.h"

namespace arc {

// Not final: the DLLs that also write ZIP archives read them through it unchanged.
class TZipFormat : public TFormat {
public:
    [[nodiscard]] const char* Name() const override { return "ZIP"; }
    void ConfigureReader(struct archive* reader) const override;
    [[nodiscard]] std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const override;
    [[nodiscard]] int64_t RecordedStart(int fd, int64_t fileSize) const override;
    [[nodiscard]] std::vector<TBytePatch> CorrectedFields(int fd, int64_t fileSize) const override;
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const override;
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadListing(int fd, int64_t archiveOffset) const override;
    [[nodiscard]] bool LooksLikeArchiveStart(int fd) const override;
    // An emptied ZIP archive is still one: the end record alone.
    [[nodiscard]] bool RemovesEmptiedArchive() const override { return false; }
    // One file holds the whole archive: its listing can be kept for the next handle.
    [[nodiscard]] bool CachesListings() const override { return true; }
    // "zip -s" sets and 7-Zip's ".zip.001" cuts, joined in memory (ZipSplit.h).
    [[nodiscard]] TJoinedVolumes JoinVolumes(const std::string& path) const override;
    [[nodiscard]] bool IsVolumeOfSet(const std::string& path) const override;
};

}  // namespace arc
