// ZIP archives written with libzip: members that are kept are copied as they are stored (their
// compressed bytes are never decoded or recompressed), files are added deflated at the level asked
// or stored, names carry the UTF-8 flag when they are not ASCII, and Zip64 records appear where a
// size or an offset needs them. The new archive is written into a replacement file beside the old
// one and takes its place in one rename; libzip never makes a temporary file of its own. Members are
// found by the names the reader reports (a CP932 name without the UTF-8 flag as its UTF-8), not by
// their stored bytes. With a password, new files and links are encrypted; kept members stay as
// they were.
#pragma once

#include "ArchiveWriter.h"

namespace arc {

class TZipWriter final : public TArchiveWriter {
public:
    [[nodiscard]] bool StoresLinks(const TWriteSettings&) const override { return true; }
    // WinZip AES ("AES128", "AES192", "AES256", the default) or traditional PKWARE ("ZipCrypto"),
    // both written by libzip.
    [[nodiscard]] bool Encrypts(const std::string& encryption) const override;
    [[nodiscard]] TWriteResult Create(const TWriteJob& job) const override;
    [[nodiscard]] TWriteResult Rewrite(const TRewriteJob& job) const override;
    // A stub was put in front of the archive: the central directory's offsets are made to count
    // from the start of the file (ZipOffsets.cpp).
    [[nodiscard]] TWriteResult AdjustOffsets(const std::string& path) const override;
};

}  // namespace arc
