// Renaming a member of an archive whose driver can add and delete: our DLLs have no rename
// command, so the member is extracted into a private folder, added back under the new name and
// then deleted under the old one. Adding first means a failure leaves the old member in place.
#pragma once

#include <QString>
#include <optional>
#include <string>

namespace arckit::apps {

// The stored name a member gets when its last part becomes newName ("a/b.txt" + "c.txt" gives
// "a/c.txt"); nothing when newName is empty, ".", "..", or holds a folder separator.
std::optional<std::string> RenamedStoredName(const std::string& stored, const QString& newName);

}  // namespace arckit::apps
