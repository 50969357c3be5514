// Our 7z reader on a whole file: the start header, the header (encoded or not, with a password for
// an encrypted one), then every member decoded, a bounded amount of each, through the engine's calls.
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "SevenZipReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("fuzz.7z", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != ssize_t(size)) return 0;
    if (auto details = arc::sevenzip::ReadArchiveDetails(fd, 0, "secret"); details && details->ReadsAlone()) {
        std::vector<char> buffer(64 * 1024);
        for (int members = 0; members < 1000; ++members) {
            const arc::TOwnHeader own = details->ReadNextHeader();
            if (!own.found) break;
            auto source = details->OpenFallbackDecoder(own.member);
            for (int blocks = 0; source && blocks < 64; ++blocks)
                if (source->Read(buffer.data(), buffer.size()) <= 0) break;
        }
    }
    close(fd);
    return 0;
}
