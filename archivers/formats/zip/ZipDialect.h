// The command lines of the zip family, as the library writes them for ZIP32J.DLL:
//   [-d|-f] [-S] [-D] [-v] [-q] [-r] [-o] [-u] [-j] [-FF] [-k] [-0..-9] [-J]
//       [-P <password>] [-em=AES256|AES192|AES128|ZipCrypto] [-s<size>] [free text]
//       "<archive>" ["<folder>/"] ["<name>" ...] ["@<response file>"] [free text]
//   -A <self-extracting file>
// and for LMZIP32.DLL's packer ("-ru [-o] [-j] ... "<archive>" names", names written as they are).
// Without a verb the files are added; "-d" deletes, "-f" freshens, "-u" updates, "-A" adjusts the
// offsets of a file with a stub in front (the rest of the line is its path, unquoted). Names come
// as unzip's wildcards spell literal characters: a leading "[-]" is "-", "[[]" is "[". "-P"
// encrypts the files added, with WinZip AES-256 unless "-em=" names another method (ZipCrypto, the
// traditional one, only for readers that know nothing else). "-s<size>" (or "-s <size>": 100k, 2m,
// 1g, megabytes without a unit, at least 64k) writes the archive as zip -s does, in pieces.
#pragma once

#include <string_view>

#include "Command.h"

namespace arc {

// ZIP32J.DLL: zip lines through "Zip", unzip lines through the listing entries (ExtractMem).
[[nodiscard]] TParsedCommand ParseZipCommand(std::string_view line, bool memoryExtraction);

// LMZIP32.DLL: "-ru" and "-A" lines through "Zip", unzip lines through "Unzip" and ExtractMem.
[[nodiscard]] TParsedCommand ParseLmzipCommand(std::string_view line, bool memoryExtraction);

}  // namespace arc
