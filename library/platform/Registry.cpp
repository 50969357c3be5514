/*
 * Answers registry lookups from a text file and a small set of built-in defaults. OpenKey reads
 * and parses the settings file, builds the defaults, and copies the values of the first matching
 * key into the object; later reads use that copy alone. Key paths and value names are lower-cased
 * both when stored and when looked up, so all comparisons are exact map lookups. A missing file or
 * key gives an empty result, and the one exception raised here is for reading a non-string value
 * as a string.
 */
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <arckit/platform/Registry.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

namespace arckit {

namespace {

// The class library's text for a value of the wrong type. %0: the value's name.
constexpr char kInvalidDataType[] = "Invalid data type for '%0:s'";

using TRegTree = std::map<std::string, TRegKeyValues>;  // by "root\key\path", lower case

// Changes A to Z only, so the bytes of multi-byte UTF-8 characters stay as they are and the locale
// plays no part.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// CR counts as blank because getline leaves it at the end of each line of a CR LF file.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view TrimBackslashes(std::string_view s) {
    while (!s.empty() && s.front() == '\\') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
    return s;
}

// Long and short spellings become one name, so [HKLM\Software] and [HKEY_LOCAL_MACHINE\Software]
// reach the same tree entry. An unknown root gives none, and its section is skipped.
std::optional<std::string> RootName(std::string_view root) {
    const std::string r = LowerAscii(std::string(root));
    if (r == "hkey_local_machine" || r == "hklm") return "hkey_local_machine";
    if (r == "hkey_current_user" || r == "hkcu") return "hkey_current_user";
    if (r == "hkey_classes_root" || r == "hkcr") return "hkey_classes_root";
    return std::nullopt;
}

// Must give the same spellings as the overload for text, since OpenKey builds its lookup path from
// this one.
std::optional<std::string> RootName(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return "hkey_local_machine";
    if (root == HKEY_CURRENT_USER) return "hkey_current_user";
    if (root == HKEY_CLASSES_ROOT) return "hkey_classes_root";
    return std::nullopt;
}

// "root\key\path" as the tree stores it, from a section header's text.
std::optional<std::string> KeyOfSection(std::string_view section) {
    section = TrimBackslashes(Trim(section));
    const size_t delim = section.find('\\');
    const auto root = RootName(section.substr(0, delim));
    if (!root) return std::nullopt;
    // A header with a root alone names the root key itself.
    if (delim == std::string_view::npos) return *root;
    const std::string_view path = TrimBackslashes(section.substr(delim + 1));
    return path.empty() ? *root : *root + "\\" + LowerAscii(std::string(path));
}

// A quoted string at the start of s, with \\ and \" read as one character; s moves past it.
std::optional<std::string> TakeQuoted(std::string_view& s) {
    if (s.empty() || s.front() != '"') return std::nullopt;
    std::string text;
    for (size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return text;
        }
        // A backslash is dropped only before another backslash or a quote: "a\\b" is read as a\b,
        // while the single backslash in "a\b" is kept.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
        text += s[i];
    }
    return std::nullopt;  // no closing quote
}

std::optional<DWORD> ParseDword(std::string_view hex) {
    // Eight hex digits fill 32 bits, so the sum below cannot overflow. "1F" gives 1 * 16 + 15 =
    // 31.
    if (hex.empty() || hex.size() > 8) return std::nullopt;
    DWORD n = 0;
    for (const char c : hex) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        n = n * 16 + DWORD(digit);
    }
    return n;
}

// The value of a line's data; none for a string without its closing quote.
std::optional<TRegValue> ParseValue(std::string_view data) {
    // The type starts as rdUnknown and stays so for unrecognised data or a malformed dword. Such a
    // value is still stored: it exists, but ReadString refuses it.
    TRegValue value;
    if (!data.empty() && data.front() == '"') {
        auto text = TakeQuoted(data);
        if (!text) return std::nullopt;
        value.type = TRegDataType::rdString;
        value.text = text->substr(0, text->find('\0'));  // a registry string ends at its first NUL
    } else if (LowerAscii(std::string(data.substr(0, 6))) == "dword:") {
        if (const auto n = ParseDword(Trim(data.substr(6)))) {
            value.type = TRegDataType::rdInteger;
            value.number = *n;
        }
    } else if (LowerAscii(std::string(data.substr(0, 3))) == "hex") {
        // Matches "hex:" as well as forms such as "hex(2):"; the bytes themselves are not kept.
        value.type = TRegDataType::rdBinary;
    }
    return value;
}

// One "name"=data or @=data line into the key's values; other lines change nothing.
void ReadValueLine(std::string_view line, TRegKeyValues& values) {
    std::string name;
    if (!line.empty() && line.front() == '@') {
        // name stays empty, which is the map key of the default value.
        line.remove_prefix(1);
    } else if (auto quoted = TakeQuoted(line)) {
        name = LowerAscii(std::move(*quoted));
    } else {
        // Continuation lines of long hex data start with neither a quote nor "@" and end here.
        return;
    }
    line = Trim(line);
    if (line.empty() || line.front() != '=') return;
    const std::string_view data = Trim(line.substr(1));
    // data still carries its quotes, so the string "-" in quotes is stored and does not delete
    // anything.
    if (data == "-") {  // a value the file deletes
        values.erase(name);
        return;
    }
    // A string without its closing quote leaves an earlier value of the same name in place.
    if (auto value = ParseValue(data)) values[name] = std::move(*value);
}

