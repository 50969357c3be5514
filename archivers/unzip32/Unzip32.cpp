// "UNZIP32.DLL": ZIP archives through the engine, read only, in unzip's command-line dialect.
// ARCKIT_DLL_NAME is the file name that archivers/unzip32/CMakeLists.txt gives the module.
#include "Exports.h"
#include "UnzipDialect.h"
#include "ZipFormat.h"

namespace {

const arc::TZipFormat zipFormat;
const arc::TDllDescription unzipDescription{ARCKIT_DLL_NAME, zipFormat, arc::ParseUnzipCommand, 100};

}  // namespace

ARCENGINE_DEFINE_DLL(UnZip, unzipDescription)
