// The command lines of the unzip family (UNZIP32, and the listing side of the DLLs that take the
// same lines), as the library writes them:
//   -x [-o] [--i] [-j] [-P <password>] [free text] "<archive>" ["<folder>/"] ["<name>" ...]
//      ["@<response file>"]
// "-x" before the archive means extract (it is also what unzip does without a switch); ExtractMem
// lines have no verb. "-o" overwrites regardless of times, "-j" drops the stored folders, "--i"
// (no dialog) and unknown switches change nothing; "-l" lists and "-t" tests, "-P" gives the
// password of encrypted members ("-Psecret" or "-P secret"), as in unzip. Names come as unzip's
// wildcards spell literal characters: a leading "[-]" is "-", "[[]" is "[".
#pragma once

#include <string>
#include <string_view>

#include "Command.h"

namespace arc {

[[nodiscard]] TParsedCommand ParseUnzipCommand(std::string_view line, bool memoryExtraction);

// A name as the library writes it for unzip ("[-]a/b[[]1].txt") back to the name it stands for.
[[nodiscard]] std::string UnzipLiteralName(std::string_view written);

}  // namespace arc
