#include <arckit/platform/CodePage.h>
#include <iconv.h>

#include <cerrno>
#include <memory>

namespace arckit {

namespace {
TCodePage g_systemCodePage = TCodePage::cpUtf8;

size_t Utf8SequenceLength(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    // Continuation bytes, C0, C1 and F5 upward cannot lead a sequence; they count as single bytes
    // so that a scan still moves on.
    return 1;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The second byte after the leads whose range is narrower than any continuation: without these
// bounds, overlong forms (E0 80 AE is "."), surrogates and code points past U+10FFFF would pass.
bool SecondByteInRange(unsigned char lead, unsigned char second) {
    switch (lead) {
        case 0xE0:
            return second >= 0xA0;
        case 0xED:
            return second <= 0x9F;
        case 0xF0:
            return second >= 0x90;
        case 0xF4:
            return second <= 0x8F;
        default:
            return true;
    }
}
}  // namespace

TCodePage SystemCodePage() { return g_systemCodePage; }
void SetSystemCodePage(TCodePage cp) { g_systemCodePage = cp; }

bool IsLeadByte(unsigned char b, TCodePage cp) {
    return cp == TCodePage::cpCp932 && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC));
}

// Zero only at or past the end, so loops that add the result terminate. E3 81 82 gives 3, but the
// cut-off E3 81 gives 1.
size_t CharByteLength(std::string_view s, size_t pos, TCodePage cp) {
    if (pos >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[pos]);
    size_t len = 1;
    if (cp == TCodePage::cpCp932) {
        len = IsLeadByte(b, cp) ? 2 : 1;
    } else {
        len = Utf8SequenceLength(b);
        for (size_t i = 1; i < len; ++i)
            if (pos + i >= s.size() || !IsContinuation(static_cast<unsigned char>(s[pos + i]))) return 1;
    }
    return pos + len > s.size() ? s.size() - pos : len;
}

// Walks from the front, because a code page 932 trail byte seen from the back can look like a lead
// byte or ASCII.
size_t LastCharStart(std::string_view s, TCodePage cp) {
    if (s.empty()) return std::string_view::npos;
    size_t last = 0;
    for (size_t pos = 0; pos < s.size(); pos += CharByteLength(s, pos, cp)) last = pos;
    return last;
}

// In code page 932, 83 5C is one character starting at 0, not at 1, so it does not end with a
// backslash.
bool EndsWithChar(std::string_view s, char c, TCodePage cp) {
    const size_t start = LastCharStart(s, cp);
    return start != std::string_view::npos && start == s.size() - 1 && s.back() == c;
}

size_t AnsiPos(std::string_view sub, std::string_view s, TCodePage cp) {
    if (sub.empty()) return std::string_view::npos;
    for (size_t pos = 0; pos + sub.size() <= s.size(); pos += CharByteLength(s, pos, cp))
        if (s.compare(pos, sub.size(), sub) == 0) return pos;
    return std::string_view::npos;
}

std::string ConvertCharset(std::string_view text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
    std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
    std::string out;
    out.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, size_t(outPtr - buffer));
        // E2BIG only means the buffer is full; its bytes are already in out, and the loop
        // continues with an empty one.
        if (rc == size_t(-1) && errno != E2BIG) {
            // An invalid or incomplete sequence: replace one byte and go on.
            out += '?';
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Stateful encodings may still owe a closing shift sequence.
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, size_t(outPtr - buffer));
    return out;
}

namespace {

// The whole text converted, or nullopt at the first byte that does not convert.
std::optional<std::string> ConvertAll(std::string_view text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
    std::string out;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[1024];
    for (;;) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // A null input flushes the shift state once all the text has gone in.
        const size_t rc = inLeft > 0 ? iconv(cd, &in, &inLeft, &outPtr, &outLeft)
                                     : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, size_t(outPtr - buffer));
        if (rc == size_t(-1) && errno != E2BIG) return std::nullopt;
        if (rc != size_t(-1) && inLeft == 0 && outPtr == buffer) return out;
    }
}

}  // namespace

std::optional<std::string> ConvertCharsetExactly(std::string_view text, const char* from, const char* to) {
    auto converted = ConvertAll(text, from, to);
    if (!converted) return std::nullopt;
    const auto back = ConvertAll(*converted, to, from);
    if (!back || *back != text) return std::nullopt;
    return converted;
}

std::string LegacyNameToUtf8(std::string_view raw, const char* charset) {
    if (charset)
        if (auto converted = ConvertCharsetExactly(raw, charset, "UTF-8");
            converted && IsValidUtf8(*converted))
            return *std::move(converted);
    return std::string(raw);
}

bool IsValidUtf8(std::string_view s) {
    for (size_t pos = 0; pos < s.size();) {
        const auto b = static_cast<unsigned char>(s[pos]);
        const size_t len = Utf8SequenceLength(b);
        if (len == 1 && b >= 0x80) return false;
        // A missing continuation byte makes CharByteLength answer 1, which differs from len. Past
        // this test, s[pos + 1] exists.
        if (CharByteLength(s, pos, TCodePage::cpUtf8) != len) return false;
        if (len > 1 && !SecondByteInRange(b, static_cast<unsigned char>(s[pos + 1]))) return false;
        pos += len;
    }
    return true;
}

}  // namespace arckit
