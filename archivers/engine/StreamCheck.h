// The compressor's own check over a whole compressed file (a tar.gz, a single .xz): the bytes are
// decoded once more, beside libarchive, to the stream's trailer, so that what the trailer says
// decides. libarchive does not compare gzip's CRC-32 and size at all, and stops reading the stream
// after the last tar member, before any trailer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace arc {

// One compressor's decoder, fed the compressed bytes in order, on the check's thread only.
class TStreamDecoder {
public:
    virtual ~TStreamDecoder() = default;
    // Decodes input; false on damage (error_ set). Sets ended_ at the end of the last stream.
    [[nodiscard]] virtual bool Decode(const unsigned char* input, size_t size) = 0;
    // At the end of the file: whether the stream ended whole there.
    [[nodiscard]] virtual bool CompleteAtEnd() = 0;
    std::string error_;
    bool ended_ = false;  // the last stream's trailer was read: what follows is ignored
};

class TStreamCheck {
public:
    ~TStreamCheck();
    TStreamCheck(const TStreamCheck&) = delete;
    TStreamCheck& operator=(const TStreamCheck&) = delete;

    // A check for the compression libarchive found (its ARCHIVE_FILTER_* code) on the file's bytes
    // from base on, or null for a compression without a check of its own (compress, lzma, lz4).
    // It decodes on a thread of its own from the start, beside libarchive's own decoding, so that
    // checking costs a second core rather than twice the time.
    [[nodiscard]] static std::unique_ptr<TStreamCheck> For(int filterCode, int fd, int64_t base,
                                                           int64_t fileSize);

    // Waits until the file's bytes up to offset (relative to base) are decoded: a damage among
    // them is then Failed().
    void Advance(int64_t offset);
    // Waits until the rest of the file is decoded: the stream must end there, its checks good.
    void Finish();
    // Whether the stream is damaged within the bytes asked for so far.
    [[nodiscard]] bool Failed() const;
    [[nodiscard]] bool Finished() const { return finished_; }
    [[nodiscard]] std::string ErrorText() const;

private:
    TStreamCheck(std::unique_ptr<TStreamDecoder> decoder, int fd, int64_t base, int64_t size);
    void DecodeTheFile();  // the check's thread

    const std::unique_ptr<TStreamDecoder> decoder_;
    const int fd_;
    const int64_t base_;
    const int64_t size_;  // bytes from base to the end of the file
    bool finished_ = false;
    int64_t asked_ = 0;  // the furthest offset asked for

    mutable std::mutex mutex_;
    std::condition_variable progress_;
    // Shared with the thread, under mutex_:
    int64_t checked_ = 0;   // bytes decoded so far
    bool done_ = false;     // the thread has ended (the end of the file, a damage, a stop)
    bool stop_ = false;     // the verdict is no longer wanted
    std::string failure_;   // what the thread found wrong
    int64_t failedAt_ = 0;  // where the chunk in which the damage showed begins
    std::thread thread_;    // last: it starts once everything above is made
};

}  // namespace arc
