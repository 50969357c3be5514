// Sets an option of TArchiverOptions from "NAME=VALUE" text, by its property name.
#pragma once

#include <arckit/core/ArchiverOptions.h>

#include <string>

namespace arckit::arctool {

// Raises std::invalid_argument with a message for an unknown name or a value that does not fit.
// Small integers take -128..127; string options take the text as it stands; "jx" adds a pattern
// (repeat the option for several); PackFilter and ResFileUsage take their value names
// ("ruOnPack,ruOnUnpack"); IncludeExtraStreams takes true/false.
void SetOptionByName(TArchiverOptions& options, const std::string& assignment);

}  // namespace arckit::arctool
