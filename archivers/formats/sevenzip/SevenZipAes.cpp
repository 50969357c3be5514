// AES and SHA-256 come from nettle: libarchive already links it (one crypto library in the DLL,
// not two), its plain C calls need no context objects or global set-up, and its fat build picks
// AES-NI and the SHA extensions where the processor has them.
#include "SevenZipAes.h"

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/sha2.h>
#include <string.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace arc::sevenzip {

namespace {

// Callers may pass a null error when they need only the failure itself; the text is then dropped.
void SetError(std::string* error, const char* text) {
    if (error) *error = text;
}

// AES-256 in CBC mode, its key schedule and chaining value wiped when it goes.
struct TCbc {
    aes256_ctx aes{};
    uint8_t iv[kAesBlockSize]{};

    TCbc(std::span<const uint8_t> key, std::span<const uint8_t> initial, bool decrypt) {
        // nettle takes the key as a bare pointer and reads 32 bytes from it, so a shorter span has
        // to be stopped here.
        if (key.size() != kAesKeySize) throw std::invalid_argument("an AES-256 key is 32 bytes");
        // The two directions need different key schedules, so one object either decrypts or
        // encrypts for its whole life.
        if (decrypt) {
            aes256_set_decrypt_key(&aes, key.data());
        } else {
            aes256_set_encrypt_key(&aes, key.data());
        }
        // A stored IV shorter than a block is padded with zeros.
        std::copy_n(initial.begin(), std::min(initial.size(), kAesBlockSize), iv);
    }
    ~TCbc() {
        // A plain memset just before the object dies could be optimized away; explicit_bzero is
        // not.
        explicit_bzero(&aes, sizeof aes);
        explicit_bzero(iv, sizeof iv);
    }
    TCbc(const TCbc&) = delete;
    TCbc& operator=(const TCbc&) = delete;

    // Works in place on whole blocks only: size must be a multiple of 16. nettle leaves the last
    // ciphertext block in iv, so successive calls carry on one CBC stream and must come in stream
    // order.
    void Decrypt(uint8_t* data, size_t size) {
        cbc_decrypt(&aes, reinterpret_cast<nettle_cipher_func*>(aes256_decrypt), kAesBlockSize, iv, size,
                    data, data);
    }
    void Encrypt(uint8_t* data, size_t size) {
        cbc_encrypt(&aes, reinterpret_cast<nettle_cipher_func*>(aes256_encrypt), kAesBlockSize, iv, size,
                    data, data);
    }
};

// Next code point of valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF), or -1.
int32_t NextCodePoint(std::string_view text, size_t& pos) {
    // The caller makes sure pos is inside the text. pos moves only when a code point is returned,
    // never on -1.
    const auto lead = static_cast<uint8_t>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    size_t length = 0;
    int32_t value = 0;
    // The smallest value that needs this many bytes. C0 80 would give 0, below 0x80, and is
    // refused as overlong.
    int32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    if (text.size() - pos < length) return -1;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return -1;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
    pos += length;
    return value;
}

}  // namespace

// The first byte holds the cycles power in its low six bits and a salt flag and an IV flag in the
// top two. If either flag is set, a second byte of size nibbles follows, then the salt and the IV.
// For example, 53 0F means power 19, no salt and a 16-byte IV, 18 bytes in all.
std::optional<TAesProperties> ParseAesProperties(std::span<const uint8_t> bytes, std::string* error) {
    TAesProperties properties;
    // Empty properties are accepted as power 0 with no salt or IV.
    properties.cyclesPower = 0;
    if (bytes.empty()) return properties;
    const uint8_t first = bytes[0];
    properties.cyclesPower = first & 0x3F;
    size_t saltSize = 0;
    size_t ivSize = 0;
    if ((first & 0xC0) != 0) {
        if (bytes.size() < 2) {
            SetError(error, "AES properties end before the salt and IV sizes");
            return std::nullopt;
        }
        // The flag counts as one byte and the nibble adds up to 15 more, so each size runs from 0
        // to 16.
        saltSize = ((first >> 7) & 1) + (bytes[1] >> 4);
        ivSize = ((first >> 6) & 1) + (bytes[1] & 0x0F);
    }
    const size_t headerSize = (first & 0xC0) != 0 ? 2 : 1;
    // The length must match exactly: trailing bytes are refused too, and the slicing below cannot
    // leave the span.
    if (bytes.size() != headerSize + saltSize + ivSize) {
        SetError(error, "AES properties do not match their salt and IV sizes");
        return std::nullopt;
    }
    // The raw key value lies outside the limit but costs no rounds, as DeriveAesKey does no
    // hashing for it.
    if (properties.cyclesPower > kAesMaxCyclesPower && properties.cyclesPower != kAesRawKeyCyclesPower) {
        SetError(error, "AES key derivation asks for more rounds than 7-Zip allows");
        return std::nullopt;
    }
    const auto rest = bytes.subspan(headerSize);
    properties.salt.assign(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(saltSize));
    properties.iv.assign(rest.begin() + static_cast<ptrdiff_t>(saltSize), rest.end());
    return properties;
}

