// A disk with a bad place in one file, for the process that links this unit: its read, pread and
// pread64 stand in front of the C library's (the test program exports them, so the DLLs, libarchive
// and every other library resolve to them), and fail with EIO every read of the named file that
// touches the bad bytes. A test program rather than a preloaded library, because the
// sanitizers' runtime must come first and a preload would need a program to exec.
#pragma once

#include <sys/types.h>

#include <string>

namespace faultkit {

class TBadBytes {
public:
    // Reads of path (the file it names now, whatever fd reaches it) that touch the length bytes
    // from offset fail from now until the object goes.
    TBadBytes(const std::string& path, off_t offset, off_t length);
    ~TBadBytes();
    TBadBytes(const TBadBytes&) = delete;
    TBadBytes& operator=(const TBadBytes&) = delete;

    // How many reads failed so far: zero means the fault was never reached.
    [[nodiscard]] static int FailedReads();
};

}  // namespace faultkit
