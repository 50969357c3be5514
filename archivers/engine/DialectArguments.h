// What every dialect's command line opens and ends with: the verb, and after the switches the
// archive, the folder, the names.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Command.h"
#include "CommandLine.h"

namespace arc {

// Whether a dialect knows the verb (and what it sets for it in the command).
using TVerbReading = std::function<bool(const std::string& verb)>;

// The verb that opens a command line, unquoted: true with next at the token after it. An ExtractMem
// line has none (its entry says the operation): true with the operation set and next at 0. An
// unknown or missing verb: false with parsed.code and parsed.error set.
[[nodiscard]] bool TakeVerb(const std::vector<TToken>& tokens, bool memoryExtraction,
                            const TVerbReading& reading, size_t& next, TParsedCommand& parsed);

// How a dialect reads a name as written (the ZIP dialects turn "[-]" and "[[]" back into "-" and
// "["); null: as it stands.
using TNameReading = std::function<std::string(const std::string& written)>;

// From tokens[i]: the archive (none: kErrNoArcFileFound), then the folder when takesFolder and
// the next argument ends in "/", then the names, each "@file" read as a response file (its names
// read the same way). Fills parsed.command, or parsed.code and parsed.error.
void TakeArchiveFolderAndNames(const std::vector<TToken>& tokens, size_t i, bool takesFolder,
                               const TNameReading& reading, TParsedCommand& parsed);

}  // namespace arc
