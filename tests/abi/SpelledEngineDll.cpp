// An engine DLL whose entry groups carry different spellings, with a format that reads nothing.
#include "Exports.h"
#include "LhaDialect.h"

namespace {

class TNoFormat : public arc::TFormat {
public:
    const char* Name() const override { return "NONE"; }
    void ConfigureReader(struct archive*) const override {}
};

const TNoFormat noFormat;
const arc::TDllDescription spelledDescription{"SPELLED32.DLL", noFormat, arc::ParseLhaCommand, 123};

}  // namespace

ARCENGINE_DEFINE_RUNTIME(Spelled, spelledDescription)
ARCENGINE_EXPORT_COMMAND_ENTRY(Spelled, Zip)
ARCENGINE_EXPORT_COMMAND_ENTRY(Spelled, Unzip)
ARCENGINE_EXPORT_SUFFIXED_ENTRIES(Spelled, Unzip)
ARCENGINE_EXPORT_STATUS_ENTRIES(Spelled, Unzip)
