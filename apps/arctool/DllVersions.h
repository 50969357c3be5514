// What `arctool --version` prints: the program's version and each archiver DLL found.
#pragma once

#include <iosfwd>

void PrintVersions(std::ostream& out);
