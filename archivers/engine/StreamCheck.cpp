/*
 * Decodes a compressed file and throws the output away, keeping only the verdict of zlib, liblzma,
 * libbz2 or libzstd. For picks the decoder, and the constructor starts a thread that reads the
 * file chunk by chunk into Decode and asks CompleteAtEnd once the bytes run out. The caller moves
 * asked_ forward with Advance and Finish, which sleep on progress_ until the thread has got that
 * far; Failed then weighs where the failure lies against what was asked. Progress and verdict
 * cross between the threads under mutex_.
 */
#include "StreamCheck.h"

#include <archive.h>
#include <bzlib.h>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <vector>

namespace arc {

namespace {

// Also the grain of the verdict: damage at byte 200000 is recorded in failedAt_ as 131072, the
// start of its chunk.
constexpr size_t kChunk = 128 * 1024;

// gzip members one after the other, each with its CRC-32 and size; after the last one, what does
// not start another member is ignored, as gzip and libarchive do.
class TGzipCheck final : public TStreamDecoder {
public:
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so inflate itself
    // compares the CRC-32 and the size.
    TGzipCheck() { ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
    ~TGzipCheck() override {
        if (ready_) inflateEnd(&z_);
    }

private:
    bool Decode(const unsigned char* input, size_t size) override {
        if (!ready_) return Fail("out of memory");
        z_.next_in = const_cast<unsigned char*>(input);
        z_.avail_in = uInt(size);
        while (z_.avail_in > 0 && !ended_) {
            // A member may end exactly where a chunk does, so the flag outlives the call and the
            // next chunk's first byte decides. Only that byte is tested, as the rest of the header
            // may not be here yet; inflate checks it.
            if (betweenMembers_) {
                if (*z_.next_in != 0x1f) {
                    ended_ = true;
                    break;
                }
                // Keeps the gzip mode and leaves next_in and avail_in alone, so decoding goes on
                // at the new member's first byte.
                inflateReset(&z_);
                betweenMembers_ = false;
            }
            z_.next_out = scratch_;
            z_.avail_out = sizeof scratch_;
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                betweenMembers_ = true;
            } else if (r != Z_OK && r != Z_BUF_ERROR) {
                return Fail(std::string("the gzip stream is damaged (") + (z_.msg ? z_.msg : "bad data") +
                            ")");
            }
        }
        return true;
    }
    bool CompleteAtEnd() override {
        // Fail returns false, so the error text is set only when neither flag holds.
        return betweenMembers_ || ended_ || Fail("the gzip stream is cut short");
    }
    bool Fail(const std::string& text) {
        error_ = text;
        return false;
    }

    z_stream z_{};
    bool ready_ = false;
    bool betweenMembers_ = false;
    unsigned char scratch_[64 * 1024];
};

// xz streams (and their padding) with the check each one names; lzma_stream_decoder compares it.
class TXzCheck final : public TStreamDecoder {
public:
    // libarchive's own xz reader allows no more memory than this either.
    TXzCheck() { ready_ = lzma_stream_decoder(&s_, uint64_t(1) << 30, LZMA_CONCATENATED) == LZMA_OK; }
    // Needs no look at ready_: lzma_end accepts a stream that holds LZMA_STREAM_INIT, even when
    // the decoder could not be made.
    ~TXzCheck() override { lzma_end(&s_); }

private:
    bool Decode(const unsigned char* input, size_t size) override { return Run(input, size, LZMA_RUN); }
    // With LZMA_CONCATENATED the end is reported only under LZMA_FINISH, since another stream
    // could still follow; hence the last call without input.
    bool CompleteAtEnd() override { return ended_ || Run(nullptr, 0, LZMA_FINISH); }
    bool Run(const unsigned char* input, size_t size, lzma_action action) {
        if (!ready_) return Fail("out of memory");
        s_.next_in = input;
        s_.avail_in = size;
        for (;;) {
            s_.next_out = scratch_;
            s_.avail_out = sizeof scratch_;
            const lzma_ret r = lzma_code(&s_, action);
            if (r == LZMA_STREAM_END) {
                ended_ = true;
                return true;
            }
            if (r != LZMA_OK) return Fail(r == LZMA_BUF_ERROR ? "the xz stream is cut short" : Why(r));
            // A full scratch_ may mean output is held back, so go round again even with the input
            // used up. Under LZMA_FINISH the loop leaves only by LZMA_STREAM_END or an error: on a
            // cut stream liblzma soon answers LZMA_BUF_ERROR, as no call makes progress.
            if (s_.avail_in == 0 && s_.avail_out != 0 && action == LZMA_RUN) return true;
        }
    }
    static std::string Why(lzma_ret r) {
        switch (r) {
            case LZMA_MEM_ERROR:
                return "out of memory";
            case LZMA_FORMAT_ERROR:
                return "the xz stream is damaged (no xz stream where one must follow)";
            default:
                return "the xz stream is damaged (its data or its check is wrong)";
        }
    }
    bool Fail(const std::string& text) {
        error_ = text;
        return false;
    }

