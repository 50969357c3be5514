// What `arctool --help-options` prints: each option of the option set (-o NAME=VALUE) that a driver
// turns into a switch of its DLL, with what it does in each format.
#pragma once

#include <iosfwd>

namespace arckit::arctool {

void PrintOptionHelp(std::ostream& out);

}  // namespace arckit::arctool
