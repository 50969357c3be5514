/*
 * Turns one member's packed data back into its original bytes. Open checks the method and the data
 * range and picks a decoder; Read then asks that decoder's Produce for bytes, updates the CRC and
 * counts down to the declared original size. DecodeMember runs the same path in a loop for callers
 * that want the data pushed to them.
 */
#include "LzhDecoder.h"

#include <algorithm>
#include <vector>

#include "StreamDecoder.h"

namespace arc::lzh {
namespace detail {

// A failure is sticky: once status_ is set, later calls return -1 without touching the data again.
int64_t TStreamDecoder::Read(void* buffer, size_t size) {
    if (!status_.Ok()) return -1;
    if (remaining_ == 0) {
        if (!done_) {
            done_ = true;
            if (checkCrc_ && crc_ != expectedCrc_) {
                Fail(TLzhErrorCode::CrcMismatch, "CRC mismatch: the decoded data is damaged");
                return -1;
            }
        }
        return 0;
    }
    // Tested after the end check, so an empty read at the end still compares the CRC. Before the
    // end it also returns 0, which then does not mean that the member is complete.
    if (size == 0) return 0;
    // Capping at remaining_ keeps the output within the header's original size: with 10 bytes
    // left, a 64 KiB buffer gets 10.
    const size_t want = size_t(std::min<uint64_t>(size, remaining_));
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t n = Produce(out, want);
    if (n == 0) {
        Fail(TLzhErrorCode::CorruptData, "the compressed data cannot be decoded");
        return -1;
    }
    crc_ = UpdateCrc16(crc_, out, n);
    remaining_ -= n;
    bytesOut_ += n;
    return int64_t(n);
}

namespace {

// left_ counts packed bytes while the base class counts original ones. If the header gives more
// packed than original bytes, the surplus is never read; if fewer, Produce fails when left_
// reaches 0.
class TStoredDecoder final : public TStreamDecoder {
public:
    TStoredDecoder(const TByteSource& source, const TLzhMember& m)
        : TStreamDecoder(m.originalSize, m.crc, m.hasCrc),
          source_(source),
          offset_(m.dataOffset),
          left_(m.packedSize) {}

private:
    size_t Produce(uint8_t* out, size_t size) override {
        if (left_ == 0) {
            Fail(TLzhErrorCode::CorruptData, "stored data shorter than the original size");
            return 0;
        }
        const size_t want = size_t(std::min<uint64_t>(size, left_));
        const int64_t n = source_.ReadAt(offset_, out, want);
        if (n <= 0) {
            Fail(n < 0 ? TLzhErrorCode::Io : TLzhErrorCode::Truncated, "cannot read the member's data");
            return 0;
        }
        offset_ += uint64_t(n);
        left_ -= uint64_t(n);
        return size_t(n);
    }

    const TByteSource& source_;
    uint64_t offset_, left_;
};

// -lhd-: nothing to decode, nothing to check.
class TEmptyDecoder final : public TStreamDecoder {
public:
    // With an original size of 0 the first Read ends at once, so Produce is not reached.
    TEmptyDecoder() : TStreamDecoder(0, 0, false) {}

private:
    size_t Produce(uint8_t*, size_t) override { return 0; }
};

}  // namespace

std::unique_ptr<TStreamDecoder> MakeStoredDecoder(const TByteSource& source, const TLzhMember& member) {
    return std::make_unique<TStoredDecoder>(source, member);
}

}  // namespace detail

bool CanDecode(std::string_view method) {
    return method == "-lh0-" || method == "-lz4-" || method == "-lh1-" || method == "-lh5-" ||
           method == "-lh6-" || method == "-lh7-" || method == "-lhd-";
}

std::unique_ptr<TMemberDecoder> TMemberDecoder::Open(const TByteSource& source, const TLzhMember& member,
                                                     TLzhStatus& status) {
    status = {};
    const std::string& m = member.method;
    if (!CanDecode(m)) {
        status = {TLzhErrorCode::UnsupportedMethod, "method " + m + " is not supported"};
        return nullptr;
    }
    // Written as a subtraction so that huge header values cannot wrap the sum: in a 100-byte
    // source, 30 packed bytes may start at 70 at the latest.
    if (member.packedSize > source.Size() || member.dataOffset > source.Size() - member.packedSize) {
        status = {TLzhErrorCode::Truncated, "the member's data runs past the end of the file"};
        return nullptr;
    }
    if (m == "-lhd-") return std::make_unique<detail::TEmptyDecoder>();
    if (m == "-lh0-" || m == "-lz4-") return detail::MakeStoredDecoder(source, member);
    if (m == "-lh1-") return detail::MakeLh1Decoder(source, member);
    // The window is 2^bits bytes: 8 KiB, 32 KiB or 64 KiB. The last case is -lh7- only because
    // CanDecode and the lines above ruled out the rest; a method added to CanDecode needs its own
    // branch here.
    const unsigned windowBits = m == "-lh5-" ? 13 : m == "-lh6-" ? 15 : 16;
    return detail::MakeLhNewDecoder(source, member, windowBits);
}

TLzhStatus DecodeMember(const TByteSource& source, const TLzhMember& member, const TChunkSink& sink) {
    TLzhStatus status;
    auto decoder = TMemberDecoder::Open(source, member, status);
    if (!decoder) return status;
    std::vector<uint8_t> buffer(64 * 1024);
    for (;;) {
        const int64_t n = decoder->Read(buffer.data(), buffer.size());
        if (n < 0) return decoder->Status();
        if (n == 0) return {};
        if (!sink(buffer.data(), size_t(n)))
            return {TLzhErrorCode::Aborted, "decoding stopped by the receiver"};
    }
}

}  // namespace arc::lzh
