// "UNRAR32.DLL": RAR archives through the engine, read only, in unrar's command-line dialect.
// ARCKIT_DLL_NAME is the file name that archivers/unrar32/CMakeLists.txt gives the module.
#include "Exports.h"
#include "RarFormat.h"
#include "UnrarDialect.h"

namespace {

const arc::TRarFormat rarFormat;
const arc::TDllDescription unrarDescription{ARCKIT_DLL_NAME, rarFormat, arc::ParseUnrarCommand, 100};

}  // namespace

ARCENGINE_DEFINE_DLL(Unrar, unrarDescription)
