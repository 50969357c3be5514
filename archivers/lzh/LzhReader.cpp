/*
 * Finds where an archive begins and steps through its headers. The first call to Next settles the
 * start, searching behind a stub if allowed; each call then parses one header and moves position_
 * past that member's packed data, without decoding any of it. End and error are final states kept
 * in finished_ and status_. ReadAllMembers is a plain loop over Next.
 */
#include "LzhReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "HeaderParser.h"

namespace arc::lzh {

namespace {
// Read in pieces that overlap by one header's fixed part, so that no candidate is missed.
constexpr size_t kScanChunk = 64 * 1024;
constexpr size_t kScanOverlap = 32;

// Returns the byte as 0 to 255, -1 at the end of the source or -2 on a read error, so that a zero
// byte, the end marker, stays distinct from a missing one.
int ReadByte(const TByteSource& source, uint64_t offset) {
    uint8_t b;
    const int64_t n = source.ReadAt(offset, &b, 1);
    return n == 1 ? b : (n == 0 ? -1 : -2);
}

bool HeaderAt(const TByteSource& source, uint64_t offset) {
    uint8_t head[32]{};
    const int64_t n = source.ReadAt(offset, head, sizeof head);
    return n > 0 && detail::LooksLikeHeaderStart(head, size_t(n));
}
}  // namespace

TLzhStatus ReadHeaderAt(const TByteSource& source, uint64_t offset, TLzhMember& member) {
    return detail::ParseHeader(source, offset, member);
}

std::optional<uint64_t> FindFirstHeader(const TByteSource& source, uint64_t from, uint64_t maxScan) {
    const uint64_t size = source.Size();
    if (from >= size) return std::nullopt;
    // Compares before adding, so a very large maxScan cannot wrap from + maxScan.
    const uint64_t end = std::min(size, maxScan > size - from ? size : from + maxScan);
    std::vector<uint8_t> chunk(kScanChunk + kScanOverlap);
    // Steps by kScanChunk but reads kScanOverlap more: a candidate at 65535, the last of its step,
    // still has 33 bytes in the buffer when the source goes on that far.
    for (uint64_t base = from; base < end; base += kScanChunk) {
        const int64_t n = source.ReadAt(base, chunk.data(), chunk.size());
        if (n <= 0) return std::nullopt;
        // Only candidates that start before end count, though their bytes may reach beyond it.
        const size_t limit = size_t(std::min<uint64_t>(uint64_t(n), end - base));
        // Candidates have '-' two bytes in: look for that byte rather than try every offset.
        for (size_t i = 0; i < limit;) {
            const size_t searchFrom = i + 2;
            if (searchFrom >= size_t(n)) break;
            const void* dash = std::memchr(chunk.data() + searchFrom, '-', size_t(n) - searchFrom);
            if (!dash) break;
            // A dash at index 2 gives candidate 0. The search began at i + 2, so this neither goes
            // below zero nor returns to an offset already tried.
            const size_t candidate = size_t(static_cast<const uint8_t*>(dash) - chunk.data()) - 2;
            if (candidate >= limit) break;
            // The cheap test on buffered bytes runs first; the full parse then weeds out stub
            // bytes that merely resemble a method id.
            TLzhMember probe;
            if (detail::LooksLikeHeaderStart(chunk.data() + candidate, size_t(n) - candidate) &&
                detail::ParseHeader(source, base + candidate, probe).Ok())
                return base + candidate;
            i = candidate + 1;
        }
    }
    return std::nullopt;
}

TLzhReader::TLzhReader(const TByteSource& source, TReaderOptions options)
    : source_(source), options_(options), position_(options.startOffset) {}

TLzhReader::TStep TLzhReader::Fail(TLzhStatus status) {
    status_ = std::move(status);
    finished_ = true;
    return TStep::Error;
}

TLzhReader::TStep TLzhReader::Next(TLzhMember& member) {
    // Repeats the final result on every later call without reading the source again.
    if (finished_) return status_.Ok() ? TStep::End : TStep::Error;
    if (!started_) {
        started_ = true;
        const int first = ReadByte(source_, position_);
        if (first == -2) return Fail({TLzhErrorCode::Io, "read error"});
        if (first == -1) return Fail({TLzhErrorCode::NotLzh, "no LZH header: the file is empty"});
        // A damaged first header is reported as such; only bytes that look like no header at all
        // are taken for a stub, so that a broken member is never skipped in silence.
        if (first != 0 && !HeaderAt(source_, position_)) {
            if (!options_.searchBehindStub)
                return Fail({TLzhErrorCode::NotLzh, "no LZH header at the start"});
            const auto found = FindFirstHeader(source_, position_ + 1, options_.stubScanLimit);
            if (!found) return Fail({TLzhErrorCode::NotLzh, "no LZH header found"});
            position_ = *found;
        } else if (first == 0 && options_.searchBehindStub) {
            // A leading zero is either the end marker of an empty archive or the start of a stub.
            // If no header follows within the limit, position_ stays put and the zero is read
            // below as the end marker.
            if (const auto found = FindFirstHeader(source_, position_ + 1, options_.stubScanLimit))
                position_ = *found;
        }
        archiveStart_ = position_;
    }
    const int b = ReadByte(source_, position_);
    if (b == -2) return Fail({TLzhErrorCode::Io, "read error"});
    // The source ending right here (-1) is a normal end as well; endMarkerSeen_ tells the two
    // apart.
    if (b <= 0) {
        endMarkerSeen_ = b == 0;
        finished_ = true;
        return TStep::End;
    }
    if (auto st = detail::ParseHeader(source_, position_, member); !st) return Fail(std::move(st));
    position_ = member.dataOffset + member.packedSize;
    return TStep::Member;
}

TLzhStatus ReadAllMembers(const TByteSource& source, std::vector<TLzhMember>& members,
                          const TReaderOptions& options) {
    // After an error the members read before it stay in the list.
    members.clear();
    TLzhReader reader(source, options);
    TLzhMember m;
    for (;;) {
        switch (reader.Next(m)) {
            case TLzhReader::TStep::Member:
                members.push_back(std::move(m));
                break;
            case TLzhReader::TStep::End:
                return {};
            case TLzhReader::TStep::Error:
                return reader.Status();
        }
    }
}

}  // namespace arc::lzh
