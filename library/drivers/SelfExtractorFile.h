// Writing a self-extracting file: its pieces (stub, configuration, archive) one after the other,
// then, for some formats, a trailer made from the length of the last piece.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace arckit {

using TSfxTrailer = std::function<std::string(uint64_t lastPieceSize)>;

// Every piece is opened before anything is written, so a missing one leaves nothing behind. An
// output that is one of the pieces (an archive named "a.exe", or a link to it) is refused with
// EArchiver: writing it would destroy that piece. The file is written beside the output under a
// name of its own (O_EXCL follows no link) and renamed over it once complete, so a failed copy
// leaves no half-written program; it is created runnable as far as the umask allows, since on
// Linux it is a program (it is only copied here, never run).
void WriteSelfExtractor(const std::string& output, const std::vector<std::string>& pieces,
                        const TSfxTrailer& trailer = nullptr);

// The path with the extension of its file name (from its last ".") replaced by extension, or
// extension appended when the name has none.
std::string ReplaceExtension(const std::string& path, const std::string& extension);
// The self-extractor's path: the archive's with extension, in dir when one is given.
std::string SelfExtractorPath(const std::string& archive, const std::string& dir,
                              const std::string& extension);

}  // namespace arckit
