// LZMA2 on several threads, as one ordinary LZMA2 stream. The encoder cuts the input into blocks,
// encodes each on its own (each starts with a dictionary reset) and joins them in order under one
// end byte; any LZMA2 decoder reads the result. The decoder finds the dictionary resets by their
// chunk headers and decodes the stretches between them side by side; a stream without resets
// decodes on the calling thread as one liblzma stream.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Format.h"

namespace arc::sevenzip {

class TBranchEncoder;

inline constexpr uint8_t kLzma2MethodId = 0x21;

// The one property byte of an LZMA2 coder: the smallest dictionary size it can say that holds
// dictionarySize.
[[nodiscard]] uint8_t Lzma2DictionaryProperty(uint32_t dictionarySize);
// The dictionary size a property byte says, nullopt for a value past 40.
[[nodiscard]] std::optional<uint32_t> Lzma2DictionarySize(uint8_t property);

// The branch filters 7z puts in front of LZMA2 for executables.
enum class TBranchFilter { None, X86, Arm64 };

// How hard the match finder looks: the preset's way, BT4 in normal mode, or HC4 in fast mode.
enum class TLzma2Search { Preset, Normal, Fast };

struct TLzma2EncoderOptions {
    uint32_t preset = 5;          // liblzma's preset, 0 to 9 (LZMA_PRESET_EXTREME may be or-ed in)
    uint32_t dictionarySize = 0;  // 0: the preset's
    uint32_t fastBytes = 0;       // liblzma's nice_len (7-Zip's "fb"), 0: the preset's
    TLzma2Search search = TLzma2Search::Preset;
    // A branch filter runs over the whole stream in order (it carries its state from byte to
    // byte); cut into blocks, its output is what the blocks compress.
    TBranchFilter filter = TBranchFilter::None;
    // 0: 4 x the dictionary size, 1 MiB to 256 MiB; with one thread, no blocks at all (one stream
    // compresses best).
    uint64_t blockSize = 0;
    unsigned threads = 1;
};

// Bytes whose vector does not zero them on resize: a decoded stretch's (or an encoded block's) pages
// are touched only as the coder fills them, so a stretch still being coded holds no more memory
// than it has made.
template <class T>
struct TUninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = TUninitializedAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
};
using TDecodedBytes = std::vector<uint8_t, TUninitializedAllocator<uint8_t>>;

// Compressed bytes go to the sink, always on the thread that calls Write or Finish. At most
// threads blocks are being encoded while the next one fills. liblzma's failures (memory) throw.
class TLzma2ParallelEncoder {
public:
    using TSink = std::function<void(const uint8_t* data, size_t size)>;
    TLzma2ParallelEncoder(const TLzma2EncoderOptions& options, TSink sink);
    ~TLzma2ParallelEncoder();
    TLzma2ParallelEncoder(const TLzma2ParallelEncoder&) = delete;
    TLzma2ParallelEncoder& operator=(const TLzma2ParallelEncoder&) = delete;

    void Write(const void* data, size_t size);
    // Encodes what is left and writes the end byte.
    void Finish();

    // The folder's coder property for this stream.
    [[nodiscard]] uint8_t DictionaryProperty() const;
    // The size of each block, 0 when the stream is not cut.
    [[nodiscard]] uint64_t BlockSize() const { return blockSize_; }

private:
    struct TSolid;
    void SubmitBlock();
    void SubmitFilteredBlock();
    void EmitFront();

    TLzma2EncoderOptions options_;
    uint32_t dictionarySize_ = 0;
    uint64_t blockSize_ = 0;
    TSink sink_;
    std::unique_ptr<TSolid> solid_;
    std::unique_ptr<TBranchEncoder> branch_;  // cut into blocks with a filter
    std::vector<uint8_t> filling_;
    size_t filtered_ = 0;  // of filling_, the bytes the filter is done with
    std::deque<std::future<TDecodedBytes>> encoding_;
    bool finished_ = false;
};

struct TLzma2DecoderOptions {
    unsigned threads = 1;
    // Decoded and packed bytes held for stretches decoded ahead; a stretch bigger than this or than
    // 256 MiB is decoded on the calling thread as it is read.
    uint64_t memoryLimit = uint64_t{1} << 30;
    // The decoded size when the caller knows it (a 7z folder does), 0 when not: a stream that
    // decodes to another size is damaged, and no dictionary is allocated bigger than it.
    uint64_t unpackSize = 0;
};

// The decoded bytes of an LZMA2 packed stream, up to its end byte (nothing after it is read).
// Damage anywhere (a chunk header that is not one, sizes the data does not match, a stream cut
// short) is an error, after the stretches before the damaged one.
class TLzma2ParallelDecodeSource : public TDataSource {
public:
    TLzma2ParallelDecodeSource(std::unique_ptr<TDataSource> packed, uint8_t dictionaryProperty,
                               const TLzma2DecoderOptions& options = {});
    ~TLzma2ParallelDecodeSource() override;
    TLzma2ParallelDecodeSource(const TLzma2ParallelDecodeSource&) = delete;
    TLzma2ParallelDecodeSource& operator=(const TLzma2ParallelDecodeSource&) = delete;

    [[nodiscard]] int64_t Read(void* buffer, size_t size) override;
    [[nodiscard]] std::string ErrorText() const override { return error_; }

    // Packed bytes taken so far, the end byte included: at the end, the packed stream's length.
    [[nodiscard]] uint64_t PackedBytesRead() const;
    // Stretches between dictionary resets found so far.
    [[nodiscard]] uint64_t Segments() const { return segments_; }

private:
    struct TInput;
    struct TStreamer;
    struct TSegment;
    struct TChunkHeader;

    void FillPipeline();
    bool ScanSegment();
    bool NextOutput();
    bool StreamStep();
    bool Fail(std::string text);
    bool ReadChunkHeader(TChunkHeader& header);
    bool StartStreamer(std::vector<uint8_t> prefix);
    void ReleaseConsumed();

    std::unique_ptr<TInput> input_;
    uint32_t dictionarySize_ = 0;
    TLzma2DecoderOptions options_;
    uint64_t segmentLimit_ = 0;
    std::deque<std::unique_ptr<TSegment>> ahead_;
    uint64_t bufferedBytes_ = 0;
    uint64_t lastHeld_ = 0;
    uint64_t emitted_ = 0;
    uint64_t segments_ = 0;
    std::unique_ptr<TStreamer> streamer_;  // the stretch being decoded here, or null
    TDecodedBytes out_;
    size_t outPos_ = 0;
    size_t released_ = 0;       // out_ up to here is given back to the system
    bool endSeen_ = false;      // the end byte has been scanned
    bool scanStopped_ = false;  // at the end byte, a scan error, or a stretch left to the streamer
    bool overran_ = false;      // decoded past the unpacked size: fails once the bytes up to it are read
    bool failed_ = false;
    std::string error_;
};

}  // namespace arc::sevenzip
