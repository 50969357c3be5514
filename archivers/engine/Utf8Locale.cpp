#include "Utf8Locale.h"

namespace arc {

namespace {

// Made once per load of the DLL and freed when it is unloaded (no command runs then, and each
// command gives its thread its old locale back): a program that loads and frees the DLL again and
// again does not lose one each time.
class TUtf8LocaleHolder {
public:
    TUtf8LocaleHolder() {
        locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        if (!locale_) locale_ = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
    }
    ~TUtf8LocaleHolder() {
        if (locale_) freelocale(locale_);
    }
    TUtf8LocaleHolder(const TUtf8LocaleHolder&) = delete;
    TUtf8LocaleHolder& operator=(const TUtf8LocaleHolder&) = delete;
    [[nodiscard]] locale_t Get() const { return locale_; }

private:
    locale_t locale_ = nullptr;
};

locale_t Utf8Locale() {
    static const TUtf8LocaleHolder holder;
    return holder.Get();
}

}  // namespace

TScopedUtf8Locale::TScopedUtf8Locale() {
    if (locale_t utf8 = Utf8Locale()) previous_ = uselocale(utf8);
}

TScopedUtf8Locale::~TScopedUtf8Locale() {
    if (previous_) uselocale(previous_);
}

}  // namespace arc
