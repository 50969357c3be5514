#include "Lzma2Parallel.h"

#include <lzma.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "BranchEncoder.h"

namespace arc::sevenzip {

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kMaxBlockSize = 256 * kMiB;
constexpr size_t kInputStep = 256 * 1024;
constexpr size_t kStreamOutputStep = 1 << 20;

uint32_t DictionaryFromProperty(unsigned property) {
    if (property == 40) return 0xFFFFFFFF;
    return (uint32_t{2} | (property & 1)) << (property / 2 + 11);
}

// Only these chunks start from an empty dictionary, and liblzma then wants new properties too: a
// stretch that starts at one decodes without anything before it.
bool ResetsDictionary(uint8_t control) { return control == 0x01 || control >= 0xE0; }

std::string LzmaErrorText(lzma_ret ret) {
    switch (ret) {
        case LZMA_MEM_ERROR:
            return "not enough memory to decode LZMA2";
        case LZMA_OPTIONS_ERROR:
            return "LZMA2 properties liblzma does not take";
        default:
            return "the LZMA2 data is damaged";
    }
}

lzma_options_lzma EncoderOptions(const TLzma2EncoderOptions& options) {
    lzma_options_lzma lzma{};
    if (lzma_lzma_preset(&lzma, options.preset)) throw std::invalid_argument("no such LZMA2 preset");
    if (options.dictionarySize != 0) {
        lzma.dict_size = std::max<uint32_t>(options.dictionarySize, LZMA_DICT_SIZE_MIN);
    }
    if (options.fastBytes != 0) lzma.nice_len = options.fastBytes;
    if (options.search != TLzma2Search::Preset) {
        const bool normal = options.search == TLzma2Search::Normal;
        lzma.mode = normal ? LZMA_MODE_NORMAL : LZMA_MODE_FAST;
        lzma.mf = normal ? LZMA_MF_BT4 : LZMA_MF_HC4;
        lzma.depth = 0;  // liblzma's own depth for the match finder and nice_len
    }
    return lzma;
}

void InitRawEncoder(lzma_stream& stream, lzma_options_lzma& lzma,
                    TBranchFilter branch = TBranchFilter::None) {
    lzma_filter filters[3] = {};
    size_t n = 0;
    if (branch == TBranchFilter::X86) filters[n++] = {LZMA_FILTER_X86, nullptr};
    if (branch == TBranchFilter::Arm64) filters[n++] = {LZMA_FILTER_ARM64, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA2, &lzma};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    const lzma_ret ret = lzma_raw_encoder(&stream, filters);
    if (ret != LZMA_OK) throw std::runtime_error("liblzma refused the LZMA2 encoder: " + LzmaErrorText(ret));
}

lzma_ret InitRawDecoder(lzma_stream& stream, uint32_t dictionarySize) {
    lzma_options_lzma lzma{};
    lzma.dict_size = std::max<uint32_t>(dictionarySize, LZMA_DICT_SIZE_MIN);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    return lzma_raw_decoder(&stream, filters);
}

// One block as a whole LZMA2 stream of its own, without its end byte.
TDecodedBytes EncodeBlock(std::vector<uint8_t> input, lzma_options_lzma lzma) {
    lzma_stream stream = LZMA_STREAM_INIT;
    InitRawEncoder(stream, lzma);
    // Incompressible data is stored in chunks of 64 KiB under a 3-byte header.
    TDecodedBytes out(input.size() + input.size() / 16384 + 64);
    stream.next_in = input.data();
    stream.avail_in = input.size();
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
        if (stream.total_out == out.size()) out.resize(out.size() * 2);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = out.size() - stream.total_out;
        ret = lzma_code(&stream, LZMA_FINISH);
    }
    out.resize(stream.total_out);
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END || out.empty() || out.back() != 0x00) {
        throw std::runtime_error("liblzma failed on an LZMA2 block: " + LzmaErrorText(ret));
    }
    out.pop_back();
    return out;
}

struct TDecoded {
    bool ok = false;
    TDecodedBytes bytes;
    std::string error;
};

