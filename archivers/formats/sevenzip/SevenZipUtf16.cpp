/*
 * Converts text between UTF-8 and little-endian UTF-16, one code point at a time, without a byte
 * order mark or terminator. Neither direction fails: a broken sequence or lone surrogate becomes
 * U+FFFD and reading goes on after it, so damaged input does not come back as it was.
 */
#include "SevenZipUtf16.h"

#include <cstdint>

namespace arc::sevenzip {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at s[i], advancing i; kReplacement for a broken sequence.
char32_t NextCodePoint(std::string_view s, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    // Refuses a stray continuation byte, a lead above 0xF4 and a sequence cut off by the end; only
    // the lead is consumed.
    if (extra < 0 || lead > 0xF4 || i + size_t(extra) > s.size()) return kReplacement;
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // i stays on the offending byte, which the next call reads as a lead, so a valid character
        // after a cut sequence is kept.
        if ((byte(i) & 0xC0) != 0x80) return kReplacement;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    const bool overlong =
        (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
    return cp;
}

void PutUnit(std::string& out, uint16_t unit) {
    out += char(unit & 0xFF);
    out += char(unit >> 8);
}

void PutUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Utf16Le(std::string_view utf8) {
    std::string out;
    // Enough for any input, as no UTF-8 byte yields more than two bytes here.
    out.reserve(utf8.size() * 2);
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, i);
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its high ten bits, 0x3D, give 0xD83D and its low
            // ten, 0x200, give 0xDE00.
            PutUnit(out, uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            PutUnit(out, uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            PutUnit(out, uint16_t(cp));
        }
    }
    return out;
}

std::string Utf8FromUtf16Le(std::string_view utf16) {
    std::string out;
    const auto unit = [&](size_t k) {
        return uint16_t(static_cast<unsigned char>(utf16[k]) | static_cast<unsigned char>(utf16[k + 1]) << 8);
    };
    // An odd last byte is dropped.
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        const uint16_t u = unit(i);
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < utf16.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            PutUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
            i += 2;
        } else {
            PutUtf8(out, u >= 0xD800 && u < 0xE000 ? kReplacement : u);
        }
    }
    return out;
}

}  // namespace arc::sevenzip
