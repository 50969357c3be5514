// The decryption of 7-Zip's AES-256 coder (06F10701): the key from the password by 7-Zip's SHA-256
// rounds, then AES-256-CBC. Kept behind this one call so that another implementation can take its
// place.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "SevenZipStage.h"

namespace arc::sevenzip {

// Keys already derived for one password: a non-solid archive has a folder per file, and 7-Zip
// gives them all the same salt and rounds, so one derivation serves them all. Wiped when it goes.
class TKeyCache {
public:
    explicit TKeyCache(std::string password);
    ~TKeyCache();
    TKeyCache(const TKeyCache&) = delete;
    TKeyCache& operator=(const TKeyCache&) = delete;
    [[nodiscard]] bool HasPassword() const { return !utf16_.empty(); }
    [[nodiscard]] std::array<uint8_t, 32> Key(unsigned cyclesPower, const std::string& salt);

private:
    std::string utf16_;  // the password in UTF-16LE
    std::map<std::pair<unsigned, std::string>, std::array<uint8_t, 32>> keys_;
};

// The packed stream decrypted with the coder's properties, giving exactly unpackSize bytes.
// Throws TCannotDecode without a password.
[[nodiscard]] TStagePtr OpenAesDecryption(TStagePtr packed, const std::string& properties, TKeyCache& keys,
                                          uint64_t unpackSize);

}  // namespace arc::sevenzip
