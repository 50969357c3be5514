// 7-Zip's AES-256 coder (06F10701) as a stage of the reader's folders, on SevenZipAes: the keys a
// password gives, derived once per salt and kept for the archive, and the decryption itself.
#pragma once

#include <string>

#include "SecretBytes.h"
#include "SevenZipAes.h"
#include "SevenZipStage.h"

namespace arc::sevenzip {

// The password an archive is read with and the keys already derived from it: a non-solid archive
// has a folder per file, and 7-Zip gives them all the same salt and rounds, so one derivation
// serves them all. Safe to share between threads; wiped when it goes.
class TKeyCache {
public:
    explicit TKeyCache(std::string password);
    [[nodiscard]] bool HasPassword() const { return password_.Size() > 0; }
    [[nodiscard]] TSecretBytes Key(const TAesProperties& properties);

private:
    TSecretBytes password_;  // UTF-8
    TAesKeyCache keys_;
};

// The packed stream decrypted with the coder's properties, giving exactly unpackSize bytes.
// Throws TCannotDecode without a password.
[[nodiscard]] TStagePtr OpenAesDecryption(TStagePtr packed, const std::string& properties, TKeyCache& keys,
                                          uint64_t unpackSize);

}  // namespace arc::sevenzip
