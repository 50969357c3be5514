// The compressor's own check over a whole compressed file (a tar.gz, a single .xz): the bytes are
// decoded once more, beside libarchive, to the stream's trailer, so that what the trailer says
// decides. libarchive does not compare gzip's CRC-32 and size at all, and stops reading the stream
// after the last tar member, before any trailer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace arc {

class TStreamCheck {
public:
    virtual ~TStreamCheck() = default;

    // A check for the compression libarchive found (its ARCHIVE_FILTER_* code) on the file's bytes
    // from base on, or null for a compression without a check of its own (compress, lzma, lz4).
    [[nodiscard]] static std::unique_ptr<TStreamCheck> For(int filterCode, int fd, int64_t base,
                                                           int64_t fileSize);

    // Decodes the file's bytes up to offset (relative to base); nothing once it has failed or ended.
    void Advance(int64_t offset);
    // Decodes the rest of the file: the stream must end there, its checks good.
    void Finish();
    [[nodiscard]] bool Failed() const { return !error_.empty(); }
    [[nodiscard]] bool Finished() const { return finished_; }
    [[nodiscard]] const std::string& ErrorText() const { return error_; }

protected:
    // Decodes input; false on damage (error_ set). Sets ended_ at the end of the last stream.
    [[nodiscard]] virtual bool Decode(const unsigned char* input, size_t size) = 0;
    // At the end of the file: whether the stream ended whole there.
    [[nodiscard]] virtual bool CompleteAtEnd() = 0;
    std::string error_;
    bool ended_ = false;  // the last stream's trailer was read: what follows is ignored

private:
    int fd_ = -1;
    int64_t base_ = 0;
    int64_t size_ = 0;     // bytes from base to the end of the file
    int64_t checked_ = 0;  // bytes decoded so far
    bool finished_ = false;
};

}  // namespace arc
