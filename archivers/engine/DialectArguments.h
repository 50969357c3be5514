// What every dialect's command line ends with, after its verb and switches: the archive, the
// folder, the names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Command.h"
#include "CommandLine.h"

namespace arc {

// How a dialect reads a name as written (the ZIP dialects turn "[-]" and "[[]" back into "-" and
// "["); null: as it stands.
using TNameReading = std::function<std::string(const std::string& written)>;

// From tokens[i]: the archive (none: kErrNoArcFileFound), then the folder when takesFolder and
// the next argument ends in "/", then the names, each "@file" read as a response file (its names
// read the same way). Fills parsed.command, or parsed.code and parsed.error.
void TakeArchiveFolderAndNames(const std::vector<TToken>& tokens, size_t i, bool takesFolder,
                               const TNameReading& reading, TParsedCommand& parsed);

}  // namespace arc
