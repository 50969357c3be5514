// 7z archives written by our own code as 7-Zip writes them: solid blocks sized by the level and
// grouped by extension (one per file with -ms=off), LZMA2 at 7-Zip's presets (Copy at -mx0), the
// x86 or ARM64 branch filter for executables, AES with a password (-mhe=on hides the header
// too), the header packed with LZMA. A change copies every folder it leaves whole byte for byte
// and encodes only the members of folders it changes again (decoded through libarchive, or an
// encrypted one by our own reader with the password, encoded again under it; without the
// password it refuses the change, 0x800A). The new archive is written beside the old one and
// takes its place in one rename once complete.
#pragma once

#include "ArchiveWriter.h"

namespace arc {

class TSevenZipWriter final : public TArchiveWriter {
public:
    [[nodiscard]] bool StoresLinks(const TWriteSettings&) const override { return true; }
    [[nodiscard]] bool Encrypts(const std::string& encryption) const override;
    [[nodiscard]] TWriteResult Create(const TWriteJob& job) const override;
    [[nodiscard]] TWriteResult Rewrite(const TRewriteJob& job) const override;
};

}  // namespace arc
