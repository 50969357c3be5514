#include "Lh5Encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "BitWriter.h"
#include "Lh5BlockWriter.h"

namespace arc::lzh {
namespace {

constexpr int kWindow = 8192;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;

// Small tables stay in the first-level cache, which the match finder lives on: 16 Ki buckets
// for an 8 KiB window, positions kept as 16-bit "position + 1" (0: none).
constexpr int kHashBits = 14;
constexpr int kHashSize = 1 << kHashBits;
// Room for history plus new data; sliding happens in whole windows so that prev_ stays indexed by
// position modulo the window. Positions + 1 must fit in 16 bits.
constexpr int kBufferSize = 7 * kWindow;
// Codes per segment, the unit in which blocks grow (see EndSegment).
constexpr size_t kSegmentCodes = 2048;

unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned max) {
    unsigned n = 0;
    while (n + 8 <= max) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + unsigned(__builtin_ctzll(x ^ y)) / 8;
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

}  // namespace

class TLh5Encoder::TImpl {
public:
    TImpl(TSink sink, TLh5Options options) : sink_(std::move(sink)), options_(options) {
        options_.niceLength = std::clamp(options_.niceLength, unsigned(kMinMatch), unsigned(kMaxMatch));
        options_.maxChain = std::max(options_.maxChain, 1u);
        buffer_.resize(kBufferSize + 8);
        head_.fill(0);
        prev_.fill(0);
        tokens_ = std::make_unique<detail::TLh5Token[]>(detail::kLh5MaxBlockCodes);
    }

    bool Write(const uint8_t* data, size_t size) {
        if (failed_) return false;
        bytesIn_ += size;
        while (size > 0) {
            if (end_ == kBufferSize) Slide();
            const size_t n = std::min(size, size_t(kBufferSize - end_));
            std::memcpy(buffer_.data() + end_, data, n);
            end_ += int(n);
            data += n;
            size -= n;
            Parse(false);
            if (failed_) return false;
        }
        return true;
    }

    bool Finish() {
        if (failed_) return false;
        Parse(true);
        FlushBlocks();
        bits_.FlushToByte();
        Drain(true);
        return !failed_;
    }

    uint64_t bytesIn_ = 0;
    uint64_t bytesOut_ = 0;

private:
    void Slide() {
        // Keep one window of history before the parse position.
        const int delta = ((pos_ - kWindow) / kWindow) * kWindow;
        if (delta <= 0) return;
        std::memmove(buffer_.data(), buffer_.data() + delta, size_t(end_ - delta));
        end_ -= delta;
        pos_ -= delta;
        for (auto& h : head_) h = h > delta ? uint16_t(h - delta) : 0;
        for (auto& p : prev_) p = p > delta ? uint16_t(p - delta) : 0;
    }

