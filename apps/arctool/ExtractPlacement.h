// Extraction goes into a private folder beside the destination first; the members are then moved
// into place one by one, so that what happens to a file already there is arctool's choice, the
// same for every format, and not each DLL's own.
#pragma once

#include <iosfwd>
#include <string>

namespace arckit::arctool {

enum class ExistingFiles {
    Replace,    // as tar and bsdtar do by default
    KeepOld,    // -k, -n: a file already there stays
    KeepNewer,  // --keep-newer-files: a file already there stays when it is newer than the member
};

struct PlacementResult {
    int failed = 0;  // members that could not be put in place (said on err)
    int kept = 0;    // existing files kept as asked
};

// Moves everything extracted into `from` (a folder on the destination's file system) into `to`,
// merging with the folders already there. A symlink or a file in the way of a folder is never
// followed or entered: it is replaced, or kept by the policy.
PlacementResult PlaceExtracted(const std::string& from, const std::string& to, ExistingFiles policy,
                               std::ostream& err);

// Moves the one extracted entry `from` to `to` (whose folder exists), as PlaceExtracted does.
void PlaceEntry(const std::string& from, const std::string& to, ExistingFiles policy, PlacementResult& result,
                std::ostream& err);

}  // namespace arckit::arctool
