// Extracting members into a folder that may hold some of them already. Our DLLs never ask, so the
// program finds the files in the way before it starts, asks about each, and passes what was chosen.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>

#include <functional>
#include <string>
#include <vector>

namespace arckit::apps {

// The file a member becomes below the destination when the stored folders are kept; empty for a
// folder entry and for a name that the DLL refuses anyway (absolute, or with a ".." part).
std::string ExtractionTarget(const std::string& destination, const std::string& memberName);

enum class TConflictAnswer { Overwrite, Skip, OverwriteAll, SkipAll, Cancel, Rename };
// With Rename, newName is the file name (no folder) the incoming file takes beside the one there.
using TConflictQuestion = std::function<TConflictAnswer(const std::string& memberName,
                                                        const std::string& target, std::string& newName)>;

// The file a renamed member becomes: the target's folder and the new name; empty for a name that is
// no plain file name (empty, ".", "..", holding a slash) or a file that exists too.
std::string RenamedTarget(const std::string& target, const std::string& newName);

struct TRenamedMember {
    std::string memberName;
    std::string target;  // the new file
};

struct TExtractionPlan {
    bool cancelled = false;
    // The names to pass; empty with extractAll for "every member".
    std::vector<std::string> names;
    bool extractAll = false;
    bool overwrite = false;               // some existing file is to be replaced: pass "overwrite always"
    std::vector<std::string> skipped;     // members left out because their file exists
    std::vector<TRenamedMember> renamed;  // left out too, to be written under a new name
    size_t overwritten = 0;               // existing files to be replaced
    bool Empty() const { return !extractAll && names.empty(); }
};

// chosen: the member names to extract, or empty for the whole archive (members then lists every
// stored name). Asks about each existing target in member order until an answer covers the rest.
TExtractionPlan PlanExtraction(const std::string& destination, const std::vector<std::string>& chosen,
                               const std::vector<std::string>& members, const TConflictQuestion& ask);

// Counts the members a command got through from its progress messages: a member counts once the
// next one starts, or the command ends without an abort.
class TExtractionCounter {
public:
    // One "wm_arcextract" message; aborted tells whether it was answered with a stop.
    void Progress(int32_t state, const char* sourceName, bool aborted);
    // The members done; the one under way when the command stopped does not count, as the DLL
    // removes what it had half written.
    size_t Done(bool commandCompleted) const;

private:
    std::string current_;
    size_t done_ = 0;
    bool stopped_ = false;
};

}  // namespace arckit::apps
