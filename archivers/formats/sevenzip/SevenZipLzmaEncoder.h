// The LZMA coders of the archives we write, behind one small interface: bytes in, the coded
// stream out to a sink. liblzma's raw encoders do the work (LZMA2 for members, with the x86 or
// ARM64 branch filter in front where asked; LZMA for the packed header, as 7-Zip packs it).
// LZMA2 without a filter runs on several cores as 7-Zip's own does: the input is cut into blocks
// of 4 dictionaries (1 to 256 MiB), each coded by a fresh encoder, so each starts with a
// dictionary reset and any LZMA2 reader reads the joined stream. (A branch filter carries its
// state over the whole stream, so a filtered stream stays on one core.)
#pragma once

#include <lzma.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace arc::sevenzip {

struct TLzmaSettings {
    uint32_t dictionary = 1u << 24;
    uint32_t fastBytes = 32;  // "fb", liblzma's nice_len
    bool binaryTree = true;   // BT4 (normal mode), else HC4 (fast mode)
};

enum class TBranchFilter { None, X86, Arm64 };

class TLzmaEncoder {
public:
    // Receives every piece of the coded stream; false stops the coding.
    using TSink = std::function<bool(const uint8_t* data, size_t size)>;

    // An LZMA2 stream; null when liblzma refuses the settings (out of memory).
    static std::unique_ptr<TLzmaEncoder> Lzma2(const TLzmaSettings& settings, TBranchFilter filter,
                                               TSink sink);
    // An LZMA stream of exactly size bytes, without end mark (as 7-Zip writes one: the size ends it).
    static std::unique_ptr<TLzmaEncoder> Lzma(const TLzmaSettings& settings, uint64_t size, TSink sink);
    ~TLzmaEncoder();
    TLzmaEncoder(const TLzmaEncoder&) = delete;
    TLzmaEncoder& operator=(const TLzmaEncoder&) = delete;

    [[nodiscard]] bool Write(const void* data, size_t size);
    // Codes what is left and ends the stream.
    [[nodiscard]] bool Finish();
    // The LZMA or LZMA2 coder's properties as 7z stores them.
    [[nodiscard]] const std::string& Properties() const { return properties_; }

private:
    explicit TLzmaEncoder(TSink sink) : sink_(std::move(sink)) {}
    static std::unique_ptr<TLzmaEncoder> Open(lzma_filter* filters, size_t count, bool start, TSink sink);
    [[nodiscard]] bool Run(lzma_action action);
    // Blocks coded on other threads: the full one sent off, and the oldest ones emitted in order.
    [[nodiscard]] bool SendBlock();
    [[nodiscard]] bool EmitOldest();

    TSink sink_;
    TLzmaSettings settings_;
    size_t blockSize_ = 0;  // 0: one stream on this thread
    size_t threads_ = 1;
    std::string block_;
    std::deque<std::future<std::string>> pending_;  // each a block's stream, "" when it failed
    lzma_stream stream_ = LZMA_STREAM_INIT;
    std::string properties_;
    uint8_t out_[1 << 16] = {};
};

}  // namespace arc::sevenzip