    unsigned Hash(int p) const {
        const uint8_t* b = buffer_.data() + p;
        const uint32_t v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    void Insert(int p) {
        const unsigned h = Hash(p);
        prev_[p & (kWindow - 1)] = head_[h];
        head_[h] = uint16_t(p + 1);
    }

    // Inserts p and returns the longest match longer than atLeast (0 when none), nearest first.
    unsigned InsertAndFind(int p, unsigned atLeast, unsigned& distance) {
        const unsigned h = Hash(p);
        int candidate = int(head_[h]) - 1;
        prev_[p & (kWindow - 1)] = head_[h];
        head_[h] = uint16_t(p + 1);

        const unsigned maxLength = unsigned(std::min(kMaxMatch, end_ - p));
        if (maxLength < unsigned(kMinMatch) || atLeast >= maxLength) return 0;
        unsigned best = std::max(atLeast, unsigned(kMinMatch) - 1);
        unsigned found = 0;
        unsigned chain = options_.maxChain;
        if (atLeast >= 32) chain = std::max(chain / 4, 1u);  // a good match already: look less
        const int limit = std::max(0, p - kWindow);
        const uint8_t* here = buffer_.data() + p;
        while (candidate >= limit && chain-- > 0) {
            const uint8_t* there = buffer_.data() + candidate;
            if (there[best] == here[best] && there[0] == here[0] && there[1] == here[1]) {
                const unsigned len = MatchLength(here, there, maxLength);
                if (len > best) {
                    best = len;
                    found = len;
                    distance = unsigned(p - candidate);
                    if (len >= options_.niceLength || len == maxLength) break;
                }
            }
            const int next = int(prev_[candidate & (kWindow - 1)]) - 1;
            if (next >= candidate) break;  // overwritten by a newer position: the chain ends
            candidate = next;
        }
        return found;
    }

    void EmitLiteral(uint8_t b) {
        SendBlockIfFull();
        tokens_[tokenCount_++] = detail::TLh5Token{b, 0};
        ++segmentFreq_.literal[b];
        if (++segmentTokens_ == kSegmentCodes) EndSegment();
    }
    void EmitMatch(unsigned length, unsigned distance) {
        const uint16_t code = uint16_t(256 + length - kMinMatch);
        SendBlockIfFull();
        tokens_[tokenCount_++] = detail::TLh5Token{code, uint16_t(distance - 1)};
        ++segmentFreq_.literal[code];
        ++segmentFreq_.offset[detail::Lh5OffsetCode(distance - 1)];
        if (++segmentTokens_ == kSegmentCodes) EndSegment();
    }

    // Lazy matching: a match found at p is held back one position in case p + 1 starts a longer one.
    void Parse(bool finishing) {
        const int stop = finishing ? end_ : end_ - (kMaxMatch + 1);
        while (pos_ < stop) {
            if (end_ - pos_ < kMinMatch) {  // too little left to hash: the tail goes out as literals
                if (havePendingLiteral_) {
                    if (pendingLength_ >= unsigned(kMinMatch)) {
                        FlushPending();
                        continue;
                    }
                    EmitLiteral(buffer_[pos_ - 1]);
                    havePendingLiteral_ = false;
                }
                EmitLiteral(buffer_[pos_++]);
                continue;
            }
            unsigned distance = 0;
            const unsigned atLeast = havePendingLiteral_ ? pendingLength_ : 0;
            const unsigned length = InsertAndFind(pos_, atLeast, distance);
            if (havePendingLiteral_ && pendingLength_ >= unsigned(kMinMatch) && length <= pendingLength_) {
                // The match held at pos_ - 1 wins.
                FlushPending();
                continue;
            }
            if (havePendingLiteral_) EmitLiteral(buffer_[pos_ - 1]);
            // Without lazy matching any match is taken at once; with it, only one long enough.
            const bool takeNow =
                options_.lazyMatching ? length >= options_.niceLength : length >= unsigned(kMinMatch);
            if (takeNow) {
                EmitMatch(length, distance);
                InsertRange(pos_ + 1, pos_ + int(length));
                pos_ += int(length);
                havePendingLiteral_ = false;
                pendingLength_ = 0;
                continue;
            }
            havePendingLiteral_ = true;
            pendingLength_ = length;
            pendingDistance_ = distance;
            ++pos_;
        }
        if (finishing) {
            if (pendingLength_ >= unsigned(kMinMatch) && havePendingLiteral_) {
                FlushPending();
            } else if (havePendingLiteral_) {
                EmitLiteral(buffer_[pos_ - 1]);
                havePendingLiteral_ = false;
            }
            // The held match may have reached past what the loop coded.
            while (pos_ < end_) EmitLiteral(buffer_[pos_++]);
        }
    }

    // Codes the match held at pos_ - 1 and moves past it.
    void FlushPending() {
        const int start = pos_ - 1;
        EmitMatch(pendingLength_, pendingDistance_);
        InsertRange(pos_ + 1, start + int(pendingLength_));
        pos_ = start + int(pendingLength_);
        havePendingLiteral_ = false;
        pendingLength_ = 0;
    }

    void InsertRange(int from, int to) {
        const int last = std::min(to, end_ - kMinMatch + 1);
        for (int p = from; p < last; ++p) Insert(p);
    }

    // Blocks are cut between segments: a segment goes into the current block unless the two
    // coded apart cost fewer bits than together (the data changed character), and a block never
    // exceeds what its 16-bit count can say.
    void EndSegment() {
        const size_t blockTokens = tokenCount_ - segmentTokens_;
        const uint64_t segmentCost = detail::Lh5BlockCost(segmentFreq_);
        if (blockTokens == 0) {
            blockCost_ = segmentCost;
        } else {
            detail::TLh5Frequencies merged = blockFreq_;
            merged.Add(segmentFreq_);
            const uint64_t mergedCost = detail::Lh5BlockCost(merged);
            if (blockCost_ + segmentCost < mergedCost) {
                SendTokens(blockTokens, blockFreq_);
                blockCost_ = segmentCost;
            } else {
                blockCost_ = mergedCost;
            }
        }
        blockFreq_.Add(segmentFreq_);
        segmentFreq_.Clear();
        segmentTokens_ = 0;
    }

    // A block that has no room for another segment goes out when the next code comes, not at once:
    // the last block of the stream is written only by FlushBlocks, which knows it is the last.
    void SendBlockIfFull() {
        if (segmentTokens_ == 0 && tokenCount_ + kSegmentCodes > detail::kLh5MaxBlockCodes)
            SendTokens(tokenCount_, blockFreq_);
    }

    // Writes the first count tokens as a block; the rest (a segment) stay.
    void SendTokens(size_t count, detail::TLh5Frequencies& freq,
                    detail::TLh5BlockPlace place = detail::TLh5BlockPlace::Inner) {
        detail::WriteLh5Block(std::span<const detail::TLh5Token>(tokens_.get(), count), freq, bits_, place);
        std::memmove(tokens_.get(), tokens_.get() + count, (tokenCount_ - count) * sizeof(detail::TLh5Token));
        tokenCount_ -= count;
        freq.Clear();
        Drain(false);
    }

    void FlushBlocks() {
        if (segmentTokens_ > 0) EndSegment();
        if (tokenCount_ > 0) SendTokens(tokenCount_, blockFreq_, detail::TLh5BlockPlace::Last);
    }

    void Drain(bool all) {
        auto& bytes = bits_.Bytes();
        if (bytes.empty() || (!all && bytes.size() < 64 * 1024) || failed_) return;
        if (!sink_(bytes.data(), bytes.size())) failed_ = true;
        bytesOut_ += bytes.size();
        bytes.clear();
    }

    TSink sink_;
    TLh5Options options_;
    std::vector<uint8_t> buffer_;
    int end_ = 0;  // bytes in buffer_
    int pos_ = 0;  // next position to parse
    std::array<uint16_t, kHashSize> head_;
    std::array<uint16_t, kWindow> prev_;

    bool havePendingLiteral_ = false;  // buffer_[pos_ - 1] is not coded yet
    unsigned pendingLength_ = 0;       // the match found there
    unsigned pendingDistance_ = 0;

    std::unique_ptr<detail::TLh5Token[]> tokens_;  // the current block, then the current segment
    size_t tokenCount_ = 0;
    size_t segmentTokens_ = 0;
    uint64_t blockCost_ = 0;  // bits of the current block without the segment
    detail::TLh5Frequencies blockFreq_, segmentFreq_;
    detail::TBitWriter bits_;
    bool failed_ = false;
};

TLh5Encoder::TLh5Encoder(TSink sink, TLh5Options options)
    : impl_(std::make_unique<TImpl>(std::move(sink), options)) {}
TLh5Encoder::~TLh5Encoder() = default;
bool TLh5Encoder::Write(const uint8_t* data, size_t size) { return impl_->Write(data, size); }
bool TLh5Encoder::Finish() { return impl_->Finish(); }
uint64_t TLh5Encoder::BytesIn() const { return impl_->bytesIn_; }
uint64_t TLh5Encoder::BytesOut() const { return impl_->bytesOut_; }

std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data, const TLh5Options& options) {
    std::vector<uint8_t> out;
    TLh5Encoder encoder(
        [&](const uint8_t* p, size_t n) {
            out.insert(out.end(), p, p + n);
            return true;
        },
        options);
    if (!encoder.Write(data.data(), data.size()) || !encoder.Finish()) out.clear();
    return out;
}

}  // namespace arc::lzh