// A stretch from one dictionary reset to the next, its end byte appended; its chunk headers said
// it decodes to unpacked bytes, which bounds both the output and the dictionary.
TDecoded DecodeSegment(std::vector<uint8_t> packed, uint64_t unpacked, uint32_t dictionarySize) {
    TDecoded result;
    lzma_stream stream = LZMA_STREAM_INIT;
    const uint64_t needed = std::min<uint64_t>(dictionarySize, (unpacked + 4095) / 4096 * 4096);
    lzma_ret ret = InitRawDecoder(stream, static_cast<uint32_t>(needed));
    if (ret != LZMA_OK) {
        result.error = LzmaErrorText(ret);
        return result;
    }
    result.bytes.resize(unpacked);
    stream.next_in = packed.data();
    stream.avail_in = packed.size();
    stream.next_out = result.bytes.data();
    stream.avail_out = result.bytes.size();
    ret = lzma_code(&stream, LZMA_FINISH);
    const bool whole = stream.avail_in == 0 && stream.avail_out == 0;
    lzma_end(&stream);
    if (ret == LZMA_STREAM_END && whole) {
        result.ok = true;
    } else {
        result.error = ret == LZMA_STREAM_END || ret == LZMA_OK || ret == LZMA_BUF_ERROR
                           ? "LZMA2 data does not decode to the sizes its chunk headers give"
                           : LzmaErrorText(ret);
        result.bytes.clear();
    }
    return result;
}

}  // namespace

uint8_t Lzma2DictionaryProperty(uint32_t dictionarySize) {
    for (unsigned property = 0; property < 40; ++property) {
        if (dictionarySize <= DictionaryFromProperty(property)) return static_cast<uint8_t>(property);
    }
    return 40;
}

std::optional<uint32_t> Lzma2DictionarySize(uint8_t property) {
    if (property > 40) return std::nullopt;
    return DictionaryFromProperty(property);
}

// ---- encoder

// One thread and no block size given: one liblzma encoder (the branch filter in front) over the
// whole input.
struct TLzma2ParallelEncoder::TSolid {
    lzma_stream stream = LZMA_STREAM_INIT;
    std::vector<uint8_t> out = std::vector<uint8_t>(kStreamOutputStep);
    ~TSolid() { lzma_end(&stream); }

    void Code(const uint8_t* data, size_t size, lzma_action action, const TSink& sink) {
        stream.next_in = data;
        stream.avail_in = size;
        for (;;) {
            stream.next_out = out.data();
            stream.avail_out = out.size();
            const lzma_ret ret = lzma_code(&stream, action);
            const size_t produced = out.size() - stream.avail_out;
            if (produced > 0) sink(out.data(), produced);
            if (ret == LZMA_STREAM_END) return;
            if (ret != LZMA_OK) throw std::runtime_error("liblzma failed on LZMA2: " + LzmaErrorText(ret));
            if (action == LZMA_RUN && stream.avail_in == 0 && stream.avail_out != 0) return;
        }
    }
};

TLzma2ParallelEncoder::TLzma2ParallelEncoder(const TLzma2EncoderOptions& options, TSink sink)
    : options_(options), sink_(std::move(sink)) {
    options_.threads = std::max(options_.threads, 1u);
    lzma_options_lzma lzma = EncoderOptions(options_);
    dictionarySize_ = lzma.dict_size;
    if (options_.blockSize != 0) {
        blockSize_ = options_.blockSize;
    } else if (options_.threads > 1) {
        blockSize_ = std::clamp<uint64_t>(uint64_t{dictionarySize_} * 4, kMiB, kMaxBlockSize);
        blockSize_ = std::max<uint64_t>(blockSize_, dictionarySize_);
    }
    if (blockSize_ == 0) {
        solid_ = std::make_unique<TSolid>();
        InitRawEncoder(solid_->stream, lzma, options_.filter);
    } else if (options_.filter != TBranchFilter::None) {
        branch_ = std::make_unique<TBranchEncoder>(options_.filter);
    }
}

// The blocks still being encoded are waited for (a future of std::async joins as it goes).
TLzma2ParallelEncoder::~TLzma2ParallelEncoder() = default;

uint8_t TLzma2ParallelEncoder::DictionaryProperty() const { return Lzma2DictionaryProperty(dictionarySize_); }

void TLzma2ParallelEncoder::EmitFront() {
    const TDecodedBytes block = encoding_.front().get();
    encoding_.pop_front();
    if (!block.empty()) sink_(block.data(), block.size());
}

void TLzma2ParallelEncoder::SubmitBlock() {
    // At most threads blocks encode at once, and one more fills.
    while (encoding_.size() >= options_.threads) EmitFront();
    encoding_.push_back(
        std::async(std::launch::async, EncodeBlock, std::move(filling_), EncoderOptions(options_)));
    filling_ = {};
}

