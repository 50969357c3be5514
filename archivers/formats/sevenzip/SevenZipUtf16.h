// Text as the 7z header stores it: UTF-16LE (names, and the password the key is made from).
#pragma once

#include <string>
#include <string_view>

namespace arc::sevenzip {

// UTF-8 (checked by the caller) as UTF-16LE bytes, without a terminator; a byte that is no
// UTF-8 becomes U+FFFD.
[[nodiscard]] std::string Utf16Le(std::string_view utf8);
// UTF-16LE bytes back to UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string Utf8FromUtf16Le(std::string_view utf16);

}  // namespace arc::sevenzip
