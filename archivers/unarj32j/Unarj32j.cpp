// "UNARJ32J.DLL": ARJ archives through the engine, in the LHA family's command-line dialect.
// ARCKIT_DLL_NAME is the file name that archivers/unarj32j/CMakeLists.txt gives the module.
#include "ArjFormat.h"
#include "Exports.h"
#include "LhaDialect.h"

namespace {

const arc::TArjFormat arjFormat;
const arc::TDllDescription unarjDescription{ARCKIT_DLL_NAME, arjFormat, arc::ParseLhaCommand, 100};

}  // namespace

ARCENGINE_DEFINE_DLL(Unarj, unarjDescription)
