// What opening a member needs beyond the form: a temporary folder of the user's own, the check that
// keeps programs and launchers from an archive away from the desktop's opener, and the opener
// itself (replaceable per window, so that tests launch nothing).
#pragma once

#include <functional>
#include <string>

namespace arckit::apps {

// "<temporary folder>/arcroam-<uid>/", created with mode 0700 on first use. Raises Exception when
// the name is taken by something that is not a directory of ours with that mode (another user
// could have planted it).
std::string PrivateTempFolder();

// True for an executable (ELF, PE/MZ, AppImage), a script starting with "#!", a .desktop launcher,
// and anything the MIME database calls a program or script: opening such a file could run it.
bool IsProgramOrLauncher(const std::string& path);

// Removes every execute bit of a file we extracted (an archive can carry them).
void MakeNotExecutable(const std::string& path);

// Told whether an application took the file: at once, or later when the desktop's opener has
// finished (it may run as long as the application it started).
using TOpenResultProc = std::function<void(bool opened)>;
using TMemberOpenerProc = std::function<void(const std::string& path, const TOpenResultProc& done)>;
// Hands the file (or folder) to opener, or without one to the desktop's opener, xdg-open or else
// gio, and takes its failure (no application for the type, no opener at all) as "not opened".
void OpenWithAssociatedProgram(const TMemberOpenerProc& opener, const std::string& path,
                               const TOpenResultProc& done);

}  // namespace arckit::apps
