// The most serious result of a command, over the result codes the DLLs share with the library
// (<arckit/abi/ResultCodes.h>).
#pragma once

#include "DllInterface.h"

namespace arc {

// Keeps the most serious result of a command: any error beats any warning, the first of a rank wins.
class TResult {
public:
    void Note(int code) {
        if (code == kOk) return;
        if (value_ == kOk || (IsError(code) && !IsError(value_))) value_ = code;
    }
    [[nodiscard]] int Value() const { return value_; }

private:
    int value_ = kOk;
};

}  // namespace arc
