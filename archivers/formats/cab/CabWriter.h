// Cabinets written with Debian's libgcab, MSZIP-compressed (or stored). The
// cabinet is written into a replacement file beside its final name and put in place in one rename
// when complete. Cabinets hold no folder members: folders come in through the files below them.
#pragma once

#include "ArchiveWriter.h"

namespace arc {

class TCabWriter final : public TArchiveWriter {
public:
    [[nodiscard]] bool BackslashSeparatesFolders() const override { return true; }
    [[nodiscard]] TWriteResult Create(const std::string& path, const std::vector<TFileToAdd>& files,
                                      const TWriteSettings& settings,
                                      const TWriteEvents& events) const override;
    // libgcab cannot copy members as they are stored: the members kept are decoded into a private
    // folder beside the archive and compressed again with the files added.
    [[nodiscard]] TWriteResult Rewrite(const std::string& path,
                                       const std::function<bool(const std::string&)>& keep,
                                       const std::vector<TFileToAdd>& files, const TWriteSettings& settings,
                                       const TWriteEvents& events) const override;
};

}  // namespace arc
