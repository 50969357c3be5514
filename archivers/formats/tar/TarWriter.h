// Writing tar archives (pax, UTF-8 names) through libarchive, plain or under gzip, bzip2, xz or
// zstd. A change copies the members it keeps from the old archive and writes the whole archive
// anew: a compressed tar has no place to add to.
#pragma once

#include <string>

#include "ArchiveWriter.h"

namespace arc {

class TTarWriter final : public TArchiveWriter {
public:
    [[nodiscard]] bool StoresLinks(const TWriteSettings&) const override { return true; }
    [[nodiscard]] bool StoresNameBytes() const override { return true; }
    [[nodiscard]] TWriteResult Create(const TWriteJob& job) const override;
    [[nodiscard]] TWriteResult Rewrite(const TRewriteJob& job) const override;
};

// The compression a new archive gets: the one asked for ("gzip", "bzip2", "xz", "zstd", "none"),
// else the one its name's extension says (".tgz", ".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst",
// ".tar.lzma", ".tar.lz4", ...), else none. Gzip asked of a name that says another compression
// gives that one: the compressed-tar driver asks for gzip whatever the name.
[[nodiscard]] std::string TarCompressionFor(const std::string& path, const std::string& asked);

}  // namespace arc
