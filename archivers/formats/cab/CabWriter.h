// Cabinets written with Debian's libgcab, MSZIP-compressed (or stored). The
// cabinet is written into a replacement file beside its final name and put in place in one rename
// when complete. Cabinets hold no folder members: folders come in through the files below them.
#pragma once

#include "ArchiveWriter.h"

namespace arc {

class TCabWriter final : public TArchiveWriter {
public:
    [[nodiscard]] bool BackslashSeparatesFolders() const override { return true; }
    [[nodiscard]] TWriteResult Create(const TWriteJob& job) const override;
    // libgcab cannot copy members as they are stored: the members kept are decoded into a private
    // folder beside the archive and compressed again with the files added.
    [[nodiscard]] TWriteResult Rewrite(const TRewriteJob& job) const override;
};

}  // namespace arc
