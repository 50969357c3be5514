// Format with the class library's directives: %s %d %u %x, an optional argument index ("%0:s"),
// "-" for left alignment, a width and a precision, and "%%".
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

namespace arckit {

class FormatArg {
public:
    FormatArg(const std::string& s) : value_(s) {}
    FormatArg(const char* s) : value_(std::string(s ? s : "")) {}
    FormatArg(int v) : value_(int64_t(v)) {}
    FormatArg(long v) : value_(int64_t(v)) {}
    FormatArg(long long v) : value_(int64_t(v)) {}
    FormatArg(unsigned v) : value_(int64_t(v)) {}
    FormatArg(unsigned long v) : value_(int64_t(v)) {}
    FormatArg(unsigned long long v) : value_(int64_t(v)) {}
    const std::variant<std::string, int64_t>& value() const { return value_; }

private:
    std::variant<std::string, int64_t> value_;
};

// Raises EConvertError for a directive that does not fit its argument or an index out of range.
std::string Format(const std::string& format, std::initializer_list<FormatArg> args);

}  // namespace arckit
