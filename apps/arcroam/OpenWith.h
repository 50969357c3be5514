// "Open with…": the desktop's own application chooser. Through the OpenURI portal where a session bus
// offers it (it asks the user itself); else a list of the applications whose desktop entries take the
// file's type, the chosen one started by gio from its entry. No shell ever sees the file name.
#pragma once

#include <functional>
#include <string>

namespace arckit::apps {

using TOpenWithProc = std::function<void(const std::string& path)>;
// Replaces the chooser (tests launch nothing); an empty one restores the desktop's.
void SetOpenWithChooser(TOpenWithProc chooser);
void OpenWithChosenApplication(const std::string& path);

}  // namespace arckit::apps
