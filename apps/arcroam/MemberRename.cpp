/*
 * Builds the stored name of a renamed member, replacing the last part and keeping its folder.
 */
#include "MemberRename.h"

namespace arckit::apps {

std::optional<std::string> RenamedStoredName(const std::string& stored, const QString& newName) {
    const std::string name = newName.toStdString();
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    // The slash stays with the folder part; a name without one is replaced whole.
    const size_t slash = stored.rfind('/');
    return (slash == std::string::npos ? std::string() : stored.substr(0, slash + 1)) + name;
}

}  // namespace arckit::apps
