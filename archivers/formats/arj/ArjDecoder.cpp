/*
 * Decodes one ARJ member in two layers. OpenDecoder picks a producer by method, which turns packed
 * bytes into plain ones, and wraps it in TCheckedDecoder, which callers read from. The wrapper
 * limits each request to the bytes still owed by the header's original size, keeps the running CRC
 * and remembers the first error. Producers therefore need not know where the member ends, and
 * report failure by returning 0 with a message. The CRC verdict comes only from the Read after the
 * last byte, so a caller has to read until it gets 0 or -1.
 */
#include "ArjDecoder.h"

#include <algorithm>
#include <vector>

#include "BitReader.h"
#include "StreamDecoder.h"

namespace arc::arj {

namespace {

// What each method does: writes 1..size bytes, or 0 with an error.
class TProducer {
public:
    virtual ~TProducer() = default;
    [[nodiscard]] virtual size_t Produce(uint8_t* out, size_t size, std::string& error) = 0;
};

class TStoredProducer final : public TProducer {
public:
    TStoredProducer(const TByteSource& source, const TArjHeader& h)
        : source_(source), at_(h.dataOffset), end_(h.dataOffset + h.packedSize) {}
    size_t Produce(uint8_t* out, size_t size, std::string& error) override {
        // The request is cut at end_ so that a damaged size cannot pull in bytes of the next
        // member. A short read is fine, because at_ advances by what was really delivered.
        const int64_t n =
            at_ < end_ ? source_.ReadAt(at_, out, size_t(std::min<uint64_t>(size, end_ - at_))) : 0;
        if (n <= 0) {
            error = n < 0 ? "read error in the member's data" : "the member's data ends early";
            return 0;
        }
        at_ += uint64_t(n);
        return size_t(n);
    }

private:
    const TByteSource& source_;
    uint64_t at_;
    uint64_t end_;
};

// Methods 1-3 are the -lh7- block format (510 literal/length codes, 17 offset codes) with a
// smaller window: arclzh's decoder with the widest window reads them as they are.
class TBlockProducer final : public TProducer {
public:
    TBlockProducer(const TByteSource& source, const TArjHeader& h)
        : decoder_(lzh::detail::MakeLhNewDecoder(source, LzhView(h), 16)) {}
    size_t Produce(uint8_t* out, size_t size, std::string& error) override {
        const int64_t n = decoder_->Read(out, size);
        if (n > 0) return size_t(n);
        // End of data counts as an error here, since the wrapper asks for more only while original
        // bytes are still owed.
        error = n < 0 ? decoder_->Status().Message() : "the compressed data ends early";
        return 0;
    }

private:
    static lzh::TLzhMember LzhView(const TArjHeader& h) {
        lzh::TLzhMember m;
        m.originalSize = h.originalSize;
        m.packedSize = h.packedSize;
        m.dataOffset = h.dataOffset;
        m.hasCrc = false;  // ARJ's CRC-32 is checked above
        return m;
    }
    std::unique_ptr<lzh::detail::TStreamDecoder> decoder_;
};

// Method 4: a literal is 0 and 8 bits; a match is its length - 2 in a code of 0-7 leading ones
// (the count of ones gives the width of the bits that follow), then its distance - 1 in a code of
// 0-4 leading ones and 9-13 bits.
class TFixedCodeProducer final : public TProducer {
public:
    TFixedCodeProducer(const TByteSource& source, const TArjHeader& h)
        : in_(source, h.dataOffset, h.packedSize), window_(kWindow) {}

    size_t Produce(uint8_t* out, size_t size, std::string& error) override {
        size_t done = 0;
        while (done < size) {
            // NextCode either writes a literal and leaves copyLeft_ at 0, or sets up a match for
            // the loop below. copyLeft_ and distance_ are fields because a match may be longer
            // than the room left in out and then continues in the next call.
            if (copyLeft_ == 0 && !NextCode(out, done, error)) return 0;
            // Copied byte by byte because a match may overlap its own output: distance 1 repeats
            // the previous byte for the whole length.
            for (; copyLeft_ > 0 && done < size; --copyLeft_)
                Put(out, done, window_[(pos_ - distance_) & kMask]);
        }
        return done;
    }

private:
    static constexpr size_t kWindow = 32768;  // a power of two above the longest distance
    static constexpr size_t kMask = kWindow - 1;

    void Put(uint8_t* out, size_t& done, uint8_t b) {
        window_[pos_ & kMask] = b;
        ++pos_;
        out[done++] = b;
    }

