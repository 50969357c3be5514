// The LHA family's command lines (UNLHA32 and the DLLs that take the same lines):
//   <verb> [switches] [free text] "<archive>" ["<folder>/"] ["<name>" ...] ["@<response file>"] [free text]
// Verbs: x e (extract with / without folders), l v (list), t (test), a u f (add, update, freshen),
// d (delete), s (self-extracting archive); ExtractMem lines have no verb. Switches come before the
// archive name; every argument after it is a folder or a name, so a name may start with "-". The
// names of a response file are taken line by line as they stand (see ReadResponseFile).
#pragma once

#include <string_view>

#include "Command.h"

namespace arc {

[[nodiscard]] TParsedCommand ParseLhaCommand(std::string_view line, bool memoryExtraction);

}  // namespace arc
