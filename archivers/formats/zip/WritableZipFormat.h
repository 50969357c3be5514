// The ZIP format of the DLLs that also write ZIP archives (ZIP32J.DLL, LMZIP32.DLL): reading is
// TZipFormat's, inherited whole so that the three ZIP DLLs can never read one archive two ways;
// writing is the libzip writer's.
#pragma once

#include "ZipFormat.h"
#include "ZipWriter.h"

namespace arc {

class TWritableZipFormat final : public TZipFormat {
public:
    [[nodiscard]] const TArchiveWriter* Writer() const override { return &writer_; }

private:
    TZipWriter writer_;
};

}  // namespace arc
