// Members handed to the desktop (dragged out, opened with a chosen application): extracted with
// their folders into a fresh folder of the user's own, and found there again by a path that cannot
// leave that folder.
#pragma once

#include <string>
#include <vector>

#include "Unit1Forward.h"

namespace arckit {
struct TArcListRow;
}  // namespace arckit

namespace arckit::apps {

struct TStagedMembers {
    std::string folder;  // empty when nothing was extracted
    int result = -1;     // the DLL's
};

// Extracts the members of the open archive into a new folder below PrivateTempFolder(), with the
// progress dialog and, for encrypted members, the password prompt. Execute bits are removed.
TStagedMembers StageMembers(Unit1::TForm1& form, const std::vector<std::string>& memberNames);

// Where a row of the list was extracted to in folder: empty when it is not there, is a link, or
// would lie outside folder.
std::string StagedPathOf(const Unit1::TForm1& form, const TArcListRow& row, const std::string& folder);

}  // namespace arckit::apps
