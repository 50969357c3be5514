// "7-zip32.dll": 7z archives listed, extracted, created and changed through the engine in 7-Zip's
// command-line dialect. ARCKIT_DLL_NAME is the file name that archivers/sevenzip32/CMakeLists.txt
// gives the module.
#include "Exports.h"
#include "SevenZipDialect.h"
#include "SevenZipFormat.h"

namespace {

const arc::TSevenZipFormat sevenZipFormat;
const arc::TDllDescription sevenZipDescription{ARCKIT_DLL_NAME, sevenZipFormat, arc::ParseSevenZipCommand,
                                               100};

}  // namespace

ARCENGINE_DEFINE_DLL(SevenZip, sevenZipDescription)
