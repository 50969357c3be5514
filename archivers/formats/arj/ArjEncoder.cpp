/*
 * Compresses a byte stream into ARJ's method 4 codes, the reverse of TFixedCodeProducer. Write
 * appends input to buffer_, EncodeAvailable turns it into literals and matches found through hash
 * chains, Slide drops old history, and Drain passes finished bytes to the sink. Finish must follow
 * the last Write, since up to 255 bytes are held back until then.
 */
#include "ArjEncoder.h"

#include <algorithm>

namespace arc::arj {

namespace {

constexpr size_t kMaxDistance = 15872;  // the widest distance code: 13 bits above 7,680
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
constexpr unsigned kHashBits = 15;
constexpr size_t kChainSlots = 32768;  // above kMaxDistance, so that a slot in reach is current
constexpr int kMaxChain = 128;
constexpr size_t kKeep = 32768;  // history kept when the buffer slides
constexpr size_t kSlideAt = 4 * kKeep;

// The zero case is separate because __builtin_clzll is undefined for 0.
unsigned BitLength(size_t v) { return v == 0 ? 0 : 64 - unsigned(__builtin_clzll(v)); }

}  // namespace

TFixedCodeEncoder::TFixedCodeEncoder(TSink sink)
    : sink_(std::move(sink)), head_(size_t(1) << kHashBits, -1), prev_(kChainSlots, -1) {}

void TFixedCodeEncoder::Insert(size_t at) {
    if (at + kMinMatch > buffer_.size()) return;
    const uint32_t h = ((uint32_t(buffer_[at]) << 10) ^ (uint32_t(buffer_[at + 1]) << 5) ^ buffer_[at + 2]) &
                       ((1u << kHashBits) - 1);
    // Chains hold positions in the whole stream, not buffer indexes, so they stay valid when Slide
    // moves the buffer.
    const int64_t absolute = base_ + int64_t(at);
    prev_[size_t(absolute) & (kChainSlots - 1)] = head_[h];
    head_[h] = absolute;
}

unsigned TFixedCodeEncoder::LongestMatch(size_t at, size_t& distance) const {
    const size_t available = std::min<size_t>(buffer_.size() - at, kMaxMatch);
    if (available < kMinMatch) return 0;
    const uint32_t h = ((uint32_t(buffer_[at]) << 10) ^ (uint32_t(buffer_[at + 1]) << 5) ^ buffer_[at + 2]) &
                       ((1u << kHashBits) - 1);
    const int64_t absolute = base_ + int64_t(at);
    unsigned best = 0;
    int64_t candidate = head_[h];
    // The chain runs from newest to oldest, so it can stop at the first candidate out of reach. -1
    // and positions already dropped are below base_ and end it too.
    for (int steps = 0; candidate >= base_ && steps < kMaxChain; ++steps) {
        const size_t d = size_t(absolute - candidate);
        if (d == 0 || d > kMaxDistance) break;
        const uint8_t* a = buffer_.data() + at;
        const uint8_t* b = buffer_.data() + (size_t(candidate - base_));
        unsigned n = 0;
        while (n < available && a[n] == b[n]) ++n;
        // Only a strictly longer match replaces the best one, so equal lengths keep the nearest
        // distance, whose code is never longer.
        if (n > best) {
            best = n;
            distance = d;
            if (n == available) break;
        }
        candidate = prev_[size_t(candidate) & (kChainSlots - 1)];
    }
    return best >= kMinMatch ? best : 0;
}

void TFixedCodeEncoder::PutLiteral(uint8_t b) {
    bits_.Put(0, 1);
    bits_.Put(b, 8);
}

void TFixedCodeEncoder::PutMatch(unsigned length, size_t distance) {
    const unsigned c = length - 2;  // 1..254
    // Length 10 gives c = 8 and width 3: three ones, a zero, then 8 - 7 = 1 in three bits.
    const unsigned lengthWidth = BitLength(c + 1) - 1;
    bits_.Put((1u << lengthWidth) - 1, lengthWidth);
    if (lengthWidth < 7) bits_.Put(0, 1);
    bits_.Put(c - ((1u << lengthWidth) - 1), lengthWidth);
    const size_t p = distance - 1;  // 0..15871
    // Distance 601 gives p = 600 and width 10: a one, a zero, then 600 - 512 = 88 in ten bits.
    const unsigned width = p < 512 ? 9 : BitLength(p + 512) - 1;
    bits_.Put((1u << (width - 9)) - 1, width - 9);
    if (width < 13) bits_.Put(0, 1);
    bits_.Put(uint32_t(p - ((size_t(1) << width) - 512)), width);
}

void TFixedCodeEncoder::EncodeAvailable(bool finishing) {
    // Waiting for 256 bytes of lookahead keeps a match from being cut short merely because the
    // next Write has not come yet.
    while (pos_ < buffer_.size() && (finishing || buffer_.size() - pos_ >= kMaxMatch)) {
        size_t distance = 0;
        const unsigned length = LongestMatch(pos_, distance);
        if (length == 0) {
            PutLiteral(buffer_[pos_]);
            Insert(pos_++);
            continue;
        }
        PutMatch(length, distance);
        // Every position inside the match is indexed too, so that later matches can start there.
        for (unsigned i = 0; i < length; ++i) Insert(pos_++);
    }
}

void TFixedCodeEncoder::Slide() {
    if (pos_ < kSlideAt) return;
    const size_t drop = pos_ - kKeep;
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(drop));
    // base_ grows by what pos_ loses, so their sum, the stream position, is unchanged and head_
    // and prev_ need no update.
    base_ += int64_t(drop);
    pos_ -= drop;
}

bool TFixedCodeEncoder::Drain() {
    auto& bytes = bits_.Bytes();
    if (!bytes.empty() && !failed_) {
        failed_ = !sink_(bytes.data(), bytes.size());
        bytesOut_ += bytes.size();
    }
    bytes.clear();
    return !failed_;
}

bool TFixedCodeEncoder::Write(const uint8_t* data, size_t size) {
    while (size > 0 && !failed_) {
        const size_t n = std::min<size_t>(size, kKeep);
        buffer_.insert(buffer_.end(), data, data + n);
        data += n;
        size -= n;
        EncodeAvailable(false);
        Slide();
        if (!Drain()) return false;
    }
    return !failed_;
}

bool TFixedCodeEncoder::Finish() {
    EncodeAvailable(true);
    bits_.FlushToByte();
    return Drain();
}

}  // namespace arc::arj
