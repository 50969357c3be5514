// What `arctool --version` prints: the program's version; with withDlls (--version --verbose) each
// archiver DLL found too, which loads them all.
#pragma once

#include <iosfwd>

namespace arckit::arctool {

void PrintVersions(std::ostream& out, bool withDlls);

}  // namespace arckit::arctool
