/*
 * Writes member names as JSON strings whatever bytes they hold. JsonName first tries nlohmann's
 * strict dump, whose type_error sends the name to a byte-wise pass that keeps well-formed UTF-8
 * and turns each other byte into visible text. JsonWithNameFirst splices that literal in front of
 * an object dumped separately.
 */
#include "JsonText.h"

#include <cstdio>

namespace arckit::arctool {

namespace {

// Length of the well-formed UTF-8 sequence at pos (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF), 0 when the byte there starts none.
size_t Utf8SequenceLength(const std::string& text, size_t pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    size_t len = 0;
    // Four lead bytes narrow it: E0 80 and F0 80 would begin overlong forms, ED A0 the surrogate
    // U+D800, and F4 90 the value U+110000.
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF)
        len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its later bytes are read.
    if (pos + len > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < len; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return len;
}

std::string Dump(const std::string& text) {
    return OrderedJson(text).dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
}

}  // namespace

std::string JsonName(const std::string& name) {
    try {
        return Dump(name);
    } catch (const OrderedJson::type_error&) {
        // not valid UTF-8: the valid runs through nlohmann, the other bytes escaped
    }
    std::string literal = "\"";
    std::string run;
    auto flushRun = [&] {
        if (run.empty()) return;
        const std::string dumped = Dump(run);
        literal.append(dumped, 1, dumped.size() - 2);
        run.clear();
    };
    for (size_t pos = 0; pos < name.size();) {
        const size_t len = Utf8SequenceLength(name, pos);
        if (len > 0) {
            run.append(name, pos, len);
            pos += len;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(name[pos]));
            // The escape joins the run, so Dump doubles its backslash: the bytes 61 E9 become
            // "a\\xE9" in the JSON, which a parser reads back as a\xE9.
            run += escaped;
            ++pos;
        }
    }
    flushRun();
    return literal + "\"";
}

std::string JsonWithNameFirst(const char* key, const std::string& name, const OrderedJson& rest) {
    std::string text = "{" + Dump(key) + ":" + JsonName(name);
    // An empty `rest` may be a null value, which would dump as "null" and pass the length test
    // below.
    const std::string others =
        rest.empty() ? "{}" : rest.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
    // More than the two braces means there are members: {"size":5} loses its opening brace and
    // follows the name as ,"size":5}.
    if (others.size() > 2)
        text += "," + others.substr(1);
    else
        text += "}";
    return text;
}

}  // namespace arckit::arctool