void TLzma2ParallelEncoder::Write(const void* data, size_t size) {
    if (finished_) throw std::logic_error("LZMA2 encoder written after Finish");
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (solid_) {
        solid_->Code(bytes, size, LZMA_RUN, sink_);
        return;
    }
    while (size > 0) {
        if (filling_.capacity() < blockSize_) filling_.reserve(blockSize_);
        const size_t take = std::min<uint64_t>(size, blockSize_ - filling_.size());
        filling_.insert(filling_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (branch_) filtered_ += branch_->Filter(filling_.data() + filtered_, filling_.size() - filtered_);
        if (filling_.size() == blockSize_) SubmitFilteredBlock();
    }
}

// A full block goes without the last bytes the filter has yet to see the next ones for: they
// start the next block.
void TLzma2ParallelEncoder::SubmitFilteredBlock() {
    if (!branch_) {
        SubmitBlock();
        return;
    }
    const std::vector<uint8_t> rest(filling_.begin() + ptrdiff_t(filtered_), filling_.end());
    filling_.resize(filtered_);
    SubmitBlock();
    filling_.reserve(blockSize_);
    filling_.assign(rest.begin(), rest.end());
    filtered_ = 0;
}

void TLzma2ParallelEncoder::Finish() {
    if (finished_) return;
    finished_ = true;
    if (solid_) {
        solid_->Code(nullptr, 0, LZMA_FINISH, sink_);
        return;
    }
    // The filter leaves the stream's last few bytes as they are.
    if (!filling_.empty()) SubmitBlock();
    while (!encoding_.empty()) EmitFront();
    const uint8_t end = 0x00;
    sink_(&end, 1);
}

// ---- decoder

// The packed stream, read ahead in steps, from which chunks are taken whole.
struct TLzma2ParallelDecodeSource::TInput {
    std::unique_ptr<TDataSource> source;
    std::vector<uint8_t> buffer;
    size_t pos = 0;
    bool ended = false;
    std::string error;  // the packed stream's own failure
    uint64_t taken = 0;

    // Whether size bytes stand ready at Peek().
    bool Need(size_t size) {
        if (buffer.size() - pos >= size) return true;
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(pos));
        pos = 0;
        while (buffer.size() < size && !ended && error.empty()) {
            const size_t had = buffer.size();
            buffer.resize(had + std::max(kInputStep, size - had));
            const int64_t got = source->Read(buffer.data() + had, buffer.size() - had);
            buffer.resize(had + static_cast<size_t>(std::max<int64_t>(got, 0)));
            if (got < 0) {
                error =
                    source->ErrorText().empty() ? "the packed stream cannot be read" : source->ErrorText();
            }
            if (got == 0) ended = true;
        }
        return buffer.size() >= size;
    }
    [[nodiscard]] const uint8_t* Peek() const { return buffer.data() + pos; }
    void Take(size_t size, std::vector<uint8_t>& into) {
        into.insert(into.end(), Peek(), Peek() + size);
        pos += size;
        taken += size;
    }
    void Skip(size_t size) {
        pos += size;
        taken += size;
    }
    [[nodiscard]] std::string ShortText() const {
        return error.empty() ? "the LZMA2 stream is cut short" : error;
    }
};

struct TLzma2ParallelDecodeSource::TChunkHeader {
    uint8_t control = 0;
    size_t headerSize = 1;
    size_t dataSize = 0;
    uint32_t unpacked = 0;
};

// A stretch scanned ahead: being decoded on a thread of its own, left to the calling thread (too
// big to hold), or the damage the scan met there.
struct TLzma2ParallelDecodeSource::TSegment {
    std::future<TDecoded> decoded;
    bool streamed = false;
    std::vector<uint8_t> prefix;  // streamed: the chunks scanned before it was found too big
    uint64_t held = 0;
    std::string error;
};

// The stretch decoded on the calling thread chunk by chunk, by one liblzma decoder.
struct TLzma2ParallelDecodeSource::TStreamer {
    lzma_stream stream = LZMA_STREAM_INIT;
    std::vector<uint8_t> pending;
    size_t pendingPos = 0;
    bool ending = false;      // the end byte has been given to liblzma
    bool outputFull = false;  // the last call filled the output: liblzma may hold more
    ~TStreamer() { lzma_end(&stream); }
};

