// The command lines of UNRAR32, as the library writes them:
//   -x|-e [-u] [-y] [-s] [free text] "<archive>" ["<folder>/"] ["<name>" ...] ["@<response file>"]
// Switches are case-sensitive. "-x" extracts with the stored folders, "-e" without, "-l"/"-v" list,
// "-t" tests; ExtractMem lines have no verb and take no folder. The overwrite rule is the last of
// "-o" (always), "-o-" (never), "-u" and "-f" (only by a newer member); without one an existing file
// is replaced, as answering yes to unrar's question would ("-y": yes to all; we never ask). "-s"
// (whole stored paths) is how names always match; "-e2" (paths leaving the destination are refused)
// is always on, so "-e1" changes nothing. "-p<password>" is taken and wiped: no reader of ours
// decrypts RAR, so an encrypted member fails with 0x800A either way. "-h", "-q", "-r" and unknown
// switches are accepted and change nothing.
#pragma once

#include <string_view>

#include "Command.h"

namespace arc {

[[nodiscard]] TParsedCommand ParseUnrarCommand(std::string_view line, bool memoryExtraction);

}  // namespace arc