// The inverse of ParseAesProperties for the layout of flags, nibbles, salt and IV.
std::vector<uint8_t> SerializeAesProperties(const TAesProperties& properties) {
    if (properties.salt.size() > 16 || properties.iv.size() > 16 || properties.cyclesPower > 0x3F) {
        throw std::invalid_argument("AES salt and IV are at most 16 bytes, the cycles power at most 63");
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(2 + properties.salt.size() + properties.iv.size());
    const bool salted = !properties.salt.empty();
    const bool hasIv = !properties.iv.empty();
    bytes.push_back(static_cast<uint8_t>(properties.cyclesPower | (salted ? 0x80 : 0) | (hasIv ? 0x40 : 0)));
    if (!salted && !hasIv) return bytes;
    // The flag already stands for one byte, so the nibble stores the size less one: 16 becomes 15.
    // An empty field must not reach the subtraction, which would wrap.
    const size_t saltNibble = salted ? properties.salt.size() - 1 : 0;
    const size_t ivNibble = hasIv ? properties.iv.size() - 1 : 0;
    bytes.push_back(static_cast<uint8_t>((saltNibble << 4) | ivNibble));
    bytes.insert(bytes.end(), properties.salt.begin(), properties.salt.end());
    bytes.insert(bytes.end(), properties.iv.begin(), properties.iv.end());
    return bytes;
}

// Only the IV is filled in; the salt and cycles power stay as the struct initializes them. A fresh
// IV keeps equal data under the same key from encrypting to equal bytes.
TAesProperties NewAesProperties() {
    TAesProperties properties;
    properties.iv.resize(kAesBlockSize);
    size_t filled = 0;
    while (filled < properties.iv.size()) {
        // getrandom may be interrupted by a signal or give fewer bytes than asked, hence the loop.
        const ssize_t got = getrandom(properties.iv.data() + filled, properties.iv.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random bytes for the AES IV");
        }
        filled += static_cast<size_t>(got);
    }
    return properties;
}

std::optional<TSecretBytes> PasswordUtf16Le(std::string_view utf8) {
    // No UTF-8 byte gives more than two bytes of UTF-16 (four bytes give a surrogate pair).
    TSecretBytes out(utf8.size() * 2);
    size_t written = 0;
    size_t pos = 0;
    auto put = [&](uint32_t unit) {
        // Low byte first, whatever the byte order of the machine.
        out.Data()[written++] = static_cast<uint8_t>(unit & 0xFF);
        out.Data()[written++] = static_cast<uint8_t>(unit >> 8);
    };
    while (pos < utf8.size()) {
        const int32_t cp = NextCodePoint(utf8, pos);
        // What was converted so far is wiped as out goes out of scope.
        if (cp < 0) return std::nullopt;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here: the top ten bits give 0xD83D, the low ten 0xDE00.
            const auto v = static_cast<uint32_t>(cp - 0x10000);
            put(0xD800 | (v >> 10));
            put(0xDC00 | (v & 0x3FF));
        } else {
            put(static_cast<uint32_t>(cp));
        }
    }
    // A three-byte character reserved six bytes but wrote two; the size must be the real one,
    // since the key derivation hashes every byte of the view.
    out.Shrink(written);
    return out;
}

