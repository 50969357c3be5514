// What each format's DLL takes on its command line for what arctool asks through its own options:
// the one place that knows which formats take a password, how links are followed when adding, and
// how names are taken as written.
#pragma once

#include <arckit/core/ArchiverTypes.h>

#include <string>

namespace arckit::arctool {

struct FormatSwitches {
    // The switch the password is attached to ("-P" for the ZIP DLLs, "-p" for 7-zip32), null for
    // a DLL that takes none.
    const char* password = nullptr;
    // The switch that stores what symlinks point to, null for a format we cannot write.
    const char* followLinks = nullptr;
    // The switch that takes member names as written, * and ? in them too (--exact).
    const char* literalNames = "--literal-names";
};

FormatSwitches SwitchesFor(TArchiverType type);

// The password switch of the type's DLL; raises UsageError for a DLL that takes none.
const char* RequirePasswordSwitch(TArchiverType type);
// The password as its switch on the DLL's command line, quoted as a whole so that spaces stay in
// it. Raises UsageError for a type without a password switch, or for a password the line cannot
// carry (empty, or holding a double quote or a line break).
std::string PasswordSwitch(TArchiverType type, const std::string& password);

}  // namespace arckit::arctool
