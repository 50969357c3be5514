// One step of a 7z folder's decoding: a stream of bytes pulled from the step before it (a packed
// stream, or the out-stream of another coder). Damaged data throws TDataDamage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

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

}  // namespace arc::sevenzip
