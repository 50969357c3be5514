// 7-Zip's AES coder (method 06 F1 07 01): its properties as a folder stores them, the key that a
// password gives under them, and AES-256-CBC as a pull decryptor for reading and a push encryptor
// for writing. The data is not checked here: a wrong password gives other bytes, which the next
// coder or the member's CRC refuses.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Format.h"
#include "SecretBytes.h"

namespace arc::sevenzip {

inline constexpr uint8_t kAesMethodId[4] = {0x06, 0xF1, 0x07, 0x01};
inline constexpr size_t kAesBlockSize = 16;
inline constexpr size_t kAesKeySize = 32;
// 2^NumCyclesPower SHA-256 rounds; 7-Zip writes 19 and reads up to 24.
inline constexpr unsigned kAesDefaultCyclesPower = 19;
inline constexpr unsigned kAesMaxCyclesPower = 24;
// The key is the salt and the password themselves, padded with zeros, without hashing.
inline constexpr unsigned kAesRawKeyCyclesPower = 0x3F;

struct TAesProperties {
    unsigned cyclesPower = kAesDefaultCyclesPower;
    std::vector<uint8_t> salt;  // 0 to 16 bytes
    std::vector<uint8_t> iv;    // 0 to 16 bytes, zero-padded to a block when used
};

// The properties parsed from a folder's coder, or nullopt with the reason in error (a size that
// does not add up, more rounds than 7-Zip derives).
[[nodiscard]] std::optional<TAesProperties> ParseAesProperties(std::span<const uint8_t> bytes,
                                                               std::string* error = nullptr);
// The bytes a folder stores for properties (salt and IV at most 16 bytes each).
[[nodiscard]] std::vector<uint8_t> SerializeAesProperties(const TAesProperties& properties);
// What 7-Zip writes for a new archive: 19 cycles, no salt, a random 16-byte IV.
[[nodiscard]] TAesProperties NewAesProperties();

// The password as 7-Zip hashes it: UTF-16LE of the UTF-8 text; nullopt when it is not UTF-8.
[[nodiscard]] std::optional<TSecretBytes> PasswordUtf16Le(std::string_view utf8);

// The 32-byte AES key for a password (UTF-16LE) under the properties, which must have passed
// ParseAesProperties (a cycles power over 24 other than 0x3F is refused there).
[[nodiscard]] TSecretBytes DeriveAesKey(const TAesProperties& properties, std::span<const uint8_t> utf16Le);

// Keys already derived in an archive, by salt and cycles (every folder of an archive 7-Zip writes
// has the same ones): the derivation takes a good part of a second and would otherwise run again
// for every folder. Safe to share between threads.
class TAesKeyCache {
public:
    // nullopt when the password is not UTF-8.
    [[nodiscard]] std::optional<TSecretBytes> Key(const TAesProperties& properties, std::string_view utf8);

private:
    // Few entries (one per salt and password an archive uses): a list looked through is enough.
    struct TEntry {
        unsigned cyclesPower;
        std::vector<uint8_t> salt;
        TSecretBytes password;
        TSecretBytes key;
    };
    std::mutex mutex_;
    std::vector<TEntry> entries_;
};

// The plain bytes of a packed stream encrypted by 7-Zip's AES. Yields the whole padded stream
// (a multiple of 16 bytes); the folder's sizes say how much of it the next coder takes. A packed
// stream that ends inside a block is damaged.
class TAesDecryptSource : public TDataSource {
public:
    TAesDecryptSource(std::unique_ptr<TDataSource> packed, std::span<const uint8_t> key,
                      std::span<const uint8_t> iv);
    ~TAesDecryptSource() override;
    TAesDecryptSource(const TAesDecryptSource&) = delete;
    TAesDecryptSource& operator=(const TAesDecryptSource&) = delete;

    [[nodiscard]] int64_t Read(void* buffer, size_t size) override;
    [[nodiscard]] std::string ErrorText() const override { return error_; }

private:
    bool Refill();

    struct TCipher;
    std::unique_ptr<TDataSource> packed_;
    std::unique_ptr<TCipher> cipher_;
    std::vector<uint8_t> plain_;  // decrypted, not yet read
    size_t plainPos_ = 0;
    std::vector<uint8_t> carry_;  // packed bytes short of a block
    bool ended_ = false;
    bool failed_ = false;
    std::string error_;
};

// Encrypts a stream pushed in pieces, handing ciphertext to the sink as whole blocks; Finish pads
// the last block with zeros, as 7-Zip does, and returns the packed size.
class TAesEncryptSink {
public:
    using TSink = std::function<void(const uint8_t* data, size_t size)>;
    TAesEncryptSink(std::span<const uint8_t> key, std::span<const uint8_t> iv, TSink sink);
    ~TAesEncryptSink();
    TAesEncryptSink(const TAesEncryptSink&) = delete;
    TAesEncryptSink& operator=(const TAesEncryptSink&) = delete;

    void Write(const void* data, size_t size);
    uint64_t Finish();

private:
    void EncryptAndSend(uint8_t* data, size_t size);

    struct TCipher;
    std::unique_ptr<TCipher> cipher_;
    TSink sink_;
    std::vector<uint8_t> pending_;  // plain bytes short of a block
    std::vector<uint8_t> work_;
    uint64_t written_ = 0;
    bool finished_ = false;
};

}  // namespace arc::sevenzip
