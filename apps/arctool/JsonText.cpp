#include "JsonText.h"

#include <cstdio>

#include "CodePage.h"

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t pos = 0; pos < text.size();) {
        const size_t len = CharByteLength(text, pos, TCodePage::cpUtf8);
        const auto b = static_cast<unsigned char>(text[pos]);
        if (len == 1 && b >= 0x80) {
            out += "\xEF\xBF\xBD";
        } else if (len > 1) {
            out.append(text, pos, len);
        } else if (b == '"' || b == '\\') {
            out += '\\';
            out += char(b);
        } else if (b < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
            out += escaped;
        } else {
            out += char(b);
        }
        pos += len;
    }
    return out + "\"";
}