TSecretBytes DeriveAesKey(const TAesProperties& properties, std::span<const uint8_t> utf16Le) {
    TSecretBytes key(kAesKeySize);
    // No hashing here: the key is the salt followed by the password, cut at 32 bytes. A shorter
    // pair leaves zeros at the end, as TSecretBytes starts zeroed.
    if (properties.cyclesPower == kAesRawKeyCyclesPower) {
        size_t pos = 0;
        for (size_t i = 0; i < properties.salt.size() && pos < kAesKeySize; ++i) {
            key.Data()[pos++] = properties.salt[i];
        }
        for (size_t i = 0; i < utf16Le.size() && pos < kAesKeySize; ++i) key.Data()[pos++] = utf16Le[i];
        return key;
    }
    // Checked again for properties that did not come through ParseAesProperties; the limit also
    // bounds the shift and the loop below.
    if (properties.cyclesPower > kAesMaxCyclesPower) {
        throw std::invalid_argument("AES key derivation asks for more rounds than 7-Zip allows");
    }
    sha256_ctx sha;
    sha256_init(&sha);
    uint8_t counter[8] = {};
    const uint64_t rounds = uint64_t{1} << properties.cyclesPower;
    // One running hash takes salt, password and counter in every round, and only the end yields a
    // digest. Power 19 means 524288 rounds.
    for (uint64_t round = 0; round < rounds; ++round) {
        sha256_update(&sha, properties.salt.size(), properties.salt.data());
        sha256_update(&sha, utf16Le.size(), utf16Le.data());
        sha256_update(&sha, sizeof counter, counter);
        // The counter is little-endian: a byte that wraps to 0 carries into the next, so FF 00
        // becomes 00 01.
        for (uint8_t& byte : counter) {
            if (++byte != 0) break;
        }
    }
    sha256_digest(&sha, kAesKeySize, key.Data());
    explicit_bzero(&sha, sizeof sha);
    return key;
}

// Returns nullopt only for a password that is not valid UTF-8. The caller gets its own copy of the
// key, and the entry stays in the cache.
std::optional<TSecretBytes> TAesKeyCache::Key(const TAesProperties& properties, std::string_view utf8) {
    auto password = PasswordUtf16Le(utf8);
    if (!password) return std::nullopt;
    // Held during the derivation as well, so threads asking for the same key derive it once, while
    // requests for other keys wait.
    const std::lock_guard lock(mutex_);
    for (const TEntry& entry : entries_) {
        // These three inputs fix the key. The IV plays no part in it, so streams that differ only
        // in IV share an entry.
        if (entry.cyclesPower == properties.cyclesPower && entry.salt == properties.salt &&
            std::ranges::equal(entry.password.View(), password->View())) {
            TSecretBytes copy(kAesKeySize);
            std::copy_n(entry.key.Data(), kAesKeySize, copy.Data());
            return copy;
        }
    }
    TSecretBytes key = DeriveAesKey(properties, password->View());
    // Copied before the key moves into the entry, which leaves the local one empty.
    TSecretBytes copy(kAesKeySize);
    std::copy_n(key.Data(), kAesKeySize, copy.Data());
    entries_.push_back({properties.cyclesPower, properties.salt, std::move(*password), std::move(key)});
    return copy;
}

struct TAesDecryptSource::TCipher : TCbc {
    using TCbc::TCbc;
};

// The key and IV are absorbed into the cipher here, so the spans need not outlive the constructor.
TAesDecryptSource::TAesDecryptSource(std::unique_ptr<TDataSource> packed, std::span<const uint8_t> key,
                                     std::span<const uint8_t> iv)
    : packed_(std::move(packed)), cipher_(std::make_unique<TCipher>(key, iv, true)) {}

// Defaulted where TCipher is complete, as unique_ptr needs the whole type to delete it.
TAesDecryptSource::~TAesDecryptSource() = default;

