// DOS-style wildcards on stored member names: "*" any run of characters (folder delimiters
// included), "?" exactly one character (a whole UTF-8 sequence), everything else literally and
// case-sensitively. "*.*" and "*" match every name, also one without a dot.
#pragma once

#include <string_view>

namespace arc {

[[nodiscard]] bool HasWildcard(std::string_view pattern);
[[nodiscard]] bool MatchWildcard(std::string_view pattern, std::string_view name);

// The part after the last "/" (a folder's own name when the name ends in "/" is the part before it).
[[nodiscard]] std::string_view FileNamePart(std::string_view path);

}  // namespace arc
