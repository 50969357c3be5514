// The command lines of "7-zip32.dll", in 7-Zip's own syntax, as the library writes them:
//   <x|e|a|u|d|l|t> [-ao{a,s,u,t}] [-ms=off] [-hide] [-r-|-r] ["-w<dir>/"] [-y] [-mx=N] [-m<switch>=<value>]
//       ["-p<password>"] ["-x!<pattern>" ...]
//       ["-o<dir>/"] [free text] "<archive>" ["<name>" ...] ["@<response file>"]
// Switches come before the archive; every argument after it is a name. "-o" is the destination
// of an extraction and the base folder of files added; a delete takes none.
#pragma once

#include <string_view>

#include "Command.h"

namespace arc {

[[nodiscard]] TParsedCommand ParseSevenZipCommand(std::string_view line, bool memoryExtraction);

}  // namespace arc
