/*
 * Builds stages that unpack LZMA or undo a branch or Delta filter, each owning the stage it draws
 * its input from. Both openers end in a TLzmaStage, which runs a raw liblzma decoder as its Read
 * is called. LZMA data goes in as it is, while filter input is first wrapped by TStoredChunks so
 * that liblzma accepts it. Bad properties, damaged or short data and liblzma's own failures are
 * thrown as TDataDamage, either on opening or from Read.
 */
#include "SevenZipLzmaDecoder.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "SevenZipArchive.h"

namespace arc::sevenzip {

namespace {

// 7-Zip writes no larger dictionary; a larger one is no archive of its.
constexpr uint64_t kMaxDictionary = 1536ull << 20;
// No stream needs a dictionary larger than what it unpacks to: a hostile dictionary size on a
// small stream costs what the stream holds.
constexpr uint32_t kMinDictionary = 4096;
constexpr size_t kInputBlock = 64 * 1024;

// A dictionary of 64 MiB for 10000 unpacked bytes shrinks to 10000, and for 100 bytes to the
// minimum of 4096. The upper limit also makes the result fit 32 bits.
uint32_t FittedDictionary(uint64_t dictionary, uint64_t unpackSize) {
    if (dictionary > kMaxDictionary) throw TDataDamage("the dictionary is larger than any 7z coder makes");
    return uint32_t(std::max<uint64_t>(kMinDictionary, std::min(dictionary, unpackSize)));
}

const char* LzmaErrorText(lzma_ret r) {
    switch (r) {
        case LZMA_MEM_ERROR:
            return "out of memory";
        case LZMA_OPTIONS_ERROR:
            return "the coder's properties are not supported";
        default:
            return "the compressed data is damaged";
    }
}

// liblzma's raw decoder over a filter chain, giving exactly unpackSize bytes.
class TLzmaStage final : public TStage {
public:
    TLzmaStage(TStagePtr input, const lzma_filter* filters, uint64_t unpackSize)
        : input_(std::move(input)), left_(unpackSize) {
        // The filters and their options are needed only during this call, so the openers may pass
        // local ones.
        const lzma_ret r = lzma_raw_decoder(&stream_, filters);
        if (r != LZMA_OK) throw TDataDamage(LzmaErrorText(r));
    }
    ~TLzmaStage() override { lzma_end(&stream_); }
    // A copy would share the liblzma state and end it twice.
    TLzmaStage(const TLzmaStage&) = delete;
    TLzmaStage& operator=(const TLzmaStage&) = delete;

    // Fills the whole request, cut to what is left of unpackSize, or throws. A result of 0 for a
    // non-empty buffer therefore means that the full size has been delivered.
    size_t Read(uint8_t* buffer, size_t size) override {
        size = size_t(std::min<uint64_t>(size, left_));
        if (size == 0) return 0;
        stream_.next_out = buffer;
        stream_.avail_out = size;
        while (stream_.avail_out > 0) {
            // A new block is fetched only when liblzma has used up the last one, since the fetch
            // overwrites in_.
            if (stream_.avail_in == 0 && !inputEnded_) {
                const size_t n = input_->Read(in_.data(), in_.size());
                inputEnded_ = n == 0;
                stream_.next_in = in_.data();
                stream_.avail_in = n;
            }
            const size_t outBefore = stream_.avail_out;
            // Called even when the input has ended, because the decoder may still hold output.
            const lzma_ret r = lzma_code(&stream_, LZMA_RUN);
            if (r == LZMA_STREAM_END) {
                if (stream_.avail_out > 0) throw TDataDamage("the compressed stream ends before its size");
                break;
            }
            if (r != LZMA_OK) throw TDataDamage(LzmaErrorText(r));
            // No input left and no byte gained means that the data stops short; without this test
            // the cause would surface as a general liblzma error.
            if (inputEnded_ && stream_.avail_in == 0 && stream_.avail_out == outBefore)
                throw TDataDamage("the packed data ends early");
        }
        left_ -= size;
        return size;
    }

private:
    TStagePtr input_;
    uint64_t left_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    std::vector<uint8_t> in_ = std::vector<uint8_t>(kInputBlock);
    bool inputEnded_ = false;
};

// The input as an LZMA2 stream of uncompressed chunks: liblzma applies its filters only in front
// of an LZMA coder, and this one copies.
class TStoredChunks final : public TStage {
public:
    explicit TStoredChunks(TStagePtr input) : input_(std::move(input)) {}

