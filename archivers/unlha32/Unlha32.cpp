// "UNLHA32.DLL": LZH archives through the engine, in the LHA family's command-line dialect.
#include "Exports.h"
#include "LhaDialect.h"
#include "LzhFormat.h"

namespace {

const arc::TLzhFormat lzhFormat;
const arc::TDllDescription unlhaDescription{"UNLHA32.DLL", lzhFormat, arc::ParseLhaCommand, 100};

}  // namespace

ARCENGINE_DEFINE_DLL(Unlha, unlhaDescription)
