// A member name as a terminal or a label may show it. Names come from archives: an ESC, CR or LF in
// one would drive the user's terminal, and bytes that are no UTF-8 would be replaced by U+FFFD (two
// names then look alike). Shown as bsdtar and `ls -b` show them: control characters as \t, \n, \r
// or three octal digits (\033), bytes outside well-formed UTF-8 as \xHH, and "\" itself as "\\", so
// that every two different names stay different.
#pragma once

#include <string>
#include <string_view>

namespace arckit {

std::string PrintableName(std::string_view name);

// A message (a DLL's account, an error's text) as a terminal may show it: control characters and
// stray bytes as PrintableName shows them, "\" as it is. Our DLLs' accounts name members already
// shown so; escaping their "\" again would double it.
std::string PrintableText(std::string_view text);

}  // namespace arckit
