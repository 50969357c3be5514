// The -lh5- encoder: LZSS over an 8 KiB window (matches of 3-256 bytes, found through hash chains
// with lazy matching), coded in static Huffman blocks. Streaming: data goes in by Write, the
// packed bytes come out through the sink; memory stays a few hundred KiB whatever the input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace arc::lzh {

struct TLh5Options {
    // How many earlier positions with the same 3-byte hash are tried per position; more finds
    // longer or nearer matches and costs time.
    unsigned maxChain = 256;
    // A match at least this long is taken at once, without looking further.
    unsigned niceLength = 256;
    // Look one byte ahead for a better match before taking one.
    bool lazyMatching = true;
};

class TLh5Encoder {
public:
    // Receives packed bytes; false stops the encoder (Write and Finish then return false).
    using TSink = std::function<bool(const uint8_t* data, size_t size)>;

    explicit TLh5Encoder(TSink sink, TLh5Options options = {});
    ~TLh5Encoder();
    TLh5Encoder(const TLh5Encoder&) = delete;
    TLh5Encoder& operator=(const TLh5Encoder&) = delete;

    [[nodiscard]] bool Write(const uint8_t* data, size_t size);
    // Codes what is left, pads to a byte and flushes. Call once.
    [[nodiscard]] bool Finish();

    [[nodiscard]] uint64_t BytesIn() const;
    [[nodiscard]] uint64_t BytesOut() const;  // packed bytes handed to the sink so far

private:
    class TImpl;
    std::unique_ptr<TImpl> impl_;
};

// The whole of data as one -lh5- stream.
[[nodiscard]] std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data, const TLh5Options& options = {});

}  // namespace arc::lzh
