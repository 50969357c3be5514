/*
 * Codes bytes with liblzma's raw encoders and passes the result to a sink. blockSize_ picks one of
 * two paths. At 0, Write and Finish drive a single lzma_stream through Run. Above 0, Write gathers
 * input in block_, SendBlock gives a full block to another thread, and EmitOldest passes finished
 * blocks on in input order, so the sink runs on the thread that calls Write or Finish. Finish must
 * come last: it codes the remainder and ends the stream.
 */
#include "SevenZipLzmaEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace arc::sevenzip {

namespace {

bool Options(const TLzmaSettings& settings, lzma_options_lzma& options) {
    // The preset fills in every option first, so those not set below keep liblzma's values.
    // lzma_lzma_preset returns true on failure.
    if (lzma_lzma_preset(&options, 6)) return false;
    options.dict_size = settings.dictionary;
    options.nice_len = settings.fastBytes;
    options.mode = settings.binaryTree ? LZMA_MODE_NORMAL : LZMA_MODE_FAST;
    options.mf = settings.binaryTree ? LZMA_MF_BT4 : LZMA_MF_HC4;
    options.depth = 0;  // liblzma's own search depth for the match finder and fb
    return true;
}

// 7-Zip's block for its threads: 4 dictionaries, 1 MiB to 256 MiB, never less than one.
size_t BlockSizeFor(uint32_t dictionary) {
    // A 16 MiB dictionary gives 64 MiB blocks, and a 64 KiB one is raised to 1 MiB. The product is
    // taken in 64 bits, as 4 times 1 GiB no longer fits 32.
    const uint64_t block = std::clamp<uint64_t>(uint64_t(dictionary) * 4, 1u << 20, 256u << 20);
    // Matters above 256 MiB: a 512 MiB dictionary gets a 512 MiB block.
    return size_t(std::max<uint64_t>(block, dictionary));
}

// As many threads as cores, at most 4, fewer where the blocks and encoders (about 12
// dictionaries each with BT4) would pass 2 GiB.
size_t ThreadsFor(uint32_t dictionary, size_t blockSize) {
    // hardware_concurrency may return 0 for unknown. The clamp turns that into 1, which also keeps
    // the bounds of the clamp below in order.
    const size_t cores = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    // A block counts twice, for its input and its output buffer. With a 32 MiB dictionary and 128
    // MiB blocks that is 256 + 384 = 640 MiB each, so 2048 / 640 allows 3 threads.
    const uint64_t each = uint64_t(blockSize) * 2 + uint64_t(dictionary) * 12;
    return std::clamp<size_t>(size_t((uint64_t(2) << 30) / each), 1, cores);
}

// One block as a whole LZMA2 stream of its own, its end byte dropped; "" when it fails.
std::string EncodeBlock(const TLzmaSettings& settings, const std::string& data) {
    lzma_options_lzma options{};
    if (!Options(settings, options)) return {};
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return {};
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    stream.next_out = reinterpret_cast<uint8_t*>(out.data());
    stream.avail_out = out.size();
    const lzma_ret r = lzma_code(&stream, LZMA_FINISH);
    out.resize(out.size() - stream.avail_out);
    lzma_end(&stream);
    // An LZMA2 stream ends in a zero byte. It is dropped so that the next block's chunks can
    // follow, and Finish writes one for the whole. SendBlock is called with data only, so a good
    // result is not empty and "" can stand for failure.
    if (r != LZMA_STREAM_END || out.empty() || out.back() != '\0') return {};
    out.pop_back();
    return out;
}

}  // namespace

std::unique_ptr<TLzmaEncoder> TLzmaEncoder::Open(lzma_filter* filters, size_t count, bool start, TSink sink) {
    std::unique_ptr<TLzmaEncoder> encoder(new TLzmaEncoder(std::move(sink)));
    // The properties come from the last filter, the LZMA coder itself, not from a branch filter
    // before it. count must be at least 1.
    lzma_filter& last = filters[count - 1];
    uint32_t propertiesSize = 0;
    if (lzma_properties_size(&propertiesSize, &last) != LZMA_OK) return nullptr;
    encoder->properties_.assign(propertiesSize, '\0');
    if (lzma_properties_encode(&last, reinterpret_cast<uint8_t*>(encoder->properties_.data())) != LZMA_OK)
        return nullptr;
    // Without start, stream_ stays as initialised: blocks bring their own encoders, and Lzma
    // starts it with another filter.
    if (start && lzma_raw_encoder(&encoder->stream_, filters) != LZMA_OK) return nullptr;
    return encoder;
}

