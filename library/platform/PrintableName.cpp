/*
 * Turns bytes of unknown origin into text fit for display in one pass from left to right. At each
 * position the bytes are first tested as a UTF-8 sequence, then as a control character, and only
 * what passes both is copied unchanged. Both public functions share this loop and differ only in
 * whether a backslash is doubled.
 */
#include <arckit/platform/CodePage.h>
#include <arckit/platform/PrintableName.h>

#include <cstdio>

namespace arckit {

namespace {

// Bytes of the well-formed UTF-8 sequence at pos, 0 when the byte there starts none.
size_t WellFormedLength(std::string_view s, size_t pos) {
    const size_t len = CharByteLength(s, pos, TCodePage::cpUtf8);
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80) return 1;
    // A non-ASCII byte needs at least one continuation byte, so a length of 1 is refused here.
    if (len < 2 || !IsValidUtf8(s.substr(pos, len))) return 0;
    return len;
}

// C0, DEL and C1 (U+0080-U+009F, C2 80-C2 9F in UTF-8): the terminal acts on them.
bool IsControl(std::string_view s, size_t pos, size_t len) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (len == 1) return b < 0x20 || b == 0x7F;
    // The sequence is already known to be well formed, so only the upper bound needs a test: C2 85
    // is a control, C2 A0 is not.
    return len == 2 && b == 0xC2 && static_cast<unsigned char>(s[pos + 1]) < 0xA0;
}

void AppendOctal(std::string& out, unsigned char b) {
    char text[8];
    // Always three digits, so a digit that follows stays separate: ESC and "1" give \0331.
    std::snprintf(text, sizeof text, "\\%03o", b);
    out += text;
}

void AppendControl(std::string& out, std::string_view s, size_t pos, size_t len) {
    const auto b = static_cast<unsigned char>(s[pos]);
    switch (b) {
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        default:
            for (size_t i = 0; i < len; ++i) AppendOctal(out, static_cast<unsigned char>(s[pos + i]));
    }
}

}  // namespace

namespace {

std::string Printable(std::string_view name, bool escapeBackslash) {
    std::string out;
    out.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) {
        const size_t len = WellFormedLength(name, pos);
        if (len == 0) {
            char text[8];
            std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(name[pos]));
            out += text;
            // Only one byte is consumed, so a valid character right after a stray byte is still
            // recognised.
            ++pos;
            continue;
        }
        if (IsControl(name, pos, len))
            AppendControl(out, name, pos, len);
        else if (escapeBackslash && name[pos] == '\\')
            out += "\\\\";
        else
            out.append(name, pos, len);
        pos += len;
    }
    return out;
}

}  // namespace

std::string PrintableName(std::string_view name) { return Printable(name, true); }

std::string PrintableText(std::string_view text) { return Printable(text, false); }

}  // namespace arckit
