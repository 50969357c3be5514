// The command lines of CAB32.DLL, as the library writes them:
//   -x|-a|-f [-o] [-i] [-r] ["-h<folder>/"] [-j] [-q] [free text] "<archive>" ["<folder>/"]
//      ["<name>" ...] ["@<response file>"]
// "-x" extracts, "-a" makes a cabinet of the files named, "-f" makes a self-extracting file from
// the cabinet into the folder; ExtractMem lines have no verb and take no folder. "-o" overwrites
// regardless of times, "-r" takes the content of named folders and matches wildcards in every
// subfolder (without it, only the files named or matched), "-j" drops the stored folders (adding:
// stores file names only). "-i" (no dialog), "-q" (quiet), "-h" (the work folder: temporary files
// always sit beside the file they replace) and unknown switches change nothing.
#pragma once

#include <string_view>

#include "Command.h"

namespace arc {

[[nodiscard]] TParsedCommand ParseCabCommand(std::string_view line, bool memoryExtraction);

}  // namespace arc
