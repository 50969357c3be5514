// libarchive converts member names to and from the current locale's character set. A library must
// not change the process locale, so every call into libarchive runs with a UTF-8 locale set for the
// calling thread only (uselocale), whatever locale the host program has.
#pragma once

#include <locale.h>

namespace arc {

class TScopedUtf8Locale {
public:
    TScopedUtf8Locale();
    ~TScopedUtf8Locale();
    TScopedUtf8Locale(const TScopedUtf8Locale&) = delete;
    TScopedUtf8Locale& operator=(const TScopedUtf8Locale&) = delete;

private:
    locale_t previous_ = nullptr;
};

}  // namespace arc
