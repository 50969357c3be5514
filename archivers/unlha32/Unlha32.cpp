// "UNLHA32.DLL": LZH archives through the engine, in the LHA family's command-line dialect.
// ARCKIT_DLL_NAME is the file name that archivers/unlha32/CMakeLists.txt gives the module.
#include "Exports.h"
#include "LhaDialect.h"
#include "LzhFormat.h"

namespace {

const arc::TLzhFormat lzhFormat;
const arc::TDllDescription unlhaDescription{ARCKIT_DLL_NAME, lzhFormat, arc::ParseLhaCommand, 100};

}  // namespace

ARCENGINE_DEFINE_DLL(Unlha, unlhaDescription)
