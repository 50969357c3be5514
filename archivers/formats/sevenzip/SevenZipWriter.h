// 7z archives written with libarchive's 7z writer: LZMA2 at the level asked (libarchive's own
// default, 6, without one) or stored, as one solid block (the only form libarchive writes). No
// Debian library copies 7z members as they are stored, so a change decodes every member it
// keeps and compresses it again; an encrypted member cannot be kept that way and refuses the
// change (0x800A). The new archive is written beside the old one and takes its place in one
// rename once complete.
#pragma once

#include "ArchiveWriter.h"

namespace arc {

class TSevenZipWriter final : public TArchiveWriter {
public:
    [[nodiscard]] bool StoresLinks(const TWriteSettings&) const override { return true; }
    [[nodiscard]] TWriteResult Create(const std::string& path, const std::vector<TFileToAdd>& files,
                                      const TWriteSettings& settings,
                                      const TWriteEvents& events) const override;
    [[nodiscard]] TWriteResult Rewrite(const std::string& path,
                                       const std::function<bool(const std::string&)>& keep,
                                       const std::vector<TFileToAdd>& files, const TWriteSettings& settings,
                                       const TWriteEvents& events) const override;
};

}  // namespace arc
