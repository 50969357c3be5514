/*
 * Turns an object's published properties into form text and back. Both directions run the object's
 * DefineProperties: TFormWriter asks the getters and prints lines, while TFormReader looks names
 * up and calls the setters. ParseForm first gathers the whole text into maps, so setters run in
 * the order the class publishes, whatever the order of lines. Broken structure therefore raises
 * EFormFileError before a setter has run, but a bad value is found only when its property is
 * reached, after earlier ones were set.
 */
#include <arckit/platform/FormFile.h>
#include <arckit/platform/StringList.h>

#include <cctype>
#include <map>
#include <sstream>

namespace arckit {

namespace {

// Switches between quoted runs and #NN codes as the characters demand, closing an open quote
// before each code. The text it's becomes 'it''s'.
std::string QuoteString(const std::string& s) {
    // Without the two quotes the line would end after the equals sign, and ParseForm, which trims
    // lines before looking for " = ", would reject it.
    if (s.empty()) return "''";
    std::string out;
    bool inQuotes = false;
    // Taken as unsigned so that bytes from 0x80 up, as in UTF-8 text, are not negative and
    // mistaken for control characters.
    for (unsigned char c : s) {
        if (c < 0x20) {
            if (inQuotes) out += '\'';
            inQuotes = false;
            // Text after the code opens a new quote, so a digit in the text cannot run into the
            // number: code 1 followed by "2" is #1'2'.
            out += '#';
            out += std::to_string(int(c));
            continue;
        }
        if (!inQuotes) out += '\'';
        inQuotes = true;
        if (c == '\'') out += '\'';  // a quote inside quotes is doubled
        out += char(c);
    }
    if (inQuotes) out += '\'';
    return out;
}

// Parses a string literal starting at pos; pos ends after it.
std::string ParseString(const std::string& text, size_t& pos) {
    std::string out;
    while (pos < text.size()) {
        if (text[pos] == '\'') {
            ++pos;
            while (pos < text.size()) {
                if (text[pos] == '\'') {
                    // Two quotes in a row are one literal quote; a single one ends the run.
                    if (pos + 1 < text.size() && text[pos + 1] == '\'') {
                        out += '\'';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                out += text[pos++];
            }
        } else if (text[pos] == '#') {
            ++pos;
            int code = 0;
            while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
                code = code * 10 + (text[pos++] - '0');
            out += char(code);
        } else {
            break;
        }
    }
    return out;
}

// Carriage returns are trimmed too, so text with CRLF line ends reads the same.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Sub-object properties go by dotted names ("Options.jx"): both directions keep the current prefix.
class TPrefixedFiler : public TFiler {
public:
    // Lengthens the prefix while the sub-object publishes its own properties, then restores it.
    // Inside Object("Options"), a property jx goes by "Options.jx"; deeper objects add further
    // parts.
    void Object(const std::string& name, IStreamable& object) override {
        const std::string saved = prefix_;
        prefix_ += name + ".";
        object.DefineProperties(*this);
        prefix_ = saved;
    }

protected:
    std::string prefix_;
};

// Prints one line per property and leaves the setters unused. A value equal to its default is
// skipped, which relies on the object being read into starting with those same defaults.
class TFormWriter : public TPrefixedFiler {
public:
    explicit TFormWriter(std::ostringstream& out) : out_(out) {}

    void Integer(const std::string& name, const std::function<int64_t()>& get,
                 const std::function<void(int64_t)>&, std::optional<int64_t> def) override {
        const int64_t v = get();
        if (!def || v != *def) Line(name, std::to_string(v));
    }
    void Boolean(const std::string& name, const std::function<bool()>& get, const std::function<void(bool)>&,
                 std::optional<bool> def) override {
        const bool v = get();
        if (!def || v != *def) Line(name, v ? "True" : "False");
    }
    void String(const std::string& name, const std::function<std::string()>& get,
                const std::function<void(const std::string&)>&, std::optional<std::string> def) override {
        const std::string v = get();
        if (!def || v != *def) Line(name, QuoteString(v));
    }
    void Enumeration(const std::string& name, const std::vector<std::string>& names,
                     const std::function<int()>& get, const std::function<void(int)>&,
                     std::optional<int> def) override {
        const int v = get();
        if (def && v == *def) return;
        Line(name, v >= 0 && size_t(v) < names.size() ? names[size_t(v)] : std::to_string(v));
    }
    void Set(const std::string& name, const std::vector<std::string>& names,
             const std::function<uint64_t()>& get, const std::function<void(uint64_t)>&,
             std::optional<uint64_t> def) override {
        const uint64_t v = get();
        if (def && v == *def) return;
        // The length test below is true once an item follows the bracket, so the comma goes
        // between items: bits 5 with names a, b, c gives [a, c].
        std::string text = "[";
        for (size_t i = 0; i < names.size(); ++i)
            if (v & (uint64_t(1) << i)) text += (text.size() > 1 ? ", " : "") + names[i];
        Line(name, text + "]");
    }
    void Strings(const std::string& name, TStrings& list) override {
        // When the list is left out, reading the text back does not touch the target's list.
        if (list.Count() == 0) return;
        std::string text = "(";
        // Each string gets its own line after the opening "(", and the closing one follows the
        // last string directly, the layout ParseForm expects.
        for (int i = 0; i < list.Count(); ++i) text += "\n    " + QuoteString(list[i]);
        Line(name + ".Strings", text + ")");
    }

private:
    void Line(const std::string& name, const std::string& value) {
        out_ << "  " << prefix_ << name << " = " << value << "\n";
    }
    // Held by reference, so the stream must outlive the writer.
    std::ostringstream& out_;
};

// Values by full dotted name, still as raw text, since their type is known only when the object
// asks. List keys include the ".Strings" ending. A name that occurs twice keeps its last value.
struct TFormValues {
    std::map<std::string, std::string> scalars;
    std::map<std::string, std::vector<std::string>> lists;
};

// Leaves the getters and defaults unused: a property whose name is not in the values gets no
// setter call and keeps what it had.
class TFormReader : public TPrefixedFiler {
public:
    explicit TFormReader(const TFormValues& values) : values_(values) {}

    void Integer(const std::string& name, const std::function<int64_t()>&,
                 const std::function<void(int64_t)>& set, std::optional<int64_t>) override {
        if (const std::string* v = Find(name)) {
            try {
                set(std::stoll(*v));
            } catch (const std::logic_error&) {
                // Covers both failures of stoll: text that does not start with a number, and a
                // number too large for 64 bits.
                throw EFormFileError("Invalid integer value for " + prefix_ + name + ": " + *v);
            }
        }
    }
    void Boolean(const std::string& name, const std::function<bool()>&, const std::function<void(bool)>& set,
                 std::optional<bool>) override {
        if (const std::string* v = Find(name)) set(*v == "True");
    }
    void String(const std::string& name, const std::function<std::string()>&,
                const std::function<void(const std::string&)>& set, std::optional<std::string>) override {
        if (const std::string* v = Find(name)) {
            size_t pos = 0;
            set(ParseString(*v, pos));
        }
    }
    void Enumeration(const std::string& name, const std::vector<std::string>& names,
                     const std::function<int()>&, const std::function<void(int)>& set,
                     std::optional<int>) override {
        if (const std::string* v = Find(name)) set(IndexOfName(names, *v, name));
    }
    void Set(const std::string& name, const std::vector<std::string>& names, const std::function<uint64_t()>&,
             const std::function<void(uint64_t)>& set, std::optional<uint64_t>) override {
        const std::string* v = Find(name);
        if (!v) return;
        // The bits are gathered first and set in one call, so an unknown name raises before the
        // property changes. With names a, b, c, the text [a, c] gives 1 + 4 = 5.
        uint64_t bits = 0;
        std::string body = Trim(*v);
        if (body.size() < 2 || body.front() != '[' || body.back() != ']')
            throw EFormFileError("Invalid set value for " + prefix_ + name + ": " + *v);
        // The brackets are cut off and blank items skipped, so [] sets an empty set.
        std::stringstream items(body.substr(1, body.size() - 2));
        for (std::string item; std::getline(items, item, ',');)
            if (!Trim(item).empty()) bits |= uint64_t(1) << IndexOfName(names, Trim(item), name);
        set(bits);
    }
    void Strings(const std::string& name, TStrings& list) override {
        auto it = values_.lists.find(prefix_ + name + ".Strings");
        if (it == values_.lists.end()) return;
        // Cleared so that the strings from the file replace the old ones instead of adding to
        // them.
        list.Clear();
        for (const auto& s : it->second) list.Add(s);
    }

private:
    const std::string* Find(const std::string& name) const {
        auto it = values_.scalars.find(prefix_ + name);
        return it == values_.scalars.end() ? nullptr : &it->second;
    }
    // The match is exact, including case, and the position found is the ordinal or bit number. An
    // unknown name raises with the full dotted property name.
    int IndexOfName(const std::vector<std::string>& names, const std::string& v,
                    const std::string& name) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == v) return int(i);
        throw EFormFileError("Invalid property value for " + prefix_ + name + ": " + v);
    }
    const TFormValues& values_;
};

// Reads the header line, then one property per line up to "end"; text after that is not looked at.
// Blank lines between properties are skipped.
TFormValues ParseForm(const std::string& text, std::string& objectName) {
    TFormValues values;
    std::istringstream in(text);
    std::string line;
    bool started = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty()) continue;
        if (!started) {
            if (line.rfind("object ", 0) != 0) throw EFormFileError("Not a form file: missing 'object'");
            const size_t colon = line.find(':');
            // 7 is the length of "object ", so "object A: TB" gives A. The class name after the
            // colon is not checked.
            objectName = Trim(line.substr(7, colon == std::string::npos ? std::string::npos : colon - 7));
            started = true;
            continue;
        }
        if (line == "end") return values;
        // The first " = " divides the line, so a string value may contain the same characters.
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) throw EFormFileError("Invalid form line: " + line);
        const std::string name = line.substr(0, eq);
        std::string value = Trim(line.substr(eq + 3));
        // A string value starts with a quote or #, so a lone bracket can only open a list.
        if (value == "(") {
            std::vector<std::string> items;
            bool closed = false;
            while (!closed && std::getline(in, line)) {
                line = Trim(line);
                size_t pos = 0;
                items.push_back(ParseString(line, pos));
                // The bracket is looked for behind the parsed string, so a ")" inside the quotes
                // does not end the list.
                closed = Trim(line.substr(pos)) == ")";
            }
            if (!closed) throw EFormFileError("Unterminated list: " + name);
            values.lists[name] = std::move(items);
        } else {
            values.scalars[name] = value;
        }
    }
    throw EFormFileError(started ? "Not a form file: missing 'end'" : "Not a form file: empty");
}

}  // namespace

std::string WriteFormText(const std::string& objectName, const std::string& className, IStreamable& object) {
    std::ostringstream out;
    out << "object " << objectName << ": " << className << "\n";
    TFormWriter writer(out);
    object.DefineProperties(writer);
    out << "end\n";
    return out.str();
}

std::string ReadFormText(const std::string& text, IStreamable& object) {
    return ReadFormText(text, object, nullptr);
}

std::string ReadFormText(const std::string& text, IStreamable& object, const TReadingHook& hook) {
    std::string name;
    // Parsed before the hook is called, so broken text raises without the reading state being
    // entered.
    const TFormValues values = ParseForm(text, name);
    TFormReader reader(values);
    if (hook) hook(true);
    try {
        object.DefineProperties(reader);
    } catch (...) {
        // Ends the reading state on failure as well, so the hook's two calls stay paired.
        if (hook) hook(false);
        throw;
    }
    if (hook) hook(false);
    return name;
}

}  // namespace arckit
