// arctool: the library's command-line front end, for scripts and for users without a display.
// Everything goes through TArchiveFile.
//
//   arctool list [--json] ARCHIVE
//   arctool type ARCHIVE
//   arctool extract [--flat] [-k|-n|--keep-newer-files|-y] [-C DIR|-d DIR] ARCHIVE [MEMBER...]
//   arctool add ARCHIVE [-C DIR] FILE...
//   arctool delete ARCHIVE MEMBER...
//   arctool update ARCHIVE [-C DIR] FILE...
//   arctool cat ARCHIVE MEMBER...
//   arctool sfx ARCHIVE [DIR]
//   options anywhere: -o NAME=VALUE (any option of the option set), --type atXxx
//
// Exit status: 0 success; 1 the archiver DLL returned a non-zero result (its code and text on
// standard error); 2 the library raised, or the command line was wrong (the message on standard
// error).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace arckit::arctool {

int RunArcTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool progressToTerminal);

}  // namespace arckit::arctool
