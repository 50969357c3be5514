// Environment variables set for the time of a test and restored after it.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "ScratchFiles.h"

namespace testsupport {

class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// TZ set for the time of a test, the C library told at each end.
class TScopedTimeZone {
public:
    explicit TScopedTimeZone(const char* tz) : env_(std::in_place, "TZ", tz) { tzset(); }
    ~TScopedTimeZone() {
        env_.reset();
        tzset();
    }
    TScopedTimeZone(const TScopedTimeZone&) = delete;
    TScopedTimeZone& operator=(const TScopedTimeZone&) = delete;

private:
    std::optional<TScopedEnv> env_;
};

// TMPDIR pointed at a fresh folder, so that a file left behind shows.
struct TScopedTmpDir {
    TTempDir dir;
    TScopedEnv env{"TMPDIR", dir.Path()};
};

}  // namespace testsupport
