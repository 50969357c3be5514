// Opening an archive into the linked tree and list views as both programs do it. The views keep
// quiet about what went wrong; the programs tell the user, and a failed open leaves the views
// empty rather than half the previous archive.
#pragma once

#include <arckit/controls/ArcCtrls.h>

#include <functional>
#include <string>

#include "UserDialogs.h"

namespace arckit::apps {

// Raises Exception with a message for a name that is missing or names a folder: neither is an
// archive whose type is worth guessing.
void CheckArchiveFileName(const std::string& fileName);

class TArchiveLoader;

struct TOpenOutcome {
    std::string fileName;
    bool opened = false;     // the DLL gave a handle for the file
    bool cancelled = false;  // the load was cancelled, or a later open came first
    int enumResult = 0;      // what ended the listing (see TCustomArcListView::LastEnumResult)
    size_t members = 0;      // members shown
};

// Checks the name, loads the archive into the views and runs afterLoad (e.g. to select a path).
// When anything raises, the views are emptied and the error passes on; when the DLL cannot open
// the file, they are emptied too (ReportOpenOutcome says why).
TOpenOutcome LoadIntoViews(TCustomArcTreeView& tree, TCustomArcListView& list, const std::string& fileName,
                           const std::function<void()>& afterLoad = {});
// The same with the records read by the loader on its worker while the window goes on: the views
// are emptied at once, and a cancelled load leaves them as they are then (empty, or showing a later
// open) and runs nothing more.
TOpenOutcome LoadIntoViews(TArchiveLoader& loader, TCustomArcTreeView& tree, TCustomArcListView& list,
                           const std::string& fileName, const std::function<void()>& afterLoad = {});

// Tells the user about a file that the DLL cannot open (an error) or a listing that the DLL ended on
// damage (a warning naming how many members are shown), and says so when a clean listing found no
// member at all, in the window's dialogs. Says nothing after a clean listing of members.
void ReportOpenOutcome(const TUserDialogs& dialogs, const TOpenOutcome& outcome);

// True for a FindFirst/FindNext result that is an error code rather than the end of the list.
bool IsEnumerationError(int result);

}  // namespace arckit::apps
