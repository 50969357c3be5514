/*
 * Matches stored names against DOS-style patterns in one forward scan over the bytes, using
 * Utf8Length wherever a whole character has to be skipped.
 */
#include "Wildcard.h"

namespace arc {

namespace {

// The lead byte gives the expected length, but only continuation bytes really present are counted,
// so a cut-off sequence never carries the caller past the end. pos must be below s.size().
size_t Utf8Length(std::string_view s, size_t pos) {
    const auto b = static_cast<unsigned char>(s[pos]);
    size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    size_t i = 1;
    while (i < length && pos + i < s.size() && (static_cast<unsigned char>(s[pos + i]) & 0xC0) == 0x80) ++i;
    return i;
}

}  // namespace

bool HasWildcard(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

bool MatchWildcard(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    // Greedy matching with one backtrack point: the last "*" seen. Linear in practice, never
    // exponential, whatever the pattern.
    size_t p = 0, n = 0;
    size_t starPattern = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += Utf8Length(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starPattern != std::string_view::npos) {
            // The last star takes one more character and matching resumes behind it: for "*b" and
            // "abb" it grows from nothing to "a", then to "ab", where the final b fits.
            p = starPattern + 1;
            starName += Utf8Length(name, starName);
            n = starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string_view FileNamePart(std::string_view path) {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace arc
