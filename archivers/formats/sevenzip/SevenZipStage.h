// One step of a 7z folder's decoding: a stream of bytes pulled from the step before it (a packed
// stream, or the out-stream of another coder). Damaged data throws TDataDamage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "Format.h"

namespace arc::sevenzip {

class TDataDamage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A coder this reader does not have, or a password it was not given.
class TCannotDecode : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TStage {
public:
    virtual ~TStage() = default;
    // Up to size bytes into buffer; 0 only at the end.
    [[nodiscard]] virtual size_t Read(uint8_t* buffer, size_t size) = 0;
};

using TStagePtr = std::unique_ptr<TStage>;

// Reads exactly size bytes, or throws: the stream ended early.
void ReadExactly(TStage& stage, uint8_t* buffer, size_t size);

// The stage as the engine's data source, for the coders written on that interface: its
// exceptions come back as -1 and their text.
[[nodiscard]] std::unique_ptr<TDataSource> SourceOfStage(TStagePtr stage);

// A coder's data source as a stage giving exactly size bytes of it. With mustEnd the source must
// end right there (a stream that knows its own end); without, what follows is left unread (the
// padding of a block cipher).
[[nodiscard]] TStagePtr StageOfSource(std::unique_ptr<TDataSource> source, uint64_t size, bool mustEnd);

}  // namespace arc::sevenzip
