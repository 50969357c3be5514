// "CAB32.DLL": cabinets listed, extracted and made through the engine in CAB32's command-line
// dialect. ARCKIT_DLL_NAME is the file name that archivers/cab32/CMakeLists.txt gives the module.
#include "CabDialect.h"
#include "Exports.h"
#include "WritableCabFormat.h"

namespace {

const arc::TWritableCabFormat cabFormat;
const arc::TDllDescription cabDescription{ARCKIT_DLL_NAME, cabFormat, arc::ParseCabCommand, 100};

}  // namespace

ARCENGINE_DEFINE_DLL(Cab, cabDescription)
