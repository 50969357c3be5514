// The LZMA coders of the archives we write, behind one small interface: bytes in, the coded
// stream out to a sink. liblzma's raw encoders do the work (LZMA2 for members, with the x86 or
// ARM64 branch filter in front where asked; LZMA for the packed header, as 7-Zip packs it).
#pragma once

#include <lzma.h>

#include <cstdint>
#include <functional>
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
    static std::unique_ptr<TLzmaEncoder> Lzma2(const TLzmaSettings& settings, TBranchFilter filter, TSink sink);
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
    static std::unique_ptr<TLzmaEncoder> Open(lzma_filter* filters, size_t count, TSink sink);
    [[nodiscard]] bool Run(lzma_action action);

    TSink sink_;
    lzma_stream stream_ = LZMA_STREAM_INIT;
    std::string properties_;
    uint8_t out_[1 << 16] = {};
};

}  // namespace arc::sevenzip
