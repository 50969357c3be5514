/*
 * Decides which stored member names a command works on, from plain names, wildcards and
 * exclusions. Selects asks Excludes first and then tries the names, marking those that hit;
 * Unmatched reads these marks, so its answer counts only once the members have gone through
 * Selects.
 */
#include "Selection.h"

#include "Wildcard.h"

namespace arc {

namespace {

std::string WithoutTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

// The character after the prefix must be a slash: "doc" selects "doc/a.txt" but not "docs".
bool NameSelects(const std::string& written, const std::string& storedName) {
    const std::string name = WithoutTrailingSlash(storedName);
    const std::string p = WithoutTrailingSlash(written);
    if (name == p) return true;
    // A folder's name selects its content.
    return name.size() > p.size() && name.compare(0, p.size(), p) == 0 && name[p.size()] == '/';
}

bool PatternSelects(const std::string& pattern, const std::string& storedName) {
    const std::string p = WithoutTrailingSlash(pattern);
    if (HasWildcard(p))
        return MatchWildcard(p, WithoutTrailingSlash(storedName)) || MatchWildcard(p, storedName);
    return NameSelects(pattern, storedName);
}

TSelection::TSelection(const std::vector<std::string>& names, const std::vector<std::string>& exclusions,
                       bool literal)
    : exclusions_(exclusions) {
    for (const auto& name : names) names_.push_back({name, !literal && HasWildcard(name)});
}

bool TSelection::Selects(const std::string& storedName) {
    // An excluded member sets no mark, so a name whose members are all excluded is still reported
    // by Unmatched.
    if (Excludes(storedName)) return false;
    if (names_.empty()) return true;
    bool selected = false;
    // There is no early exit, because each name that hits needs its mark even when an earlier one
    // has already selected the member.
    for (auto& pattern : names_) {
        if (pattern.wildcard ? PatternSelects(pattern.text, storedName)
                             : NameSelects(pattern.text, storedName)) {
            pattern.matched = true;
            selected = true;
        }
    }
    return selected;
}

bool TSelection::Excludes(const std::string& storedName) const {
    if (exclusions_.empty()) return false;
    const std::string name = WithoutTrailingSlash(storedName);
    for (const auto& pattern : exclusions_) {
        // An exclusion without a folder part applies to the file name in any folder, as users
        // write "-jx*.bak" to leave out every backup file.
        const bool wholePath = pattern.find('/') != std::string::npos;
        // "tmp/" holds a slash and is compared with the whole path, while "tmp" also leaves out
        // "a/tmp".
        const std::string_view subject = wholePath ? std::string_view(name) : FileNamePart(name);
        if (MatchWildcard(WithoutTrailingSlash(pattern), subject) || PatternSelects(pattern, storedName))
            return true;
    }
    return false;
}

std::vector<std::string> TSelection::Unmatched() const {
    std::vector<std::string> unmatched;
    for (const auto& pattern : names_)
        if (!pattern.matched) unmatched.push_back(pattern.text);
    return unmatched;
}

}  // namespace arc
