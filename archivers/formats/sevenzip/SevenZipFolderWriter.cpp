#include "SevenZipFolderWriter.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "SevenZipWritePlan.h"

namespace arc::sevenzip {

namespace {

constexpr size_t kOutputBuffer = 1 << 20;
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
    for (uint64_t i = 0; i + 1 < folder.coders.size(); ++i) folder.bindPairs.emplace_back(i + 1, i);
    folder.packedStreams = {0};
    folder.packSizes = {packed};
}

}  // namespace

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
        if (n <= 0)
            error_ = n < 0 ? errno : ENOSPC;
        else
            done += size_t(n);
    }
    buffer_.clear();
    return !error_;
}

std::unique_ptr<TFolderWriter> TFolderWriter::Open(const TFolderMethod& method, TPackOutput& out) {
    std::unique_ptr<TFolderWriter> writer(new TFolderWriter(method, out));
    if (method.password) {
        writer->aes_ = TAesEncryptor::Make(*method.password);
        if (!writer->aes_) return nullptr;
    }
    if (!method.copy) {
        TFolderWriter* self = writer.get();
        writer->lzma_ =
            TLzmaEncoder::Lzma2(method.lzma, method.filter,
                                [self](const uint8_t* data, size_t size) { return self->Coded(data, size); });
        if (!writer->lzma_) return nullptr;
    }
    return writer;
}

bool TFolderWriter::Coded(const uint8_t* data, size_t size) {
    coded_ += size;
    if (!aes_) {
        packed_ += size;
        return out_.Write(data, size);
    }
    aesCarry_.append(reinterpret_cast<const char*>(data), size);
    const size_t whole = aes_->EncryptBlocks(reinterpret_cast<uint8_t*>(aesCarry_.data()), aesCarry_.size());
    packed_ += whole;
    const bool ok = out_.Write(aesCarry_.data(), whole);
    aesCarry_.erase(0, whole);
    return ok;
}

bool TFolderWriter::Write(const void* data, size_t size) {
    unpacked_ += size;
    return lzma_ ? lzma_->Write(data, size) : Coded(static_cast<const uint8_t*>(data), size);
}

bool TFolderWriter::Finish(TWriteFolder& folder) {
    if (lzma_ && !lzma_->Finish()) return false;
    std::vector<std::pair<TWriteCoder, uint64_t>> coders;
    if (aes_) {
        if (!aesCarry_.empty()) {
            const size_t rest = aesCarry_.size();
            aesCarry_.resize(16);
            aes_->EncryptLast(reinterpret_cast<uint8_t*>(aesCarry_.data()), rest);
            packed_ += 16;
            if (!out_.Write(aesCarry_.data(), 16)) return false;
        }
        coders.push_back({TWriteCoder{kAesId, aes_->Properties()}, coded_});
    }
    coders.push_back(
        {lzma_ ? TWriteCoder{kLzma2Id, lzma_->Properties()} : TWriteCoder{kCopyId, ""}, unpacked_});
    if (method_.filter == TBranchFilter::X86) coders.push_back({TWriteCoder{kX86Id, ""}, unpacked_});
    if (method_.filter == TBranchFilter::Arm64) coders.push_back({TWriteCoder{kArm64Id, ""}, unpacked_});
    Chain(folder, std::move(coders), packed_);
    return true;
}

bool PackHeader(const std::string& header, const std::string* password, std::string& packed,
                TWriteFolder& folder) {
    std::string coded;
    auto lzma = TLzmaEncoder::Lzma(LzmaSettingsFor(5, header.size()), header.size(),
                                   [&coded](const uint8_t* data, size_t size) {
                                       coded.append(reinterpret_cast<const char*>(data), size);
                                       return true;
                                   });
    if (!lzma || !lzma->Write(header.data(), header.size()) || !lzma->Finish()) return false;
    std::vector<std::pair<TWriteCoder, uint64_t>> coders;
    packed = coded;
    if (password) {
        std::unique_ptr<TAesEncryptor> aes = TAesEncryptor::Make(*password);
        if (!aes) return false;
        packed.resize((coded.size() + 15) / 16 * 16, '\0');
        aes->EncryptBlocks(reinterpret_cast<uint8_t*>(packed.data()), packed.size());
        coders.push_back({TWriteCoder{kAesId, aes->Properties()}, coded.size()});
    }
    coders.push_back({TWriteCoder{kLzmaId, lzma->Properties()}, header.size()});
    Chain(folder, std::move(coders), packed.size());
    folder.unpackCrc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(header.data()), uInt(header.size())));
    return true;
}

}  // namespace arc::sevenzip
