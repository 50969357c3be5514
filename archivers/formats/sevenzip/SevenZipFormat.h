// The 7z format as our DLL sees it: our own reader (SevenZipReader.h) reads every archive whose
// coders it has (Copy, LZMA, LZMA2, Deflate, BZip2, the branch filters and Delta, AES with a
// password), libarchive the others (PPMd, BCJ2, Deflate64) with our method and packed sizes; our
// look at the start header finds archives behind a stub and tells encrypted headers from damage,
// and our own writer makes and changes archives (SevenZipWriter.h).
#pragma once

#include "Format.h"
#include "SevenZipWriter.h"

namespace arc {

class TSevenZipFormat final : public TFormat {
public:
    [[nodiscard]] const char* Name() const override { return "7z"; }
    void ConfigureReader(struct archive* reader) const override;
    [[nodiscard]] std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const override;
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const override;
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetailsWithPassword(
        int fd, int64_t archiveOffset, const char* passphrase) const override;
    [[nodiscard]] const TArchiveWriter* Writer() const override { return &writer_; }
    // A 7z archive without members is still one (its start header alone).
    [[nodiscard]] bool RemovesEmptiedArchive() const override { return false; }
    // One file holds the whole archive: its listing can be kept for the next handle.
    [[nodiscard]] bool CachesListings() const override { return true; }
    [[nodiscard]] bool HeadersEncrypted(int fd) const override;
    // The start header libarchive would take (here, or in its window behind a stub) has a header
    // whose counts fit its size (SevenZipHeaderCheck.h).
    [[nodiscard]] bool HeadersFit(int fd, int64_t archiveOffset) const override;
    // libarchive names a coder it does not have ("Unexpected codec ID"): that is a method, not damage.
    [[nodiscard]] bool SaysMethodUnsupported(const std::string& error) const override;
    [[nodiscard]] bool LooksLikeArchiveStart(int fd) const override;

private:
    TSevenZipWriter writer_;
};

}  // namespace arc
