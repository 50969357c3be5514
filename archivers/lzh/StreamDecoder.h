// The common part of our member decoders: the original size, the CRC and the error state. A
// method supplies Produce, which writes decoded bytes and never more than asked.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "LzhDecoder.h"

namespace arc::lzh::detail {

class TStreamDecoder : public TMemberDecoder {
public:
    TStreamDecoder(uint64_t originalSize, uint16_t expectedCrc, bool checkCrc)
        : remaining_(originalSize), expectedCrc_(expectedCrc), checkCrc_(checkCrc) {}

    [[nodiscard]] int64_t Read(void* buffer, size_t size) final;
    [[nodiscard]] const TLzhStatus& Status() const final { return status_; }
    [[nodiscard]] uint64_t BytesOut() const final { return bytesOut_; }

protected:
    // Writes 1..size bytes to out, or returns 0 after setting an error with Fail.
    [[nodiscard]] virtual size_t Produce(uint8_t* out, size_t size) = 0;
    void Fail(TLzhErrorCode code, std::string message) {
        if (status_.Ok()) status_ = TLzhStatus(code, std::move(message));
    }

private:
    uint64_t remaining_;
    uint64_t bytesOut_ = 0;
    uint16_t crc_ = 0;
    uint16_t expectedCrc_;
    bool checkCrc_;
    bool done_ = false;
    TLzhStatus status_;
};

// The method decoders.
std::unique_ptr<TStreamDecoder> MakeStoredDecoder(const TByteSource& source, const TLzhMember& member);
std::unique_ptr<TStreamDecoder> MakeLh1Decoder(const TByteSource& source, const TLzhMember& member);
// windowBits: 13 (lh5), 15 (lh6), 16 (lh7).
std::unique_ptr<TStreamDecoder> MakeLhNewDecoder(const TByteSource& source, const TLzhMember& member,
                                                 unsigned windowBits);

}  // namespace arc::lzh::detail