TLzma2ParallelDecodeSource::TLzma2ParallelDecodeSource(std::unique_ptr<TDataSource> packed,
                                                       uint8_t dictionaryProperty,
                                                       const TLzma2DecoderOptions& options)
    : input_(std::make_unique<TInput>()), options_(options) {
    input_->source = std::move(packed);
    options_.threads = std::max(options_.threads, 1u);
    const auto dictionary = Lzma2DictionarySize(dictionaryProperty);
    if (!dictionary) {
        Fail("the LZMA2 dictionary property is out of range");
        return;
    }
    dictionarySize_ = *dictionary;
    if (options_.unpackSize != 0) {
        dictionarySize_ = static_cast<uint32_t>(std::min<uint64_t>(dictionarySize_, options_.unpackSize));
    }
    // One thread has nothing to decode ahead on: every stretch is streamed.
    segmentLimit_ = options_.threads == 1 ? 0 : std::min(kMaxBlockSize, options_.memoryLimit);
}

TLzma2ParallelDecodeSource::~TLzma2ParallelDecodeSource() = default;

uint64_t TLzma2ParallelDecodeSource::PackedBytesRead() const { return input_->taken; }

bool TLzma2ParallelDecodeSource::Fail(std::string text) {
    if (!failed_) error_ = std::move(text);
    failed_ = true;
    return false;
}

bool TLzma2ParallelDecodeSource::ReadChunkHeader(TChunkHeader& header) {
    if (!input_->Need(1)) return false;
    header = {};
    header.control = input_->Peek()[0];
    if (header.control == 0x00) return true;
    if (header.control >= 0x80) {
        header.headerSize = header.control >= 0xC0 ? 6 : 5;
    } else if (header.control <= 0x02) {
        header.headerSize = 3;
    } else {
        input_->error = "a byte that is no LZMA2 chunk header";
        return false;
    }
    if (!input_->Need(header.headerSize)) return false;
    const uint8_t* h = input_->Peek();
    if (header.control >= 0x80) {
        header.unpacked = ((uint32_t{h[0]} & 0x1F) << 16) + (uint32_t{h[1]} << 8) + h[2] + 1;
        header.dataSize = (size_t{h[3]} << 8) + h[4] + 1;
    } else {
        header.dataSize = (size_t{h[1]} << 8) + h[2] + 1;
        header.unpacked = static_cast<uint32_t>(header.dataSize);
    }
    return input_->Need(header.headerSize + header.dataSize);
}

// Scans the next stretch from the dictionary reset at the input up to the next one, and queues it.
bool TLzma2ParallelDecodeSource::ScanSegment() {
    auto segment = std::make_unique<TSegment>();
    std::vector<uint8_t> packed;
    uint64_t unpacked = 0;
    for (;;) {
        TChunkHeader header;
        if (!ReadChunkHeader(header)) {
            segment->error = input_->ShortText();
            break;
        }
        if (header.control == 0x00) {
            input_->Skip(1);
            endSeen_ = true;
            break;
        }
        const bool reset = ResetsDictionary(header.control);
        if (!packed.empty() && reset) break;
        if (packed.empty() && !reset) {
            segment->error = "the LZMA2 stream does not start with a dictionary reset";
            break;
        }
        input_->Take(header.headerSize + header.dataSize, packed);
        unpacked += header.unpacked;
        if (packed.size() + unpacked > segmentLimit_) {
            ++segments_;
            segment->streamed = true;
            segment->prefix = std::move(packed);
            scanStopped_ = true;
            ahead_.push_back(std::move(segment));
            return true;
        }
    }
    if (!segment->error.empty() || endSeen_) scanStopped_ = true;
    if (!packed.empty() && segment->error.empty()) {
        ++segments_;
        packed.push_back(0x00);
        segment->held = packed.size() + unpacked;
        lastHeld_ = segment->held;
        bufferedBytes_ += segment->held;
        segment->decoded =
            std::async(std::launch::async, DecodeSegment, std::move(packed), unpacked, dictionarySize_);
    } else if (segment->error.empty()) {
        return false;  // the end byte right after the last stretch
    }
    ahead_.push_back(std::move(segment));
    return true;
}

void TLzma2ParallelDecodeSource::FillPipeline() {
    while (!scanStopped_ && ahead_.size() <= options_.threads &&
           (ahead_.empty() || bufferedBytes_ + lastHeld_ <= options_.memoryLimit)) {
        if (!ScanSegment()) break;
    }
}

bool TLzma2ParallelDecodeSource::StartStreamer(std::vector<uint8_t> prefix) {
    streamer_ = std::make_unique<TStreamer>();
    const lzma_ret ret = InitRawDecoder(streamer_->stream, dictionarySize_);
    if (ret != LZMA_OK) return Fail(LzmaErrorText(ret));
    streamer_->pending = std::move(prefix);
    return true;
}