std::unique_ptr<TLzmaEncoder> TLzmaEncoder::Lzma2(const TLzmaSettings& settings, TBranchFilter filter,
                                                  TSink sink) {
    lzma_options_lzma options{};
    if (!Options(settings, options)) return nullptr;
    lzma_filter filters[3] = {};
    size_t n = 0;
    // liblzma encodes in array order, so the branch filter must stand before LZMA2. n leaves out
    // the terminator, so Open finds LZMA2 at n - 1.
    if (filter == TBranchFilter::X86) filters[n++] = {LZMA_FILTER_X86, nullptr};
    if (filter == TBranchFilter::Arm64) filters[n++] = {LZMA_FILTER_ARM64, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA2, &options};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    const bool chunked = filter == TBranchFilter::None;
    std::unique_ptr<TLzmaEncoder> encoder = Open(filters, n, !chunked, std::move(sink));
    if (encoder && chunked) {
        encoder->settings_ = settings;
        encoder->blockSize_ = BlockSizeFor(settings.dictionary);
        encoder->threads_ = ThreadsFor(settings.dictionary, encoder->blockSize_);
    }
    return encoder;
}

std::unique_ptr<TLzmaEncoder> TLzmaEncoder::Lzma(const TLzmaSettings& settings, uint64_t size, TSink sink) {
    lzma_options_lzma options{};
    if (!Options(settings, options)) return nullptr;
    // The extended LZMA1 coder: given the size, it ends the stream without the end mark.
    options.ext_size_low = uint32_t(size);
    // 5 GiB, for example, is 0x40000000 in the low half and 1 in the high one.
    options.ext_size_high = uint32_t(size >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Its properties are those of plain LZMA1.
    lzma_filter plain[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::unique_ptr<TLzmaEncoder> encoder = Open(plain, 1, false, std::move(sink));
    if (!encoder) return nullptr;
    if (lzma_raw_encoder(&encoder->stream_, filters) != LZMA_OK) return nullptr;
    return encoder;
}

TLzmaEncoder::~TLzmaEncoder() {
    for (auto& block : pending_) block.wait();
    lzma_end(&stream_);
}

bool TLzmaEncoder::EmitOldest() {
    // get waits for the oldest block even when later ones are done, which keeps the stream in
    // order.
    const std::string coded = pending_.front().get();
    pending_.pop_front();
    return !coded.empty() && sink_(reinterpret_cast<const uint8_t*>(coded.data()), coded.size());
}

bool TLzmaEncoder::SendBlock() {
    // Makes room before starting a block, so at most threads_ are pending and memory stays
    // bounded.
    while (pending_.size() >= threads_)
        if (!EmitOldest()) return false;
    pending_.push_back(std::async(std::launch::async, EncodeBlock, settings_, std::move(block_)));
    block_.clear();
    return true;
}

bool TLzmaEncoder::Run(lzma_action action) {
    for (;;) {
        stream_.next_out = out_;
        stream_.avail_out = sizeof out_;
        const lzma_ret r = lzma_code(&stream_, action);
        if (r != LZMA_OK && r != LZMA_STREAM_END) return false;
        const size_t produced = sizeof out_ - stream_.avail_out;
        if (produced > 0 && !sink_(out_, produced)) return false;
        if (r == LZMA_STREAM_END) return true;
        // Used-up input alone is no reason to stop: a full out_ may mean that more output is
        // waiting, so the loop goes on until room is left over.
        if (action == LZMA_RUN && stream_.avail_in == 0 && stream_.avail_out > 0) return true;
    }
}

bool TLzmaEncoder::Write(const void* data, size_t size) {
    // Coding without input makes no progress, which liblzma reports as LZMA_BUF_ERROR when
    // repeated, and Run would take that for a failure.
    if (size == 0) return true;
    if (blockSize_ > 0) {
        const auto* bytes = static_cast<const char*>(data);
        while (size > 0) {
            if (block_.capacity() < blockSize_) block_.reserve(blockSize_);
            // A block is sent the moment it is full, so there is room here and take is at least 1.
            const size_t take = std::min(size, blockSize_ - block_.size());
            block_.append(bytes, take);
            bytes += take;
            size -= take;
            if (block_.size() == blockSize_ && !SendBlock()) return false;
        }
        return true;
    }
    stream_.next_in = static_cast<const uint8_t*>(data);
    stream_.avail_in = size;
    return Run(LZMA_RUN);
}

bool TLzmaEncoder::Finish() {
    if (blockSize_ > 0) {
        // Nothing at all is the end byte alone, as the single stream would have it.
        if (!block_.empty() && !SendBlock()) return false;
        while (!pending_.empty())
            if (!EmitOldest()) return false;
        const uint8_t end = 0;
        return sink_(&end, 1);
    }
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    return Run(LZMA_FINISH);
}

}  // namespace arc::sevenzip
