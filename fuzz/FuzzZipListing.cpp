// Our ZIP listing on a whole file: the end records, the central directory walked entry by entry and
// each local header it points at, as a listing handle reads them.
#include <sys/mman.h>
#include <unistd.h>

#include "ZipListing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("fuzz.zip", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != ssize_t(size)) return 0;
    if (auto details = arc::zip::ReadListing(fd, int64_t(size))) {
        for (int members = 0; members < 100000; ++members) {
            const arc::TOwnHeader own = details->ReadNextHeader();
            if (!own.found) break;
        }
    }
    close(fd);
    return 0;
}
