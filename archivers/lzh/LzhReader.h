// Walks the headers of an LZH archive (levels 0-3) in file order. Every size is checked against the
// file and against fixed limits before anything is allocated, so a hostile archive ends in an
// error, never in a crash, a hang or a huge allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "LzhTypes.h"

namespace arc::lzh {

struct TReaderOptions {
    uint64_t startOffset = 0;
    // When the bytes at startOffset are no header at all, look for the first plausible one behind
    // a stub (a self-extractor), as LHA tools do, within stubScanLimit bytes.
    bool searchBehindStub = true;
    uint64_t stubScanLimit = 1u << 20;
};

class TLzhReader {
public:
    // The source must outlive the reader.
    explicit TLzhReader(const TByteSource& source, TReaderOptions options = {});

    enum class TStep { Member, End, Error };
    // The next member. End: the end-of-archive byte (or the end of the file right after a member).
    // Error: Status() says what; the reader then stays in error.
    [[nodiscard]] TStep Next(TLzhMember& member);

    [[nodiscard]] const TLzhStatus& Status() const { return status_; }
    // Where the first header was found (valid once Next has returned a member or End).
    [[nodiscard]] uint64_t ArchiveStart() const { return archiveStart_; }
    // After End: the offset of the end-of-archive byte (or of the end of the file without one).
    [[nodiscard]] uint64_t EndOffset() const { return position_; }
    [[nodiscard]] bool EndMarkerSeen() const { return endMarkerSeen_; }

private:
    [[nodiscard]] TStep Fail(TLzhStatus status);

    const TByteSource& source_;
    TReaderOptions options_;
    TLzhStatus status_;
    uint64_t position_ = 0;
    uint64_t archiveStart_ = 0;
    bool started_ = false;
    bool finished_ = false;
    bool endMarkerSeen_ = false;
};

// Parses the one header that starts at offset (without looking for a stub). A member whose data
// would run past the end of the source is an error (Truncated).
[[nodiscard]] TLzhStatus ReadHeaderAt(const TByteSource& source, uint64_t offset, TLzhMember& member);

// The offset of the first plausible header at or after from, looking at most maxScan bytes on;
// nullopt when none. "Plausible": a method id at +2, a known level, a valid checksum or header CRC
// and a header that parses completely.
[[nodiscard]] std::optional<uint64_t> FindFirstHeader(const TByteSource& source, uint64_t from,
                                                      uint64_t maxScan);

// All members, in order; stops at the first error.
[[nodiscard]] TLzhStatus ReadAllMembers(const TByteSource& source, std::vector<TLzhMember>& members,
                                        const TReaderOptions& options = {});

}  // namespace arc::lzh
