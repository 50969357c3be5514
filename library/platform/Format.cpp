/*
 * Builds text from a pattern whose directives have the form %[index:][-][width][.precision]type.
 * Format copies plain characters, reads the parts of a directive in that order and checks the
 * argument's kind against the type. FormatInteger then makes the digits and Pad fills up to the
 * width. One running argument index is shared with ReadNumber, so a "*" uses up an argument ahead
 * of the value it applies to.
 */
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/Format.h>

#include <cctype>
#include <vector>

namespace arckit {

namespace {

[[noreturn]] void RaiseBadFormat(const std::string& format) {
    throw EConvertError("Format '" + format + "' invalid or incompatible with argument");
}

struct Directive {
    bool leftAlign = false;
    int width = -1;
    int precision = -1;
    char type = 0;
};

// Reads digits or "*" at pos; "*" takes the next argument as the number.
int ReadNumber(const std::string& f, size_t& pos, const std::vector<FormatArg>& args, size_t& argIndex) {
    if (pos < f.size() && f[pos] == '*') {
        ++pos;
        if (argIndex >= args.size() || !std::holds_alternative<int64_t>(args[argIndex].value()))
            RaiseBadFormat(f);
        return int(std::get<int64_t>(args[argIndex++].value()));
    }
    // -1 reports that no digits stood here, which callers must tell apart from a written 0.
    int n = -1;
    while (pos < f.size() && std::isdigit(static_cast<unsigned char>(f[pos]))) {
        n = (n < 0 ? 0 : n * 10) + (f[pos] - '0');
        ++pos;
    }
    return n;
}

std::string FormatInteger(const Directive& d, int64_t v, const std::string& f) {
    std::string digits;
    bool negative = false;
    uint64_t u;
    switch (d.type) {
        case 'd':
            negative = v < 0;
            // Negated as unsigned because the lowest 64-bit value has no positive counterpart in
            // int64_t.
            u = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            digits = std::to_string(u);
            break;
        case 'u':
            // A negative value is cut to 32 bits, so -1 prints as 4294967295; other values keep
            // all 64.
            digits = std::to_string(uint64_t(v) & (v < 0 ? 0xFFFFFFFFull : ~0ull));
            break;
        case 'x': {
            static const char hex[] = "0123456789ABCDEF";
            u = uint64_t(v);
            // Runs at least once so that zero gives "0".
            do {
                digits.insert(digits.begin(), hex[u & 15]);
                u >>= 4;
            } while (u);
            break;
        }
        default:
            RaiseBadFormat(f);
    }
    // Precision is a minimum number of digits, and the sign comes on top: -5 with precision 3
    // gives -005.
    if (d.precision > int(digits.size())) digits.insert(0, size_t(d.precision) - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

std::string Pad(const Directive& d, std::string text) {
    // Text already as wide as the field or wider is left whole; an absent width of -1 adds
    // nothing.
    if (d.width > int(text.size())) {
        const size_t fill = size_t(d.width) - text.size();
        if (d.leftAlign)
            text.append(fill, ' ');
        else
            text.insert(0, fill, ' ');
    }
    return text;
}

}  // namespace

std::string Format(const std::string& f, std::initializer_list<FormatArg> list) {
    const std::vector<FormatArg> args(list);
    std::string out;
    size_t argIndex = 0;
    for (size_t pos = 0; pos < f.size();) {
        const char c = f[pos++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (pos < f.size() && f[pos] == '%') {
            out += '%';
            ++pos;
            continue;
        }
        Directive d;
        // An index is a number followed by ":"; otherwise the number is a width.
        int n = ReadNumber(f, pos, args, argIndex);
        if (pos < f.size() && f[pos] == ':') {
            if (n < 0) n = 0;
            // The index counts from 0 and moves the running position, so after %1:d the next plain
            // directive takes argument 2. A colon without a number means 0.
            argIndex = size_t(n);
            ++pos;
            n = -1;
        }
        // In %5d the number read above is already the width. After an index, or when "-" comes
        // first as in %-5d, the width is still to be read.
        if (n < 0) {
            if (pos < f.size() && f[pos] == '-') {
                d.leftAlign = true;
                ++pos;
            }
            n = ReadNumber(f, pos, args, argIndex);
        }
        d.width = n;
        if (pos < f.size() && f[pos] == '.') {
            ++pos;
            d.precision = ReadNumber(f, pos, args, argIndex);
        }
        if (pos >= f.size()) RaiseBadFormat(f);
        // Lower-cased, so %D and %d are the same.
        d.type = char(std::tolower(static_cast<unsigned char>(f[pos++])));
        if (argIndex >= args.size()) RaiseBadFormat(f);
        const auto& value = args[argIndex++].value();
        std::string text;
        if (d.type == 's') {
            if (!std::holds_alternative<std::string>(value)) RaiseBadFormat(f);
            text = std::get<std::string>(value);
            // For strings precision is a maximum: "abc" with %.2s gives "ab".
            if (d.precision >= 0 && size_t(d.precision) < text.size()) text.resize(size_t(d.precision));
        } else {
            if (!std::holds_alternative<int64_t>(value)) RaiseBadFormat(f);
            text = FormatInteger(d, std::get<int64_t>(value), f);
        }
        out += Pad(d, std::move(text));
    }
    return out;
}

}  // namespace arckit
