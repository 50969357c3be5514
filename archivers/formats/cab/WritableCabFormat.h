// The cabinet format of CAB32.DLL: reading is TCabFormat's, inherited whole so that CAB32.DLL reads
// a cabinet as the stub does; writing is the libgcab writer's.
#pragma once

#include "CabFormat.h"
#include "CabWriter.h"

namespace arc {

class TWritableCabFormat final : public TCabFormat {
public:
    [[nodiscard]] const TArchiveWriter* Writer() const override { return &writer_; }

private:
    TCabWriter writer_;
};

}  // namespace arc
