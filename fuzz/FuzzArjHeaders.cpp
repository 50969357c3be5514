// The ARJ header reader: the main-header search, then the walk over the file headers and their
// names, as the format's reader does it.
#include <cstdlib>

#include "ArjHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const arc::lzh::TMemoryByteSource source({data, size});
    for (const uint64_t start : arc::arj::FindMainHeaders(source, 0, 4)) {
        const auto main = arc::arj::ReadMainHeaderAt(source, start);
        if (!main) std::abort();  // found, so it must read
        uint64_t offset = main->dataOffset;
        for (int i = 0; i < 10000; ++i) {
            const arc::arj::THeaderRead read = arc::arj::ReadHeaderAt(source, offset);
            if (read.result != arc::arj::TReadResult::Header) break;
            const auto& h = read.header;
            const uint64_t end = h.dataOffset + h.packedSize;
            if (h.headerOffset != offset || h.dataOffset <= offset || end > size) std::abort();
            (void)arc::arj::MemberName(h);
            offset = end;
        }
    }
    return 0;
}
