/*
 * Turns a password into an AES-256-CBC encryptor with a fresh random IV and encrypts a stream in
 * place. Make draws the IV, derives the key and starts the chain from the IV. Each EncryptBlocks
 * call goes on from the chain block the one before it left, so pieces must come in stream order,
 * and EncryptLast pads what remains.
 */
#include "SevenZipAesEncryptor.h"

#include <nettle/cbc.h>
#include <nettle/sha2.h>
#include <string.h>
#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "SevenZipUtf16.h"

namespace arc::sevenzip {

namespace {

constexpr unsigned kCyclesPower = 19;  // 7-Zip's own choice

// getrandom may return fewer bytes than asked or be interrupted by a signal, so it is called until
// size bytes are there.
bool Random(uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = getrandom(data + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

void DeriveSevenZipKey(std::string_view passwordUtf8, unsigned cyclesPower, uint8_t key[32]) {
    std::string round = Utf16Le(passwordUtf8);
    const size_t counterAt = round.size();
    round.append(8, '\0');
    sha256_ctx hash;
    sha256_init(&hash);
    for (uint64_t i = 0; i < (uint64_t(1) << cyclesPower); ++i) {
        // The round number follows the password as eight little-endian bytes: round 258 is 02 01
        // and six zeros.
        for (int b = 0; b < 8; ++b) round[counterAt + size_t(b)] = char(uint8_t(i >> (8 * b)));
        sha256_update(&hash, round.size(), reinterpret_cast<const uint8_t*>(round.data()));
    }
    sha256_digest(&hash, SHA256_DIGEST_SIZE, key);
    explicit_bzero(round.data(), round.size());
    explicit_bzero(&hash, sizeof hash);
}

std::unique_ptr<TAesEncryptor> TAesEncryptor::Make(std::string_view passwordUtf8) {
    std::unique_ptr<TAesEncryptor> made(new TAesEncryptor);
    TAesEncryptor& encryptor = *made;
    if (!Random(encryptor.iv_, sizeof encryptor.iv_)) return nullptr;
    uint8_t key[32];
    DeriveSevenZipKey(passwordUtf8, kCyclesPower, key);
    aes256_set_encrypt_key(&encryptor.cipher_, key);
    explicit_bzero(key, sizeof key);
    // Encryption overwrites chain_ as it goes; iv_ keeps the starting value for Properties.
    memcpy(encryptor.chain_, encryptor.iv_, sizeof encryptor.iv_);
    return made;
}

TAesEncryptor::~TAesEncryptor() { explicit_bzero(&cipher_, sizeof cipher_); }

std::string TAesEncryptor::Properties() const {
    // Power with the "IV given" bit; then (salt size) << 4 | (IV size - 1), salt none, IV 16.
    std::string properties{char(kCyclesPower | 0x40), char(0x0F)};
    // 18 bytes in all: 0x53, 0x0F and the IV.
    properties.append(reinterpret_cast<const char*>(iv_), sizeof iv_);
    return properties;
}

size_t TAesEncryptor::EncryptBlocks(uint8_t* data, size_t size) {
    // Of 40 bytes, 32 are encrypted and 8 are left for the caller.
    const size_t whole = size - size % AES_BLOCK_SIZE;
    if (whole > 0)
        cbc_encrypt(&cipher_, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt), AES_BLOCK_SIZE, chain_,
                    whole, data, data);
    return whole;
}

void TAesEncryptor::EncryptLast(uint8_t* data, size_t size) {
    // The buffer must have room for 16 bytes even when size is smaller.
    memset(data + size, 0, AES_BLOCK_SIZE - size);
    EncryptBlocks(data, AES_BLOCK_SIZE);
}

}  // namespace arc::sevenzip