// Replaces the used-up plain_ with the next decrypted blocks. Packed bytes are read in behind the
// carried ones and decrypted in place.
bool TAesDecryptSource::Refill() {
    constexpr size_t kChunk = 64 * 1024;
    plain_.resize(kChunk);
    size_t have = carry_.size();
    std::copy(carry_.begin(), carry_.end(), plain_.begin());
    carry_.clear();
    // One whole block is enough to go on; a short read does not wait for a full chunk.
    while (have < kAesBlockSize && !ended_) {
        const int64_t got = packed_->Read(plain_.data() + have, kChunk - have);
        if (got < 0) {
            failed_ = true;
            error_ = packed_->ErrorText();
            return false;
        }
        if (got == 0) ended_ = true;
        have += static_cast<size_t>(got);
    }
    // With 20 bytes at hand, 16 are decrypted and 4 wait in carry_ for the rest of their block.
    const size_t whole = have / kAesBlockSize * kAesBlockSize;
    // ended_ turns true only while fewer than 16 bytes are held, so whole is 0 here and no
    // complete block is lost with the error.
    if (ended_ && whole != have) {
        failed_ = true;
        error_ = "the encrypted data ends inside an AES block";
        return false;
    }
    // Saved before the resize below cuts these still encrypted bytes off.
    carry_.assign(plain_.begin() + static_cast<ptrdiff_t>(whole),
                  plain_.begin() + static_cast<ptrdiff_t>(have));
    cipher_->Decrypt(plain_.data(), whole);
    plain_.resize(whole);
    plainPos_ = 0;
    return true;
}

// May give fewer bytes than asked; 0 means the end. Zeros that padded the last block come out as
// data, so the caller has to know the real length.
int64_t TAesDecryptSource::Read(void* buffer, size_t size) {
    // A failure is final. plain_ may then hold bytes that were never decrypted, and this check
    // keeps them from being given out.
    if (failed_) return -1;
    if (size == 0) return 0;
    while (plainPos_ == plain_.size()) {
        if (ended_ && carry_.empty()) return 0;
        if (!Refill()) return -1;
        if (plain_.empty() && ended_) return 0;
    }
    const size_t n = std::min(size, plain_.size() - plainPos_);
    memcpy(buffer, plain_.data() + plainPos_, n);
    plainPos_ += n;
    return static_cast<int64_t>(n);
}

struct TAesEncryptSink::TCipher : TCbc {
    using TCbc::TCbc;
};

TAesEncryptSink::TAesEncryptSink(std::span<const uint8_t> key, std::span<const uint8_t> iv, TSink sink)
    : cipher_(std::make_unique<TCipher>(key, iv, false)), sink_(std::move(sink)) {}

TAesEncryptSink::~TAesEncryptSink() = default;

// Overwrites data with its ciphertext, so callers pass a buffer of their own. size must be a
// multiple of 16.
void TAesEncryptSink::EncryptAndSend(uint8_t* data, size_t size) {
    cipher_->Encrypt(data, size);
    sink_(data, size);
    written_ += size;
}

void TAesEncryptSink::Write(const void* data, size_t size) {
    if (finished_) throw std::logic_error("AES encryptor written after Finish");
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        constexpr size_t kChunk = 64 * 1024;
        // Never zero: pending_ is emptied whenever it reaches kChunk, which is a multiple of the
        // block size.
        const size_t take = std::min(size, kChunk - pending_.size());
        pending_.insert(pending_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        const size_t whole = pending_.size() / kAesBlockSize * kAesBlockSize;
        // Sends when the chunk is full or the input is used up, so at most 15 bytes stay between
        // calls. A write of 20 bytes sends 16 and keeps 4; 12 more complete the next block.
        if (pending_.size() == kChunk || (size == 0 && whole > 0)) {
            work_.assign(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(whole));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(whole));
            EncryptAndSend(work_.data(), work_.size());
        }
    }
}

// Returns the encrypted length, padding included: 20 bytes written give 32. Empty input sends
// nothing and gives 0. A repeated call only returns the count.
uint64_t TAesEncryptSink::Finish() {
    if (finished_) return written_;
    finished_ = true;
    if (!pending_.empty()) {
        // Write leaves less than a block, so this only adds zeros and never cuts data.
        pending_.resize(kAesBlockSize, 0);
        EncryptAndSend(pending_.data(), pending_.size());
        pending_.clear();
    }
    return written_;
}

}  // namespace arc::sevenzip
