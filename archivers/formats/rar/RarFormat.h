// RAR archives as our DLL sees them: libarchive's RAR 4 and RAR 5 readers list and decode the
// members; our reading of each RAR 4 file header adds the method, packed size, CRC-32, host and DOS
// attributes. An archive may start behind a self-extractor stub, at its signature.
#pragma once

#include "Format.h"

namespace arc {

class TRarFormat final : public TFormat {
public:
    [[nodiscard]] const char* Name() const override { return "RAR"; }
    void ConfigureReader(struct archive* reader) const override;
    [[nodiscard]] std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const override;
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const override;
    [[nodiscard]] bool LooksLikeArchiveStart(int fd) const override;
    // RAR 4 with the main header's password flag, RAR 5 with an archive encryption header.
    [[nodiscard]] bool HeadersEncrypted(int fd) const override;
    // libarchive refuses encrypted RAR 4 members and fails on RAR 5 encryption; libunarr reads
    // none either.
    [[nodiscard]] bool DecryptsMembers() const override { return false; }
};

}  // namespace arc
