// What a file manager's menu asks of Arcroam for the files selected there ("Extract here",
// "Extract to…", "Compress…"): the names come as separate arguments, never through a shell. An
// archive is extracted into its own new folder unless everything in it lies below one top-level
// entry, so "Extract here" never scatters files beside the archive.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "Unit1Forward.h"

namespace arckit::apps {

// The arguments that name an action, as the desktop entries and the service menus pass them.
inline constexpr char kExtractHereArgument[] = "--extract-here";
inline constexpr char kExtractToArgument[] = "--extract-to";
inline constexpr char kCompressArgument[] = "--compress";

bool IsFileManagerAction(const QStringList& arguments);

// The stored names' first parts, each once.
std::vector<std::string> TopLevelEntries(const std::vector<std::string>& memberNames);

// Where an archive is extracted into below folder: folder itself when the archive holds one
// top-level entry, else a new folder named after the archive ("a.tar.gz" gives "a", then "a (2)"...).
std::string ExtractionFolderFor(const std::string& archive, const std::string& folder,
                                const std::vector<std::string>& memberNames);

// Runs the action named by arguments[1] on the files after it, through the form's own dialogs,
// password prompt and error reports; answers the exit status (0 when every archive went well).
int RunFileManagerAction(Unit1::TForm1& form, const QStringList& arguments);

}  // namespace arckit::apps
