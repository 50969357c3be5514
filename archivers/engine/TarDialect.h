// TAR32's command-line dialect, as the TAR family's drivers write it:
//
//     x|c [switches] -f "<archive>" [-o "<folder>/"] ["<name>" ...] ["@<response file>"]
//     [switches] -f "<archive>" "<name>"                      (ExtractMem: no verb)
#pragma once

#include <string_view>

#include "Command.h"

namespace arc {

[[nodiscard]] TParsedCommand ParseTarCommand(std::string_view line, bool memoryExtraction);

}  // namespace arc
