/*
 * Streams a folder's data through its encoders into a buffered output file, then records the
 * coders and sizes a reader needs to undo them. Open links the stages with callbacks: what Write
 * takes goes through LZMA2, or straight on as a copy, into Coded, which hands it to AES or to the
 * output. The byte counts taken between the stages become the folder's sizes in Finish, so Finish
 * has to follow the last Write. PackHeader builds the same kind of chain in memory for the archive
 * header, with one plain LZMA stream.
 */
#include "SevenZipFolderWriter.h"

#include <lzma.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "SevenZipUtf16.h"
#include "SevenZipWritePlan.h"

namespace arc::sevenzip {

namespace {

constexpr size_t kOutputBuffer = 1 << 20;
// The length is given because a C string would end at this zero byte and leave the id empty.
const std::string kCopyId("\x00", 1);
const std::string kLzma2Id("\x21", 1);
const std::string kLzmaId("\x03\x01\x01", 3);
const std::string kAesId("\x06\xF1\x07\x01", 4);
const std::string kX86Id("\x03\x03\x01\x03", 4);
const std::string kArm64Id("\x0A", 1);

// The coders from the packed side to the unpacked one, each fed by the one before.
void Chain(TWriteFolder& folder, std::vector<std::pair<TWriteCoder, uint64_t>> coders, uint64_t packed) {
    folder.coders.clear();
    folder.unpackSizes.clear();
    folder.bindPairs.clear();
    for (auto& [coder, outSize] : coders) {
        folder.coders.push_back(std::move(coder));
        folder.unpackSizes.push_back(outSize);
    }
    // Each pair joins a coder's input to the output of the one before: AES, LZMA2 and a branch
    // filter give (1, 0) and (2, 1), a lone coder gives none. Adding to i instead of subtracting
    // from the unsigned size keeps an empty list from wrapping around.
    for (uint64_t i = 0; i + 1 < folder.coders.size(); ++i) folder.bindPairs.emplace_back(i + 1, i);
    // Coder 0 is the one whose input no pair feeds, so it takes the packed bytes.
    folder.packedStreams = {0};
    folder.packSizes = {packed};
}

TLzma2EncoderOptions Lzma2Options(const TFolderMethod& method) {
    TLzma2EncoderOptions options;
    options.preset = 6;
    options.dictionarySize = method.lzma.dictionary;
    options.fastBytes = method.lzma.fastBytes;
    options.search = method.lzma.binaryTree ? TLzma2Search::Normal : TLzma2Search::Fast;
    options.filter = method.filter;
    // The cut also sets the dictionary, replacing the size assigned above, so that threads, block
    // size and dictionary come from one decision.
    const TLzma2Cut cut = Lzma2CutFor(method.lzma.dictionary, method.dataSize,
                                      std::thread::hardware_concurrency(), WriteMemoryBudget());
    options.threads = cut.threads;
    options.blockSize = cut.blockSize;
    options.dictionarySize = cut.dictionary;
    return options;
}

// The key of a password that is not UTF-8: each stray byte as U+FFFD, as our reader takes it.
TSecretBytes KeyOfStrayBytes(const TAesProperties& aes, const std::string& password) {
    std::string utf16 = Utf16Le(password);
    TSecretBytes key = DeriveAesKey(aes, {reinterpret_cast<const uint8_t*>(utf16.data()), utf16.size()});
    // A plain memset on a string about to be destroyed could be optimized away, leaving the
    // password in freed memory.
    explicit_bzero(utf16.data(), utf16.size());
    return key;
}

// 7-Zip's AES for a new stream under the password: fresh properties (its rounds, a random IV),
// their bytes in properties, the key from the cache when one is given. Throws when no random IV
// can be had.
std::unique_ptr<TAesEncryptSink> NewAesSink(const std::string& password, TAesKeyCache* keys,
                                            std::string& properties, TAesEncryptSink::TSink sink) {
    const TAesProperties aes = NewAesProperties();
    std::optional<TSecretBytes> key;
    if (keys) {
        key = keys->Key(aes, password);
    } else if (const std::optional<TSecretBytes> utf16 = PasswordUtf16Le(password)) {
        key = DeriveAesKey(aes, utf16->View());
    }
    // Reached without a key when the password did not convert to UTF-16 above, or the cache gave
    // none; the View call below needs one.
    if (!key) key = KeyOfStrayBytes(aes, password);
    const std::vector<uint8_t> bytes = SerializeAesProperties(aes);
    properties.assign(bytes.begin(), bytes.end());
    return std::make_unique<TAesEncryptSink>(key->View(), aes.iv, std::move(sink));
}

// The data as one LZMA stream without end mark, as 7-Zip packs a header (the folder's size ends
// it), and the coder's properties; false when liblzma fails.
bool EncodeLzma(const std::string& data, const TLzmaSettings& settings, std::string& coded,
                std::string& properties) {
    lzma_options_lzma options{};
    // This call returns true on failure, unlike the lzma_ret calls below.
    if (lzma_lzma_preset(&options, 6)) return false;
    options.dict_size = settings.dictionary;
    options.nice_len = settings.fastBytes;
    options.mode = settings.binaryTree ? LZMA_MODE_NORMAL : LZMA_MODE_FAST;
    options.mf = settings.binaryTree ? LZMA_MF_BT4 : LZMA_MF_HC4;
    options.depth = 0;
    // Its properties are plain LZMA1's; the extended coder, given the size, leaves the end mark out.
    lzma_filter plain = {LZMA_FILTER_LZMA1, &options};
    uint32_t propertiesSize = 0;
    if (lzma_properties_size(&propertiesSize, &plain) != LZMA_OK) return false;
    properties.assign(propertiesSize, '\0');
    if (lzma_properties_encode(&plain, reinterpret_cast<uint8_t*>(properties.data())) != LZMA_OK)
        return false;
    // The size is split into 32-bit halves: 5 GiB gives a low half of 0x40000000 and a high half
    // of 1.
    options.ext_size_low = uint32_t(data.size());
    options.ext_size_high = uint32_t(uint64_t(data.size()) >> 32);
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) return false;
    // A first guess with room for data that does not shrink: 8000 bytes get 8000 + 1000 + 4096 =
    // 13096. The constant keeps the buffer from being empty, which the doubling below relies on.
    coded.assign(data.size() + data.size() / 8 + 4096, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(data.data());
    stream.avail_in = data.size();
    lzma_ret ret = LZMA_OK;
    while (ret == LZMA_OK) {
        // Growing may move the buffer, so next_out is worked out again from total_out on each
        // pass.
        if (stream.total_out == coded.size()) coded.resize(coded.size() * 2);
        stream.next_out = reinterpret_cast<uint8_t*>(coded.data()) + stream.total_out;
        stream.avail_out = coded.size() - size_t(stream.total_out);
        ret = lzma_code(&stream, LZMA_FINISH);
    }
    coded.resize(size_t(stream.total_out));
    lzma_end(&stream);
    return ret == LZMA_STREAM_END;
}

}  // namespace

// True means the bytes were accepted, not that they are in the file: less than kOutputBuffer may
// stay behind until the caller flushes.
bool TPackOutput::Write(const void* data, size_t size) {
    if (error_) return false;
    buffer_.append(static_cast<const char*>(data), size);
    position_ += size;
    return buffer_.size() < kOutputBuffer || Flush();
}

bool TPackOutput::Flush() {
    size_t done = 0;
    while (!error_ && done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it counts as a full disk; otherwise the loop
        // would repeat without progress.
        if (n <= 0)
            error_ = n < 0 ? errno : ENOSPC;
        else
            done += size_t(n);
    }
    // Dropped after a failure too, since the stored error makes later writes return before they
    // append.
    buffer_.clear();
    return !error_;
}

std::unique_ptr<TFolderWriter> TFolderWriter::Open(const TFolderMethod& method, TPackOutput& out) {
    std::unique_ptr<TFolderWriter> writer(new TFolderWriter(method, out));
    // The callbacks keep this raw pointer; it stays valid when the unique_ptr is moved to the
    // caller, because the object itself does not move.
    TFolderWriter* self = writer.get();
    try {
        if (method.password) {
            writer->aes_ = NewAesSink(*method.password, method.keys, writer->aesProperties_,
                                      [self](const uint8_t* data, size_t size) {
                                          self->packed_ += size;
                                          (void)self->out_.Write(data, size);  // its error sticks
                                      });
            if (!writer->aes_) return nullptr;
        }
        if (!method.copy)
            writer->lzma_ = std::make_unique<TLzma2ParallelEncoder>(
                Lzma2Options(method), [self](const uint8_t* data, size_t size) { self->Coded(data, size); });
    } catch (const std::exception&) {
        return nullptr;  // liblzma's memory, or no random IV
    }
    return writer;
}

// Counts the bytes before encryption, which Finish gives as the AES coder's unpacked size. With
// AES, packed_ grows in its callback instead, from the encrypted bytes.
void TFolderWriter::Coded(const uint8_t* data, size_t size) {
    coded_ += size;
    if (aes_) {
        aes_->Write(data, size);
        return;
    }
    packed_ += size;
    (void)out_.Write(data, size);  // its error sticks
}

bool TFolderWriter::Write(const void* data, size_t size) {
    unpacked_ += size;
    try {
        if (lzma_)
            lzma_->Write(data, size);
        else
            Coded(static_cast<const uint8_t*>(data), size);
    } catch (const std::exception&) {
        return false;
    }
    // The callbacks discard the output's result, so a failed write shows only here and in Finish,
    // and may concern earlier data.
    return out_.Error() == 0;
}

bool TFolderWriter::Finish(TWriteFolder& folder) {
    try {
        // LZMA2 must end first: its last bytes still pass through Coded into AES, which can close
        // its final block only after them.
        if (lzma_) lzma_->Finish();
        if (aes_) aes_->Finish();
    } catch (const std::exception&) {
        return false;
    }
    if (out_.Error() != 0) return false;
    std::vector<std::pair<TWriteCoder, uint64_t>> coders;
    // The coders go in from the packed side, as Chain expects. AES works in 16-byte blocks, so
    // 1000 coded bytes take 1008 packed ones, and the 1000 recorded here tells a reader where the
    // padding starts.
    if (aes_) coders.push_back({TWriteCoder{kAesId, aesProperties_}, coded_});
    coders.push_back({lzma_ ? TWriteCoder{kLzma2Id, std::string(1, char(lzma_->DictionaryProperty()))}
                            : TWriteCoder{kCopyId, ""},
                      unpacked_});
    // A branch filter rewrites addresses in place without changing the length, so its size is
    // unpacked_ again.
    if (method_.filter == TBranchFilter::X86) coders.push_back({TWriteCoder{kX86Id, ""}, unpacked_});
    if (method_.filter == TBranchFilter::Arm64) coders.push_back({TWriteCoder{kArm64Id, ""}, unpacked_});
    Chain(folder, std::move(coders), packed_);
    return true;
}

bool PackHeader(const std::string& header, const std::string* password, std::string& packed,
                TWriteFolder& folder) {
    std::string coded, lzmaProperties;
    if (!EncodeLzma(header, LzmaSettingsFor(5, header.size()), coded, lzmaProperties)) return false;
    std::vector<std::pair<TWriteCoder, uint64_t>> coders;
    if (password) {
        // The AES callback appends, so what the caller's string held must go first.
        packed.clear();
        std::string aesProperties;
        try {
            std::unique_ptr<TAesEncryptSink> aes =
                NewAesSink(*password, nullptr, aesProperties, [&packed](const uint8_t* data, size_t size) {
                    packed.append(reinterpret_cast<const char*>(data), size);
                });
            if (!aes) return false;
            aes->Write(coded.data(), coded.size());
            aes->Finish();
        } catch (const std::exception&) {
            return false;
        }
        coders.push_back({TWriteCoder{kAesId, aesProperties}, coded.size()});
    } else {
        packed = coded;
    }
    coders.push_back({TWriteCoder{kLzmaId, lzmaProperties}, header.size()});
    Chain(folder, std::move(coders), packed.size());
    // Taken over the plain header, so a reader can check the result after decrypting and decoding,
    // and a wrong password shows up as a mismatch.
    folder.unpackCrc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(header.data()), uInt(header.size())));
    return true;
}

}  // namespace arc::sevenzip
