// The ARJ format as our DLLs see it. libarchive does not read ARJ, so every member comes from our
// own header reader (ArjHeaders) and decoders (ArjDecoder), and archives are written by ArjWriter.
#pragma once

#include "Format.h"

namespace arc {

class TArjFormat final : public TFormat {
public:
    [[nodiscard]] const char* Name() const override { return "ARJ"; }
    void ConfigureReader(struct archive* reader) const override;
    [[nodiscard]] bool LibarchiveReads() const override { return false; }
    [[nodiscard]] std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const override;
    [[nodiscard]] std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const override;
    [[nodiscard]] const TArchiveWriter* Writer() const override;
    [[nodiscard]] bool LooksLikeArchiveStart(int fd) const override;
};

}  // namespace arc
