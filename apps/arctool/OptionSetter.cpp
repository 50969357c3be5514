/*
 * Parses one NAME=VALUE assignment and stores it in the option set. FindOptionProperty gives the
 * property's kind, which picks the parser, and for plain fields a pointer to member through which
 * the value is written. Text that does not fit raises std::invalid_argument with a message that
 * quotes it.
 */
#include "OptionSetter.h"

#include <arckit/core/ArchiverOptionsTable.h>

#include <sstream>
#include <stdexcept>

namespace arckit::arctool {

namespace {

// The callers cast the position found to an enum, so the names must be listed in the order of the
// enum's values. Case matters.
int IndexOf(const std::vector<std::string>& names, const std::string& value, const std::string& option) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == value) return int(i);
    throw std::invalid_argument("option " + option + ": unknown value '" + value + "'");
}

ShortInt ParseSmallInt(const std::string& value, const std::string& option) {
    size_t used = 0;
    int n = 0;
    try {
        n = std::stoi(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // stoi stops at the first character that does not belong to the number: "12x" uses 2 of 3
    // characters and is refused. An empty value is tested apart, as 0 characters used would match
    // its size.
    if (used != value.size() || value.empty() || n < -128 || n > 127)
        throw std::invalid_argument("option " + option + ": '" + value +
                                    "' is not a number from -128 to 127");
    return ShortInt(n);
}

}  // namespace

void SetOptionByName(TArchiverOptions& options, const std::string& assignment) {
    // The first = divides, so a value can hold more of them: UserOptions=-a=b gives "-a=b".
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        throw std::invalid_argument("option '" + assignment + "': expected NAME=VALUE");
    const std::string name = assignment.substr(0, eq);
    const std::string value = assignment.substr(eq + 1);
    const TOptionProperty* p = FindOptionProperty(name);
    if (!p) throw std::invalid_argument("unknown option '" + name + "'");
    using K = TOptionProperty::Kind;
    switch (p->kind) {
        case K::SmallInt:
            options.*p->smallInt = ParseSmallInt(value, name);
            break;
        case K::String:
            options.*p->string = value;
            break;
        case K::Strings:
            options.jx().Add(value);
            break;
        case K::PackFilter:
            options.PackFilter = TPackFilter(IndexOf(PackFilterNames(), value, name));
            break;
        case K::ResFileUsage: {
            // A new assignment replaces the earlier set, unlike jx, which adds up; "ResFileUsage="
            // leaves the set empty.
            options.ResFileUsage = {};
            std::stringstream in(value);
            for (std::string item; std::getline(in, item, ',');)
                if (!item.empty())
                    options.ResFileUsage.Include(TResFileUse(IndexOf(ResFileUseNames(), item, name)));
            break;
        }
        case K::Boolean:
            if (value != "true" && value != "false")
                throw std::invalid_argument("option " + name + ": expected true or false");
            options.*p->boolean = value == "true";
            break;
    }
}

}  // namespace arckit::arctool
