// A member name as a terminal or a label may show it. Names come from archives: an ESC, CR or LF in
// one would drive the user's terminal, and bytes that are no UTF-8 would be replaced by U+FFFD (two
// names then look alike). Shown as bsdtar and `ls -b` show them: control characters as \t, \n, \r
// or three octal digits (\033), bytes outside well-formed UTF-8 as \xHH, and "\" itself as "\\", so
// that every two different names stay different.
#pragma once

#include <string>
#include <string_view>

std::string PrintableName(std::string_view name);
