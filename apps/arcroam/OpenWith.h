// "Open with…": the desktop's own application chooser. Through the OpenURI portal where a session bus
// offers it (it asks the user itself); else a list of the applications whose desktop entries take the
// file's type, the chosen one started by gio from its entry, or a command the user types. No shell
// ever sees the file name: it is one argument of the program started.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

namespace arckit::apps {

// path: the member's private copy; shownName: the member's name, which the chooser shows.
using TOpenWithProc = std::function<void(const std::string& path, const QString& shownName)>;
// Through chooser (tests launch nothing), or without one the desktop's.
void OpenWithChosenApplication(const TOpenWithProc& chooser, const std::string& path,
                               const QString& shownName);

// A typed command as the program to start and its arguments, the file last: split as the desktop
// entry rules split an Exec line (double quotes group, no shell); nothing for a command without a program.
struct TTypedCommand {
    QString program;
    QStringList arguments;
};
TTypedCommand TypedCommandFor(const QString& typed, const std::string& path);

}  // namespace arckit::apps
