// Which members a command works on: the names and wildcards it was given (none: every member),
// less those matching an exclusion pattern. A name that names a folder selects everything in it.
#pragma once

#include <string>
#include <vector>

namespace arc {

class TSelection {
public:
    // literal: the names are members as written, none of them a wildcard.
    TSelection(const std::vector<std::string>& names, const std::vector<std::string>& exclusions,
               bool literal = false);
    [[nodiscard]] bool Selects(const std::string& storedName);
    [[nodiscard]] bool Excludes(const std::string& storedName) const;
    // The names that selected nothing so far.
    [[nodiscard]] std::vector<std::string> Unmatched() const;

private:
    struct TPattern {
        std::string text;
        bool wildcard;
        bool matched = false;
    };
    std::vector<TPattern> names_;
    std::vector<std::string> exclusions_;
};

// Whether a pattern (a plain name or a wildcard) selects the stored name.
[[nodiscard]] bool PatternSelects(const std::string& pattern, const std::string& storedName);
// Whether the name as written, or a folder of that name, selects the stored name.
[[nodiscard]] bool NameSelects(const std::string& name, const std::string& storedName);

}  // namespace arc