    // Each leading one adds the size of the range it skips and widens the field by a bit; at
    // lastWidth no closing zero is read. With firstWidth 0, the bits 1 1 0 0 1 skip 1 + 2 values
    // and then read 01 in two bits, giving 4. Prefixed(9, 13) reaches at most 7,680 + 8,191 =
    // 15,871.
    unsigned Prefixed(unsigned firstWidth, unsigned lastWidth) {
        unsigned plus = 0;
        unsigned width = firstWidth;
        for (; width < lastWidth; ++width) {
            if (in_.Get(1) == 0) break;
            plus += 1u << width;
        }
        return plus + in_.Get(width);
    }

    bool NextCode(uint8_t* out, size_t& done, std::string& error) {
        const unsigned length = Prefixed(0, 7);
        // Zero is the single bit 0, which marks a literal, so the shortest match has value 1 and
        // length 3.
        if (length == 0) {
            const uint8_t literal = uint8_t(in_.Get(8));
            if (!InputOk(error)) return false;
            Put(out, done, literal);
            return true;
        }
        distance_ = Prefixed(9, 13) + 1;
        // The input is checked before the values are used, so bits asked for beyond the packed
        // data never turn into output.
        if (!InputOk(error)) return false;
        // pos_ counts all bytes written and is masked only when indexing, so this catches a
        // reference into the part of the window not yet filled. A distance equal to pos_ is valid
        // and means the first byte.
        if (distance_ > pos_) {
            error = "the compressed data refers to bytes before its start";
            return false;
        }
        copyLeft_ = length + 2;
        return true;
    }

    bool InputOk(std::string& error) const {
        if (in_.IoError())
            error = "read error in the member's data";
        else if (in_.Overrun())
            error = "the compressed data ends early";
        else
            return true;
        return false;
    }

    lzh::detail::TBitReader in_;
    std::vector<uint8_t> window_;
    uint64_t pos_ = 0;
    uint64_t distance_ = 0;
    unsigned copyLeft_ = 0;
};

// The original size, the CRC and the end, whatever the method.
class TCheckedDecoder final : public TArjDecoder {
public:
    TCheckedDecoder(std::unique_ptr<TProducer> producer, const TArjHeader& h)
        : producer_(std::move(producer)), remaining_(h.originalSize), expectedCrc_(h.crc) {}

    // size must be above 0 while bytes are still owed, because a count of 0 from the producer is
    // taken as damage.
    int64_t Read(void* buffer, size_t size) override {
        if (!error_.empty()) return -1;
        if (remaining_ == 0) return Finish();
        auto* out = static_cast<uint8_t*>(buffer);
        const size_t n = producer_->Produce(out, size_t(std::min<uint64_t>(size, remaining_)), error_);
        if (n == 0) {
            if (error_.empty()) error_ = "the member's data is damaged";
            return -1;
        }
        crc_ = Crc32(crc_, out, n);
        remaining_ -= n;
        return int64_t(n);
    }
    const std::string& Error() const override { return error_; }

private:
    // An empty member gets here on its first Read, with crc_ still 0. After a match further calls
    // return 0; after a mismatch error_ is set, so they return -1 before reaching this point.
    int64_t Finish() {
        if (finished_) return 0;
        finished_ = true;
        if (crc_ != expectedCrc_) {
            error_ = "CRC mismatch";
            return -1;
        }
        return 0;
    }

    std::unique_ptr<TProducer> producer_;
    uint64_t remaining_;
    uint32_t expectedCrc_;
    uint32_t crc_ = 0;
    bool finished_ = false;
    std::string error_;
};

}  // namespace

bool CanDecode(const TArjHeader& header) { return header.method <= 4 && (header.flags & kFlagGarbled) == 0; }

std::unique_ptr<TArjDecoder> OpenDecoder(const TByteSource& source, const TArjHeader& header) {
    // Encrypted members are refused here as well as unknown methods, so the last branch below is
    // left with methods 1 to 3.
    if (!CanDecode(header)) return nullptr;
    std::unique_ptr<TProducer> producer;
    if (header.method == 0) {
        producer = std::make_unique<TStoredProducer>(source, header);
    } else if (header.method == 4) {
        producer = std::make_unique<TFixedCodeProducer>(source, header);
    } else {
        producer = std::make_unique<TBlockProducer>(source, header);
    }
    return std::make_unique<TCheckedDecoder>(std::move(producer), header);
}

}  // namespace arc::arj
