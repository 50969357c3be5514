#include "SevenZipLzmaEncoder.h"

#include <cstdlib>

namespace arc::sevenzip {

namespace {

bool Options(const TLzmaSettings& settings, lzma_options_lzma& options) {
    if (lzma_lzma_preset(&options, 6)) return false;
    options.dict_size = settings.dictionary;
    options.nice_len = settings.fastBytes;
    options.mode = settings.binaryTree ? LZMA_MODE_NORMAL : LZMA_MODE_FAST;
    options.mf = settings.binaryTree ? LZMA_MF_BT4 : LZMA_MF_HC4;
    options.depth = 0;  // liblzma's own search depth for the match finder and fb
    return true;
}

}  // namespace

std::unique_ptr<TLzmaEncoder> TLzmaEncoder::Open(lzma_filter* filters, size_t count, TSink sink) {
    std::unique_ptr<TLzmaEncoder> encoder(new TLzmaEncoder(std::move(sink)));
    lzma_filter& last = filters[count - 1];
    uint32_t propertiesSize = 0;
    if (lzma_properties_size(&propertiesSize, &last) != LZMA_OK) return nullptr;
    encoder->properties_.assign(propertiesSize, '\0');
    if (lzma_properties_encode(&last, reinterpret_cast<uint8_t*>(encoder->properties_.data())) != LZMA_OK)
        return nullptr;
    if (lzma_raw_encoder(&encoder->stream_, filters) != LZMA_OK) return nullptr;
    return encoder;
}

std::unique_ptr<TLzmaEncoder> TLzmaEncoder::Lzma2(const TLzmaSettings& settings, TBranchFilter filter,
                                                  TSink sink) {
    lzma_options_lzma options{};
    if (!Options(settings, options)) return nullptr;
    lzma_filter filters[3] = {};
    size_t n = 0;
    if (filter == TBranchFilter::X86) filters[n++] = {LZMA_FILTER_X86, nullptr};
    if (filter == TBranchFilter::Arm64) filters[n++] = {LZMA_FILTER_ARM64, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA2, &options};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
    return Open(filters, n, std::move(sink));
}

std::unique_ptr<TLzmaEncoder> TLzmaEncoder::Lzma(const TLzmaSettings& settings, uint64_t size, TSink sink) {
    lzma_options_lzma options{};
    if (!Options(settings, options)) return nullptr;
    // The extended LZMA1 coder: given the size, it ends the stream without the end mark.
    options.ext_size_low = uint32_t(size);
    options.ext_size_high = uint32_t(size >> 32);
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Its properties are those of plain LZMA1.
    lzma_filter plain[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::unique_ptr<TLzmaEncoder> encoder = Open(plain, 1, sink);
    if (!encoder) return nullptr;
    lzma_end(&encoder->stream_);
    encoder->stream_ = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&encoder->stream_, filters) != LZMA_OK) return nullptr;
    return encoder;
}

TLzmaEncoder::~TLzmaEncoder() { lzma_end(&stream_); }

bool TLzmaEncoder::Run(lzma_action action) {
    for (;;) {
        stream_.next_out = out_;
        stream_.avail_out = sizeof out_;
        const lzma_ret r = lzma_code(&stream_, action);
        if (r != LZMA_OK && r != LZMA_STREAM_END) return false;
        const size_t produced = sizeof out_ - stream_.avail_out;
        if (produced > 0 && !sink_(out_, produced)) return false;
        if (r == LZMA_STREAM_END) return true;
        if (action == LZMA_RUN && stream_.avail_in == 0 && stream_.avail_out > 0) return true;
    }
}

bool TLzmaEncoder::Write(const void* data, size_t size) {
    if (size == 0) return true;
    stream_.next_in = static_cast<const uint8_t*>(data);
    stream_.avail_in = size;
    return Run(LZMA_RUN);
}

bool TLzmaEncoder::Finish() {
    stream_.next_in = nullptr;
    stream_.avail_in = 0;
    return Run(LZMA_FINISH);
}

}  // namespace arc::sevenzip
