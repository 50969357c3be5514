// What each format's DLL takes on its command line for what arctool asks through its own options:
// the one place that knows which formats take a password, how links are followed when adding, and
// how names are taken as written.
#pragma once

#include <arckit/core/ArchiverTypes.h>

#include <string>

namespace arckit::arctool {

struct FormatSwitches {
    // Whether the format's DLL takes a password (the ZIP DLLs and 7-zip32). The driver puts it on
    // the DLL's line from the options, and the line the archive file keeps shows it masked.
    bool takesPassword = false;
    // The switch that stores what symlinks point to, null for a format we cannot write.
    const char* followLinks = nullptr;
    // The switch that takes member names as written, * and ? in them too (--exact).
    const char* literalNames = "--literal-names";
    // The switch that writes solid blocks as the format's own tool does by default, null for a
    // format without them. The driver's line says -ms=off before the user's switches; this goes
    // first among those, so that a -ms the user gives still wins (--no-solid leaves it out).
    const char* solid = nullptr;
};

FormatSwitches SwitchesFor(TArchiverType type);

// Raises UsageError for a type whose DLL takes no password.
void RequirePasswordTaken(TArchiverType type);
// Raises UsageError for a type whose DLL takes no password, or for a password the DLL's line
// cannot carry (empty, or holding a double quote or a line break).
void CheckPassword(TArchiverType type, const std::string& password);

}  // namespace arckit::arctool
