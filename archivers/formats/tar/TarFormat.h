// The tar family as our DLLs see it: whatever libarchive reads of tar (ustar, pax, GNU), cpio, ar
// and rpm, under any compression it knows, and a single compressed file as one member named after
// the file. The kind of archive (format and compression) is what GetArchiveType reports.
#pragma once

#include "Format.h"
#include "TarWriter.h"

namespace arc {

class TTarFormat final : public TFormat {
public:
    [[nodiscard]] const char* Name() const override { return "TAR"; }
    void ConfigureReader(struct archive* reader) const override;
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const override;
    [[nodiscard]] int StreamTypeCode(struct archive* reader) const override;
    [[nodiscard]] bool LooksLikeArchiveStart(int fd) const override;
    [[nodiscard]] const TArchiveWriter* Writer() const override { return &writer_; }
    // A compressed tar is listed by decompressing all of it; each viewer lists it twice.
    [[nodiscard]] bool CachesListings() const override { return true; }
    void TidyMember(TMember& member) const override;
    // Unix archives: names are the bytes of the file system they came from (bsdtar and GNU tar keep them).
    [[nodiscard]] const char* LegacyNameCharset() const override { return nullptr; }
    [[nodiscard]] bool PassesOver(const TMember& member) const override;

private:
    TTarWriter writer_;
};

// GetArchiveType's kind code for what libarchive found: 1 tar, 2 tar.gz, 3 tar.Z, 4 gz, 5 Z,
// 6 tar.bz2, 7 bz2, 8 tar.lzma, 9 tar.xz, 10 lzma, 11 xz, 12 tar.zst, 13 zst, 14 tar.lz4, 15 lz4;
// cpio (and rpm, whose payload is one) 32 and ar 48, each plus the code of its compression alone
// (0 none, 4 gz, ...); 0 for what is no archive of ours (a plain file that only the raw reader
// takes, a compression we have no code for).
[[nodiscard]] int TarKindCode(int archiveFormat, int filterCode);

}  // namespace arc
