// The LZH header reader: the walk over a whole file (behind a stub too) and the one-header entry.
#include <cstdlib>

#include "LzhReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const arc::lzh::TMemoryByteSource source({data, size});
    arc::lzh::TLzhReader reader(source);
    arc::lzh::TLzhMember member;
    uint64_t previousEnd = 0;
    for (int i = 0; i < 10000; ++i) {
        const auto step = reader.Next(member);
        if (step != arc::lzh::TLzhReader::TStep::Member) break;
        // Every member's header and data lie inside the file and after the one before.
        const uint64_t end = member.dataOffset + member.packedSize;
        if (member.dataOffset != member.headerOffset + member.headerSize || end > size ||
            end < member.dataOffset || member.headerOffset < previousEnd)
            std::abort();
        previousEnd = end;
    }
    arc::lzh::TLzhMember one;
    (void)arc::lzh::ReadHeaderAt(source, 0, one);
    return 0;
}