    // May return less than asked, as it stops at the end of a chunk. After the end mark Refill
    // leaves the chunk empty and the result is 0.
    size_t Read(uint8_t* buffer, size_t size) override {
        if (at_ == chunk_.size()) Refill();
        const size_t n = std::min(size, chunk_.size() - at_);
        std::memcpy(buffer, chunk_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    // Builds the next chunk: three bytes of head, then up to 64 KiB of input copied as it is.
    void Refill() {
        chunk_.clear();
        at_ = 0;
        if (ended_) return;
        constexpr size_t kChunk = 64 * 1024;
        chunk_.resize(3 + kChunk);
        size_t n = 0;
        // The input may give less than asked, so it is read until the chunk is full or the input
        // ends.
        while (n < kChunk) {
            const size_t got = input_->Read(chunk_.data() + 3 + n, kChunk - n);
            if (got == 0) break;
            n += got;
        }
        if (n == 0) {
            ended_ = true;
            chunk_.assign(1, 0x00);  // the end mark
            return;
        }
        chunk_[0] = first_ ? 0x01 : 0x02;  // the first chunk resets the dictionary
        // The size is stored less one, high byte first: 300 bytes give 0x01 0x2B, and a full chunk
        // gives 0xFF 0xFF, the most that two bytes can say.
        chunk_[1] = uint8_t((n - 1) >> 8);
        chunk_[2] = uint8_t((n - 1) & 0xFF);
        chunk_.resize(3 + n);
        first_ = false;
    }

    TStagePtr input_;
    std::vector<uint8_t> chunk_;
    size_t at_ = 0;
    bool first_ = true;
    bool ended_ = false;
};

// liblzma's properties decoded into options it allocated.
struct TDecodedOptions {
    lzma_filter filter{LZMA_VLI_UNKNOWN, nullptr};
    TDecodedOptions(lzma_vli id, const std::string& properties) {
        filter.id = id;
        if (lzma_properties_decode(&filter, nullptr, reinterpret_cast<const uint8_t*>(properties.data()),
                                   properties.size()) != LZMA_OK)
            throw TDataDamage("the coder's properties are damaged");
    }
    // No allocator was passed, so the options come from malloc.
    ~TDecodedOptions() { free(filter.options); }
    TDecodedOptions(const TDecodedOptions&) = delete;
    TDecodedOptions& operator=(const TDecodedOptions&) = delete;
    // Valid only for an LZMA filter id; other filters have options of another type.
    lzma_options_lzma& Lzma() const { return *static_cast<lzma_options_lzma*>(filter.options); }
};

// LZMA_VLI_UNKNOWN stands for an id that is not among these filters, which is what IsLzmaFilter
// tests.
lzma_vli FilterOf(const std::string& methodId) {
    if (methodId == method::kX86) return LZMA_FILTER_X86;
    if (methodId == method::kPpc) return LZMA_FILTER_POWERPC;
    if (methodId == method::kIa64) return LZMA_FILTER_IA64;
    if (methodId == method::kArm) return LZMA_FILTER_ARM;
    if (methodId == method::kArmThumb) return LZMA_FILTER_ARMTHUMB;
    if (methodId == method::kSparc) return LZMA_FILTER_SPARC;
    if (methodId == method::kArm64) return LZMA_FILTER_ARM64;
    if (methodId == method::kDelta) return LZMA_FILTER_DELTA;
    return LZMA_VLI_UNKNOWN;
}

}  // namespace

bool IsLzmaFilter(const std::string& methodId) { return FilterOf(methodId) != LZMA_VLI_UNKNOWN; }

TStagePtr OpenLzmaDecoder(TStagePtr packed, const std::string& properties, uint64_t unpackSize) {
    // One byte of literal and position settings and four of dictionary size.
    if (properties.size() != 5) throw TDataDamage("the LZMA properties are damaged");
    // The extended LZMA1 filter takes the unpacked size in its options, which raw LZMA data does
    // not carry itself.
    TDecodedOptions options(LZMA_FILTER_LZMA1EXT, properties);
    lzma_options_lzma& lzma = options.Lzma();
    lzma.dict_size = FittedDictionary(lzma.dict_size, unpackSize);
    // The size ends the stream; an end mark right at it is allowed, as 7-Zip allows it.
    lzma.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    // The 64-bit size goes in as two halves: 5 GiB is low 0x40000000 and high 1.
    lzma.ext_size_low = uint32_t(unpackSize);
    lzma.ext_size_high = uint32_t(unpackSize >> 32);
    const lzma_filter filters[2] = {options.filter, {LZMA_VLI_UNKNOWN, nullptr}};
    return std::make_unique<TLzmaStage>(std::move(packed), filters, unpackSize);
}

// Opens a stage that undoes one filter. The id is not tested here, so ask IsLzmaFilter first.
// These filters keep the length, so unpackSize is also the size of the input that is used.
TStagePtr OpenLzmaFilter(TStagePtr input, const std::string& methodId, const std::string& properties,
                         uint64_t unpackSize) {
    const lzma_vli id = FilterOf(methodId);
    lzma_options_bcj bcj{};
    lzma_options_delta delta{};
    void* filterOptions = nullptr;
    if (id == LZMA_FILTER_DELTA) {
        if (properties.size() != 1) throw TDataDamage("the Delta properties are damaged");
        delta.type = LZMA_DELTA_TYPE_BYTE;
        // The property byte holds the distance less one: 3 means a distance of 4.
        delta.dist = uint32_t(uint8_t(properties[0])) + 1;
        filterOptions = &delta;
    } else if (properties.size() == 4) {
        // A branch filter may carry a little-endian start offset: bytes 00 10 00 00 give 0x1000.
        // Without properties the options stay null and liblzma starts at 0.
        for (int i = 3; i >= 0; --i)
            bcj.start_offset = (bcj.start_offset << 8) | uint8_t(properties[size_t(i)]);
        filterOptions = &bcj;
    } else if (!properties.empty()) {
        throw TDataDamage("the filter's properties are damaged");
    }
    lzma_options_lzma stored{};
    // The preset only supplies valid settings for the LZMA2 step. Stored chunks contain no
    // matches, so the small dictionary set below is enough.
    lzma_lzma_preset(&stored, 0);
    stored.dict_size = 64 * 1024;
    // liblzma lists a chain in the order of encoding and decodes it backwards: LZMA2 first unwraps
    // the stored chunks, then the filter is undone.
    const lzma_filter filters[3] = {
        {id, filterOptions}, {LZMA_FILTER_LZMA2, &stored}, {LZMA_VLI_UNKNOWN, nullptr}};
    return std::make_unique<TLzmaStage>(std::make_unique<TStoredChunks>(std::move(input)), filters,
                                        unpackSize);
}

}  // namespace arc::sevenzip