    lzma_stream s_ = LZMA_STREAM_INIT;
    bool ready_ = false;
    uint8_t scratch_[64 * 1024];
};

// bzip2 streams, each with its blocks' CRCs and its own; after the last one, what does not start
// another stream is ignored, as bzip2 does.
class TBzip2Check final : public TStreamDecoder {
public:
    TBzip2Check() { ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }
    ~TBzip2Check() override {
        if (ready_) BZ2_bzDecompressEnd(&s_);
    }

private:
    bool Decode(const unsigned char* input, size_t size) override {
        s_.next_in = const_cast<char*>(reinterpret_cast<const char*>(input));
        s_.avail_in = unsigned(size);
        while (s_.avail_in > 0 && !ended_) {
            if (betweenStreams_) {
                if (*s_.next_in != 'B') {
                    ended_ = true;
                    break;
                }
                // libbz2 has no reset, so the stream is torn down and made anew. Clearing s_ also
                // wipes the input position, which is why next and avail are saved first and put
                // back after.
                BZ2_bzDecompressEnd(&s_);
                char* const next = s_.next_in;
                const unsigned avail = s_.avail_in;
                s_ = bz_stream{};
                ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
                s_.next_in = next;
                s_.avail_in = avail;
                betweenStreams_ = false;
            }
            // Tested inside the loop because the restart above can fail too, not just the
            // constructor.
            if (!ready_) return Fail("out of memory");
            s_.next_out = scratch_;
            s_.avail_out = sizeof scratch_;
            const int r = BZ2_bzDecompress(&s_);
            if (r == BZ_STREAM_END) {
                betweenStreams_ = true;
            } else if (r != BZ_OK) {
                // A failed bzip2 stream is never decoded further: libbz2's state is then undefined.
                BZ2_bzDecompressEnd(&s_);
                ready_ = false;
                return Fail(r == BZ_MEM_ERROR ? "out of memory"
                                              : "the bzip2 stream is damaged (a CRC or its data is wrong)");
            }
        }
        return true;
    }
    bool CompleteAtEnd() override {
        return betweenStreams_ || ended_ || Fail("the bzip2 stream is cut short");
    }
    bool Fail(const std::string& text) {
        error_ = text;
        return false;
    }

    bz_stream s_{};
    bool ready_ = false;
    bool betweenStreams_ = false;
    char scratch_[64 * 1024];
};

// zstd frames one after the other, each with its content checksum when it has one.
class TZstdCheck final : public TStreamDecoder {
public:
    // A failed allocation leaves d_ null, which Decode reports; ZSTD_freeDStream accepts null.
    TZstdCheck() : d_(ZSTD_createDStream()) {}
    ~TZstdCheck() override { ZSTD_freeDStream(d_); }

private:
    bool Decode(const unsigned char* input, size_t size) override {
        if (!d_) return Fail("out of memory");
        ZSTD_inBuffer in{input, size, 0};
        while (in.pos < in.size) {
            ZSTD_outBuffer out{scratch_, sizeof scratch_, 0};
            const size_t r = ZSTD_decompressStream(d_, &out, &in);
            if (ZSTD_isError(r))
                return Fail(std::string("the zstd stream is damaged (") + ZSTD_getErrorName(r) + ")");
            // 0 means the frame is decoded and flushed whole. The next call starts another frame
            // by itself, and ended_ is never set here, so bytes after a frame must be a frame too.
            frameComplete_ = r == 0;
            // Output still held back: decode on without input.
            while (!frameComplete_ && out.pos == out.size && in.pos == in.size) {
                // If the frame's last output fills scratch_ exactly as the input runs out, the
                // outer loop would stop with frameComplete_ false and a whole stream would pass
                // for a cut one.
                out = ZSTD_outBuffer{scratch_, sizeof scratch_, 0};
                const size_t more = ZSTD_decompressStream(d_, &out, &in);
                if (ZSTD_isError(more))
                    return Fail(std::string("the zstd stream is damaged (") + ZSTD_getErrorName(more) + ")");
                frameComplete_ = more == 0;
            }
        }
        return true;
    }
    bool CompleteAtEnd() override { return frameComplete_ || Fail("the zstd stream is cut short"); }
    bool Fail(const std::string& text) {
        error_ = text;
        return false;
    }

