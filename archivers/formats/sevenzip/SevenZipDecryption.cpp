#include "SevenZipDecryption.h"

#include <string.h>

#include <algorithm>
#include <string_view>

namespace arc::sevenzip {

namespace {

// A password that is not UTF-8 is taken as Latin-1, each byte its own code point: what 7-Zip
// hashes for such a password typed on a system of that charset.
TSecretBytes Utf8Password(const std::string& password) {
    if (PasswordUtf16Le(password)) {
        TSecretBytes bytes(password.size());
        std::copy(password.begin(), password.end(), bytes.Data());
        return bytes;
    }
    TSecretBytes bytes(password.size() * 2);
    size_t n = 0;
    for (const char c : password) {
        const auto b = uint8_t(c);
        if (b < 0x80) {
            bytes.Data()[n++] = b;
        } else {
            bytes.Data()[n++] = uint8_t(0xC0 | (b >> 6));
            bytes.Data()[n++] = uint8_t(0x80 | (b & 0x3F));
        }
    }
    bytes.Shrink(n);
    return bytes;
}

}  // namespace

TKeyCache::TKeyCache(std::string password) : password_(Utf8Password(password)) {
    explicit_bzero(password.data(), password.size());
}

TSecretBytes TKeyCache::Key(const TAesProperties& properties) {
    const auto* text = reinterpret_cast<const char*>(password_.Data());
    auto key = keys_.Key(properties, std::string_view(text, password_.Size()));
    if (!key) throw TCannotDecode("the password cannot be read as text");
    return std::move(*key);
}

TStagePtr OpenAesDecryption(TStagePtr packed, const std::string& properties, TKeyCache& keys,
                            uint64_t unpackSize) {
    if (!keys.HasPassword()) throw TCannotDecode("the member is encrypted and no password was given");
    std::string error;
    const auto parsed = ParseAesProperties(
        std::span(reinterpret_cast<const uint8_t*>(properties.data()), properties.size()), &error);
    if (!parsed) throw TDataDamage("the encryption's properties are damaged: " + error);
    const TSecretBytes key = keys.Key(*parsed);
    // The cipher's padding after the plain text is not read.
    return StageOfSource(
        std::make_unique<TAesDecryptSource>(SourceOfStage(std::move(packed)), key.View(), parsed->iv),
        unpackSize, false);
}

}  // namespace arc::sevenzip
