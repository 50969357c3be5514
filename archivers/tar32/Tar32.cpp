// "TAR32.DLL": tar, cpio, ar and rpm archives under any compression libarchive reads, and single
// compressed files, through the engine in TAR32's command-line dialect; it creates tar archives,
// plain or compressed. ARCKIT_DLL_NAME is the file name that archivers/tar32/CMakeLists.txt gives
// the module.
#include "Exports.h"
#include "TarDialect.h"
#include "TarFormat.h"

namespace {

const arc::TTarFormat tarFormat;
const arc::TDllDescription tarDescription{ARCKIT_DLL_NAME, tarFormat, arc::ParseTarCommand, 100};

}  // namespace

ARCENGINE_DEFINE_DLL(Tar, tarDescription)