    ZSTD_DStream* d_;
    bool frameComplete_ = false;
    char scratch_[128 * 1024];
};

}  // namespace

std::unique_ptr<TStreamCheck> TStreamCheck::For(int filterCode, int fd, int64_t base, int64_t fileSize) {
    std::unique_ptr<TStreamDecoder> decoder;
    switch (filterCode) {
        case ARCHIVE_FILTER_GZIP:
            decoder = std::make_unique<TGzipCheck>();
            break;
        case ARCHIVE_FILTER_XZ:
            decoder = std::make_unique<TXzCheck>();
            break;
        case ARCHIVE_FILTER_BZIP2:
            decoder = std::make_unique<TBzip2Check>();
            break;
        case ARCHIVE_FILTER_ZSTD:
            decoder = std::make_unique<TZstdCheck>();
            break;
        default:
            return nullptr;
    }
    // make_unique cannot reach the private constructor. The descriptor is not closed here and must
    // stay open until the destructor has joined the thread.
    return std::unique_ptr<TStreamCheck>(new TStreamCheck(std::move(decoder), fd, base, fileSize - base));
}

TStreamCheck::TStreamCheck(std::unique_ptr<TStreamDecoder> decoder, int fd, int64_t base, int64_t size)
    : decoder_(std::move(decoder)), fd_(fd), base_(base), size_(size), thread_([this] { DecodeTheFile(); }) {}

TStreamCheck::~TStreamCheck() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // Joined with the lock released, as the thread needs mutex_ to see stop_. It looks between
    // chunks, so this waits for one chunk at most.
    thread_.join();
}

void TStreamCheck::DecodeTheFile() {
    TStreamDecoder& decoder = *decoder_;
    std::vector<unsigned char> buffer(kChunk);
    int64_t at = 0;
    std::string failure;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
        }
        if (decoder.ended_) break;  // what follows the last stream is ignored
        if (at >= size_) {
            if (!decoder.CompleteAtEnd())
                failure = decoder.error_.empty() ? "the compressed stream is damaged" : decoder.error_;
            break;
        }
        // With size_ 300000 the reads ask for 131072, 131072 and 37856 bytes.
        const size_t want = size_t(std::min<int64_t>(int64_t(buffer.size()), size_ - at));
        ssize_t n;
        do {
            // pread leaves the descriptor's own position alone, so other readers of it are not
            // disturbed.
            n = pread(fd_, buffer.data(), want, base_ + at);
        } while (n < 0 && errno == EINTR);
        // 0 counts as a failure too: the file ended before the size given to For.
        if (n <= 0) {
            failure = "cannot read the archive";
            break;
        }
        if (!decoder.Decode(buffer.data(), size_t(n))) {
            failure = decoder.error_;
            break;
        }
        // Moved only after a good Decode, so on damage it still marks the start of the bad chunk.
        at += n;
        std::lock_guard lock(mutex_);
        checked_ = at;
        progress_.notify_all();
    }
    std::lock_guard lock(mutex_);
    failure_ = failure;
    failedAt_ = failure.empty() ? size_ : at;
    done_ = true;
    progress_.notify_all();
}

void TStreamCheck::Advance(int64_t offset) {
    std::unique_lock lock(mutex_);
    asked_ = std::max(asked_, std::min(offset, size_));
    // done_ must end the wait too: after damage or ignored trailing bytes checked_ may never reach
    // asked_.
    progress_.wait(lock, [&] { return done_ || checked_ >= asked_; });
}

void TStreamCheck::Finish() {
    if (finished_) return;
    std::unique_lock lock(mutex_);
    asked_ = size_;
    progress_.wait(lock, [&] { return done_; });
    finished_ = true;
}

bool TStreamCheck::Failed() const {
    std::lock_guard lock(mutex_);
    // With failedAt_ 131072, Advance(131072) does not show the damage but Advance(131073) does. A
    // stream cut short fails at size_, which asked_ never exceeds, so only finished_ brings it
    // out.
    return done_ && !failure_.empty() && (finished_ || failedAt_ < asked_);
}

std::string TStreamCheck::ErrorText() const {
    // The text may already be set for damage beyond asked_; Failed() tells whether it counts yet.
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace arc
