// "ZIP32J.DLL": ZIP archives created and changed through the engine in zip's command-line dialect
// (command entry "Zip"), listed through the unzip family's entries ("UnZip...").
// ARCKIT_DLL_NAME is the file name that archivers/zip32j/CMakeLists.txt gives the module.
#include "Exports.h"
#include "WritableZipFormat.h"
#include "ZipDialect.h"

namespace {

const arc::TWritableZipFormat zipFormat;
const arc::TDllDescription zip32jDescription{ARCKIT_DLL_NAME, zipFormat, arc::ParseZipCommand, 100};

}  // namespace

ARCENGINE_DEFINE_RUNTIME(Zip32j, zip32jDescription)
ARCENGINE_EXPORT_COMMAND_ENTRY(Zip32j, Zip)
ARCENGINE_EXPORT_SUFFIXED_ENTRIES(Zip32j, UnZip)
ARCENGINE_EXPORT_STATUS_ENTRIES(Zip32j, Zip)
