// The new archive's file and the solid blocks written into it: each block's bytes go through the
// coder chain (branch filter, LZMA2 or Copy, AES when encrypted) straight to the file, and come
// out as the folder that describes them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lzma2Parallel.h"
#include "SevenZipAes.h"
#include "SevenZipWriteModel.h"
#include "SevenZipWritePlan.h"

namespace arc::sevenzip {

// Buffered writing at the end of what is written so far; the first error sticks.
class TPackOutput {
public:
    explicit TPackOutput(int fd) : fd_(fd) {}
    [[nodiscard]] bool Write(const void* data, size_t size);
    [[nodiscard]] bool Flush();
    [[nodiscard]] uint64_t Position() const { return position_; }  // bytes written, buffered included
    [[nodiscard]] int Error() const { return error_; }

private:
    int fd_;
    std::string buffer_;
    uint64_t position_ = 0;
    int error_ = 0;
};

struct TFolderMethod {
    bool copy = false;
    TLzmaSettings lzma;
    uint64_t dataSize = 0;  // the block's bytes, as far as known: how the LZMA2 stream is cut
    TBranchFilter filter = TBranchFilter::None;
    const std::string* password = nullptr;  // UTF-8; encrypts when given
    // The keys derived for the password so far: every block takes the same one (no salt, the
    // same rounds), and a derivation takes a good part of a second.
    TAesKeyCache* keys = nullptr;
};

class TFolderWriter {
public:
    // Null when the coders cannot be set up (memory, or no random IV).
    static std::unique_ptr<TFolderWriter> Open(const TFolderMethod& method, TPackOutput& out);
    [[nodiscard]] bool Write(const void* data, size_t size);
    // Ends the block: the folder with its coders and sizes (substreams are the caller's).
    [[nodiscard]] bool Finish(TWriteFolder& folder);

private:
    TFolderWriter(const TFolderMethod& method, TPackOutput& out) : method_(method), out_(out) {}
    void Coded(const uint8_t* data, size_t size);  // what LZMA2 or Copy gives

    TFolderMethod method_;
    TPackOutput& out_;
    std::unique_ptr<TLzma2ParallelEncoder> lzma_;
    std::unique_ptr<TAesEncryptSink> aes_;
    std::string aesProperties_;
    uint64_t unpacked_ = 0, coded_ = 0, packed_ = 0;
};

// The header bytes packed in one folder (LZMA, then AES when a password is given) into a string.
[[nodiscard]] bool PackHeader(const std::string& header, const std::string* password, std::string& packed,
                              TWriteFolder& folder);

}  // namespace arc::sevenzip
