#include "SevenZipDecryption.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/sha2.h>
#include <string.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace arc::sevenzip {

namespace {

// 7-Zip refuses more rounds than this; a hostile count would hash for hours.
constexpr unsigned kMaxCyclesPower = 24;
constexpr unsigned kNoHashing = 0x3F;

// UTF-8 to UTF-16LE; a byte that starts no valid sequence stands for itself.
std::string Utf16Le(const std::string& text) {
    std::string out;
    auto put = [&](uint32_t unit) {
        out += char(unit & 0xFF);
        out += char(unit >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        const auto b = uint8_t(text[i]);
        const size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        uint32_t cp = b;
        bool valid = length > 0 && i + length <= text.size();
        if (valid && length > 1) {
            cp = b & (0x7F >> length);
            for (size_t k = 1; k < length; ++k) {
                const auto c = uint8_t(text[i + k]);
                valid = valid && (c >> 6) == 2;
                cp = (cp << 6) | (c & 0x3F);
            }
        }
        if (!valid) {
            put(b);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 | (cp >> 10));
            put(0xDC00 | (cp & 0x3FF));
        } else {
            put(cp);
        }
        i += length;
    }
    return out;
}

class TAesStage final : public TStage {
public:
    TAesStage(TStagePtr packed, const std::array<uint8_t, 32>& key, const uint8_t (&iv)[16],
              uint64_t unpackSize)
        : packed_(std::move(packed)), left_(unpackSize) {
        aes256_set_decrypt_key(&aes_, key.data());
        std::memcpy(iv_, iv, sizeof iv_);
    }
    ~TAesStage() override {
        explicit_bzero(&aes_, sizeof aes_);
        explicit_bzero(buffer_.data(), buffer_.size());
    }
    TAesStage(const TAesStage&) = delete;
    TAesStage& operator=(const TAesStage&) = delete;

    size_t Read(uint8_t* out, size_t size) override {
        if (left_ == 0) return 0;
        if (at_ == filled_) Refill();
        const size_t n = size_t(std::min<uint64_t>({uint64_t(size), uint64_t(filled_ - at_), left_}));
        std::memcpy(out, buffer_.data() + at_, n);
        at_ += n;
        left_ -= n;
        return n;
    }

private:
    void Refill() {
        size_t n = 0;
        while (n < buffer_.size()) {
            const size_t got = packed_->Read(buffer_.data() + n, buffer_.size() - n);
            if (got == 0) break;
            n += got;
        }
        // Whole blocks only; the unpack size ends the plain text inside the last one.
        if (n == 0 || n % AES_BLOCK_SIZE != 0) throw TDataDamage("the encrypted data ends early");
        cbc_decrypt(&aes_, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), AES_BLOCK_SIZE, iv_, n,
                    buffer_.data(), buffer_.data());
        filled_ = n;
        at_ = 0;
    }

    TStagePtr packed_;
    uint64_t left_;
    aes256_ctx aes_{};
    uint8_t iv_[16] = {};
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(64 * 1024);
    size_t filled_ = 0, at_ = 0;
};

}  // namespace

TKeyCache::TKeyCache(std::string password) : utf16_(Utf16Le(password)) {
    explicit_bzero(password.data(), password.size());
}

TKeyCache::~TKeyCache() {
    explicit_bzero(utf16_.data(), utf16_.size());
    for (auto& entry : keys_) explicit_bzero(entry.second.data(), entry.second.size());
}

std::array<uint8_t, 32> TKeyCache::Key(unsigned cyclesPower, const std::string& salt) {
    const auto found = keys_.find({cyclesPower, salt});
    if (found != keys_.end()) return found->second;
    std::array<uint8_t, 32> key{};
    if (cyclesPower == kNoHashing) {
        const std::string bytes = salt + utf16_;
        std::memcpy(key.data(), bytes.data(), std::min(bytes.size(), key.size()));
    } else {
        sha256_ctx sha{};
        sha256_init(&sha);
        uint8_t counter[8] = {};
        for (uint64_t round = 0; round < (uint64_t(1) << cyclesPower); ++round) {
            sha256_update(&sha, salt.size(), reinterpret_cast<const uint8_t*>(salt.data()));
            sha256_update(&sha, utf16_.size(), reinterpret_cast<const uint8_t*>(utf16_.data()));
            sha256_update(&sha, sizeof counter, counter);
            for (uint8_t& b : counter)
                if (++b != 0) break;
        }
        sha256_digest(&sha, key.size(), key.data());
        explicit_bzero(&sha, sizeof sha);
    }
    keys_[{cyclesPower, salt}] = key;
    return key;
}

TStagePtr OpenAesDecryption(TStagePtr packed, const std::string& properties, TKeyCache& keys,
                            uint64_t unpackSize) {
    if (!keys.HasPassword()) throw TCannotDecode("the member is encrypted and no password was given");
    if (properties.empty()) throw TDataDamage("the encryption's properties are damaged");
    const auto first = uint8_t(properties[0]);
    const unsigned cycles = first & 0x3F;
    size_t saltSize = 0, ivSize = 0;
    if (first & 0xC0) {
        if (properties.size() < 2) throw TDataDamage("the encryption's properties are damaged");
        const auto second = uint8_t(properties[1]);
        saltSize = ((first >> 7) & 1) + (second >> 4);
        ivSize = ((first >> 6) & 1) + (second & 0x0F);
    }
    const size_t head = (first & 0xC0) ? 2 : 1;
    if (properties.size() != head + saltSize + ivSize || ivSize > 16)
        throw TDataDamage("the encryption's properties are damaged");
    if (cycles > kMaxCyclesPower && cycles != kNoHashing)
        throw TDataDamage("the encryption asks for more key rounds than 7-Zip makes");
    const std::string salt = properties.substr(head, saltSize);
    uint8_t iv[16] = {};
    std::memcpy(iv, properties.data() + head + saltSize, ivSize);
    std::array<uint8_t, 32> key = keys.Key(cycles, salt);
    auto stage = std::make_unique<TAesStage>(std::move(packed), key, iv, unpackSize);
    explicit_bzero(key.data(), key.size());
    return stage;
}

}  // namespace arc::sevenzip
