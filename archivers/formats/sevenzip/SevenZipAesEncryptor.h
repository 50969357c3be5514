// 7-Zip's AES coder for writing (06F10701): AES-256-CBC under a key made from the password by
// 2^19 rounds of SHA-256 (no salt), with a fresh random IV per stream. The key lives only in
// this object and is wiped with it.
#pragma once

#include <nettle/aes.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace arc::sevenzip {

class TAesEncryptor {
public:
    // Null when no random IV can be had. passwordUtf8: the password as given (UTF-8).
    static std::unique_ptr<TAesEncryptor> Make(std::string_view passwordUtf8);
    ~TAesEncryptor();
    TAesEncryptor(const TAesEncryptor&) = delete;
    TAesEncryptor& operator=(const TAesEncryptor&) = delete;

    // The coder's properties: the rounds' power and the IV.
    [[nodiscard]] std::string Properties() const;
    // Encrypts whole 16-byte blocks of data in place and returns how many bytes that was; the rest
    // waits for more (the caller keeps it at the front of its next call).
    size_t EncryptBlocks(uint8_t* data, size_t size);
    // The last partial block padded with zeros to 16 bytes, encrypted in place (size < 16).
    void EncryptLast(uint8_t* data, size_t size);

private:
    TAesEncryptor() = default;

    aes256_ctx cipher_{};
    uint8_t iv_[16] = {};
    uint8_t chain_[16] = {};
};

// 7-Zip's key: SHA-256 over 2^cyclesPower rounds of the password in UTF-16LE and the round number.
void DeriveSevenZipKey(std::string_view passwordUtf8, unsigned cyclesPower, uint8_t key[32]);

}  // namespace arc::sevenzip