TRegTree ParseSettings(std::istream& in) {
    TRegTree tree;
    // Points into a std::map, whose elements do not move when further keys are added.
    TRegKeyValues* current = nullptr;  // null: outside any key, or in a key the file deletes
    std::string raw;
    for (bool first = true; std::getline(in, raw); first = false) {
        std::string_view line = raw;
        // A UTF-8 byte order mark would otherwise hide the "[" of a header on the first line.
        if (first && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        line = Trim(line);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            // Without a closing bracket the section text is empty, which names no root, so the
            // lines below it are skipped up to the next header.
            const std::string_view section = line.substr(1, close == std::string_view::npos ? 0 : close - 1);
            const bool deleted = !section.empty() && section.front() == '-';
            const auto key = deleted ? std::nullopt : KeyOfSection(section);
            // The key is created even if no values follow, so an empty section for the 7-Zip key
            // hides the default path. A section that appears twice adds to the same values.
            current = key ? &tree[*key] : nullptr;
            continue;
        }
        if (current) ReadValueLine(line, *current);
    }
    return tree;
}

TRegTree ReadSettingsFile() {
    const std::string path = RegistrySettingsFile();
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return ParseSettings(in);
}

TRegTree Defaults() {
    TRegTree tree;
    const std::string folder = DefaultSevenZipFolder();
    if (!folder.empty()) {
        TRegValue path;
        path.type = TRegDataType::rdString;
        path.text = folder;
        // Must be spelled in lower case with the long root name, as parsed keys are, or OpenKey
        // would not find it.
        tree["hkey_local_machine\\software\\7-zip"]["path"] = path;
    }
    return tree;
}

// Whether the tree holds a key below key.
bool HasSubkey(const TRegTree& tree, const std::string& key) {
    // Keys that share a prefix are neighbours in the map, so testing the first candidate is
    // enough. The added backslash keeps "software\7-zip2" from counting as a subkey of
    // "software\7-zip".
    const auto it = tree.lower_bound(key + "\\");
    return it != tree.end() && it->first.starts_with(key + "\\");
}

}  // namespace

bool TRegistry::OpenKey(const std::string& key, bool) {
    // The previous key is closed first, so a failed open does not leave its values readable.
    CloseKey();
    const auto root = RootName(RootKey);
    if (!root) return false;
    const std::string_view path = TrimBackslashes(key);
    const std::string full = path.empty() ? *root : *root + "\\" + LowerAscii(std::string(path));
    // The file is read again at each open; a change to it is seen at the next OpenKey, not by a
    // key already open.
    const TRegTree file = ReadSettingsFile(), defaults = Defaults();
    // The order matters: the file's key wins, and the two sets of values are not merged.
    for (const TRegTree* tree : {&file, &defaults}) {
        const auto it = tree->find(full);
        if (it == tree->end()) continue;
        values_ = it->second;
        open_ = true;
        return true;
    }
    // Opening "Software" succeeds when only Software\7-Zip is stored; the key is then open with no
    // values.
    open_ = HasSubkey(file, full) || HasSubkey(defaults, full);  // a key with subkeys only
    return open_;
}

void TRegistry::CloseKey() {
    open_ = false;
    values_.clear();
}

// The pointer refers into values_ and must not be used after CloseKey or another OpenKey.
const TRegValue* TRegistry::Find(const std::string& name) const {
    if (!open_) return nullptr;
    const auto it = values_.find(LowerAscii(name));
    return it == values_.end() ? nullptr : &it->second;
}

bool TRegistry::ValueExists(const std::string& name) const { return Find(name) != nullptr; }

TRegDataType TRegistry::GetDataType(const std::string& name) const {
    const TRegValue* value = Find(name);
    return value ? value->type : TRegDataType::rdUnknown;
}

std::string TRegistry::ReadString(const std::string& name) const {
    const TRegValue* value = Find(name);
    if (!value) return {};
    // A missing value gave an empty string above; only one that exists with another type raises.
    if (value->type != TRegDataType::rdString) throw ERegistryException(Format(kInvalidDataType, {name}));
    return value->text;
}

std::string RegistrySettingsFile() {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/arckit/registry.reg";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/arckit/registry.reg";
    return {};
}

std::string DefaultSevenZipFolder() {
    // Where Debian's 7-Zip packages put the console module: 7zip in later releases, p7zip-full in 12.
    for (const char* folder : {"/usr/lib/7zip", "/usr/lib/p7zip"})
        if (FileExists(std::string(folder) + "/7zCon.sfx")) return folder;
    return {};
}

}  // namespace arckit
