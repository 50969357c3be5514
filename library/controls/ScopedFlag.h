// Sets a flag for the extent of a scope and puts the old value back on every path.
#pragma once

namespace arckit {

class TScopedFlag {
public:
    explicit TScopedFlag(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~TScopedFlag() { flag_ = old_; }
    TScopedFlag(const TScopedFlag&) = delete;
    TScopedFlag& operator=(const TScopedFlag&) = delete;

private:
    bool& flag_;
    bool old_;
};

}  // namespace arckit