// Decodes the streamed stretch on into out_; at the next dictionary reset it ends and scanning
// ahead starts again there.
bool TLzma2ParallelDecodeSource::StreamStep() {
    TStreamer& s = *streamer_;
    out_.resize(kStreamOutputStep);
    outPos_ = 0;
    released_ = 0;
    size_t produced = 0;
    while (produced == 0) {
        if (s.pendingPos == s.pending.size() && !s.ending && !s.outputFull) {
            TChunkHeader header;
            if (!ReadChunkHeader(header)) return Fail(input_->ShortText());
            s.pending.clear();
            s.pendingPos = 0;
            if (header.control == 0x00 || ResetsDictionary(header.control)) {
                s.pending.push_back(0x00);
                s.ending = true;
                if (header.control == 0x00) {
                    input_->Skip(1);
                    endSeen_ = true;
                } else {
                    scanStopped_ = false;
                }
            } else {
                input_->Take(header.headerSize + header.dataSize, s.pending);
            }
        }
        s.stream.next_in = s.pending.data() + s.pendingPos;
        s.stream.avail_in = s.pending.size() - s.pendingPos;
        s.stream.next_out = out_.data() + produced;
        s.stream.avail_out = out_.size() - produced;
        const lzma_ret ret = lzma_code(&s.stream, LZMA_RUN);
        s.pendingPos = s.pending.size() - s.stream.avail_in;
        produced = out_.size() - s.stream.avail_out;
        s.outputFull = s.stream.avail_out == 0;
        if (ret == LZMA_STREAM_END) {
            if (!s.ending || s.pendingPos != s.pending.size()) return Fail("the LZMA2 data is damaged");
            streamer_.reset();
            break;
        }
        if (ret != LZMA_OK) return Fail(LzmaErrorText(ret));
        if (s.ending && !s.outputFull && produced == 0) return Fail("the LZMA2 data is damaged");
    }
    out_.resize(produced);
    return true;
}

// The next decoded bytes in order into out_; false at the end or on failure.
bool TLzma2ParallelDecodeSource::NextOutput() {
    for (;;) {
        if (streamer_) {
            if (!StreamStep()) return false;
            if (!out_.empty()) return true;
            continue;
        }
        FillPipeline();
        if (ahead_.empty()) return false;
        std::unique_ptr<TSegment> segment = std::move(ahead_.front());
        ahead_.pop_front();
        if (!segment->error.empty()) return Fail(segment->error);
        if (segment->streamed) {
            if (!StartStreamer(std::move(segment->prefix))) return false;
            continue;
        }
        TDecoded decoded = segment->decoded.get();
        bufferedBytes_ -= segment->held;
        FillPipeline();  // keeps the threads busy while this stretch is read
        if (!decoded.ok) return Fail(decoded.error);
        out_ = std::move(decoded.bytes);
        outPos_ = 0;
        released_ = 0;
        if (!out_.empty()) return true;
    }
}

int64_t TLzma2ParallelDecodeSource::Read(void* buffer, size_t size) {
    if (failed_) return -1;
    if (size == 0) return 0;
    while (outPos_ == out_.size()) {
        if (overran_) {
            Fail("the LZMA2 stream decodes past its unpacked size");
            return -1;
        }
        if (!NextOutput()) {
            if (failed_) return -1;
            if (options_.unpackSize != 0 && emitted_ != options_.unpackSize) {
                Fail("the LZMA2 stream ends before its unpacked size");
                return -1;
            }
            return 0;
        }
        if (options_.unpackSize != 0 && emitted_ + (out_.size() - outPos_) > options_.unpackSize) {
            // The bytes up to the size are given first, as a stream decoded piece by piece gives
            // them: what lies before the damage is good.
            out_.resize(outPos_ + (options_.unpackSize - emitted_));
            overran_ = true;
        }
        emitted_ += out_.size() - outPos_;
    }
    const size_t n = std::min(size, out_.size() - outPos_);
    memcpy(buffer, out_.data() + outPos_, n);
    outPos_ += n;
    ReleaseConsumed();
    return static_cast<int64_t>(n);
}

// A stretch decoded ahead is read out over many calls: the pages already read go back to the
// system as the reading passes them, so that memory stays bounded by what is still to come. They
// are never read again; the buffer is only written anew or freed.
void TLzma2ParallelDecodeSource::ReleaseConsumed() {
    constexpr size_t kReleaseStep = 4 << 20;
    if (outPos_ < released_ + kReleaseStep) return;
    static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<uintptr_t>(out_.data());
    const uintptr_t from = (base + released_ + page - 1) / page * page;
    const uintptr_t to = (base + outPos_) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    released_ = outPos_;
}

}  // namespace arc::sevenzip
