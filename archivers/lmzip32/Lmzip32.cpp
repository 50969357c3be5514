// "LMZIP32.DLL": both sides of ZIP through the engine. Its packer's command entry is "Zip" (the
// "-ru" and "-A" lines), its extractor's "Unzip" (unzip's lines); the listing entries are spelled
// "Unzip..." with a lower-case "z".
// ARCKIT_DLL_NAME is the file name that archivers/lmzip32/CMakeLists.txt gives the module.
#include "Exports.h"
#include "WritableZipFormat.h"
#include "ZipDialect.h"

namespace {

const arc::TWritableZipFormat zipFormat;
const arc::TDllDescription lmzipDescription{ARCKIT_DLL_NAME, zipFormat, arc::ParseLmzipCommand, 100};

}  // namespace

ARCENGINE_DEFINE_RUNTIME(Lmzip, lmzipDescription)
ARCENGINE_EXPORT_COMMAND_ENTRY(Lmzip, Zip)
ARCENGINE_EXPORT_COMMAND_ENTRY(Lmzip, Unzip)
ARCENGINE_EXPORT_SUFFIXED_ENTRIES(Lmzip, Unzip)
ARCENGINE_EXPORT_STATUS_ENTRIES(Lmzip, Unzip)
