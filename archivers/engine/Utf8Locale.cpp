#include "Utf8Locale.h"

namespace arc {

namespace {

locale_t Utf8Locale() {
    // Made once and kept for the life of the process: threads may be using it at any time.
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
        return l;
    }();
    return locale;
}

}  // namespace

TScopedUtf8Locale::TScopedUtf8Locale() {
    if (locale_t utf8 = Utf8Locale()) previous_ = uselocale(utf8);
}

TScopedUtf8Locale::~TScopedUtf8Locale() {
    if (previous_) uselocale(previous_);
}

}  // namespace arc
