/*
 * Works out, before an extraction starts, which members would land on an existing file, and turns
 * the answers about them into a plan. PlanExtraction drives this: it maps each name to its path,
 * looks on disk, asks, and sorts the name into those to pass, skip or rename. Nothing is written
 * here, so a plan reflects the disk as it was when the questions were asked. TExtractionCounter
 * stands apart and belongs to the run itself: it takes the progress messages in order and is asked
 * for its total afterwards.
 */
#include "MemberExtraction.h"

#include <sys/stat.h>

#include <unordered_set>

namespace arckit::apps {

namespace {

// The parts of a stored name as the DLL writes them: empty and "." parts dropped; false for a name
// it refuses.
bool NormalParts(const std::string& name, std::string& out) {
    if (name.empty() || name.front() == '/') return false;
    out.clear();
    size_t start = 0;
    // After the last part slash equals the size, so start becomes size + 1 and the loop ends.
    // "a//./b" gives the parts "a", "", "." and "b", hence "a/b".
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        const std::string part = name.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        if (!out.empty()) out += '/';
        out += part;
    }
    // A name made of dropped parts alone, such as "./", leaves nothing to write and is refused.
    return !out.empty();
}

// lstat looks at a link itself, so a symbolic link counts as a file in the way even when its
// target is gone.
bool FileInTheWay(const std::string& path) {
    struct stat st {};
    // A folder standing there is not replaced by any answer (the DLL reports it): no question.
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

std::string RenamedTarget(const std::string& target, const std::string& newName) {
    // A NUL is refused because c_str() would end there: lstat would then test a shorter name than
    // the one returned.
    if (newName.empty() || newName == "." || newName == ".." || newName.find('/') != std::string::npos ||
        newName.find('\0') != std::string::npos)
        return {};
    const size_t slash = target.rfind('/');
    const std::string renamed =
        (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + newName;
    struct stat st {};
    return ::lstat(renamed.c_str(), &st) == 0 ? std::string() : renamed;
}

std::string ExtractionTarget(const std::string& destination, const std::string& memberName) {
    if (!memberName.empty() && memberName.back() == '/') return {};
    std::string relative;
    if (!NormalParts(memberName, relative)) return {};
    // An empty destination leaves the path relative, and one ending in a slash gets no second:
    // "out" and "out/" both turn "./a//b" into "out/a/b".
    if (destination.empty() || destination.back() == '/') return destination + relative;
    return destination + "/" + relative;
}

TExtractionPlan PlanExtraction(const std::string& destination, const std::vector<std::string>& chosen,
                               const std::vector<std::string>& members, const TConflictQuestion& ask) {
    TExtractionPlan plan;
    const std::vector<std::string>& candidates = chosen.empty() ? members : chosen;
    // Holds the renamed members as well as the skipped ones, since both must stay out of
    // plan.names.
    std::unordered_set<std::string> skipped;
    // Once this leaves kAsk, the answer comes from here and ask is not called again.
    enum { kAsk, kOverwriteAll, kSkipAll } rest = kAsk;
    for (const std::string& name : candidates) {
        const std::string target = ExtractionTarget(destination, name);
        // Folder entries and refused names raise no question, and are not entered in skipped
        // either.
        if (target.empty() || !FileInTheWay(target)) continue;
        std::string newName;
        TConflictAnswer answer = rest == kOverwriteAll ? TConflictAnswer::Overwrite
                                 : rest == kSkipAll    ? TConflictAnswer::Skip
                                                       : ask(name, target, newName);
        switch (answer) {
            case TConflictAnswer::Rename: {
                // A name that cannot be used leaves the file there alone, as a skip does.
                const std::string renamed = RenamedTarget(target, newName);
                // A name listed twice is recorded once, with its first answer.
                if (!skipped.insert(name).second) break;
                if (renamed.empty())
                    plan.skipped.push_back(name);
                else
                    plan.renamed.push_back({name, renamed});
                break;
            }
            case TConflictAnswer::Cancel:
                // names is still empty and extractAll false at this point, so a cancelled plan is
                // also Empty().
                plan.cancelled = true;
                return plan;
            case TConflictAnswer::OverwriteAll:
                rest = kOverwriteAll;
                [[fallthrough]];
            case TConflictAnswer::Overwrite:
                plan.overwrite = true;
                ++plan.overwritten;
                break;
            case TConflictAnswer::SkipAll:
                rest = kSkipAll;
                [[fallthrough]];
            case TConflictAnswer::Skip:
                if (skipped.insert(name).second) plan.skipped.push_back(name);
                break;
        }
    }
    if (skipped.empty()) {
        // With nothing left out, the caller's own selection goes through unchanged, folder names
        // included. One skipped file forces the list below: members "a", "b" and "d/" with "b"
        // skipped give just "a". If every file is skipped, names stays empty with extractAll
        // false, which Empty() reports.
        plan.names = chosen;
        plan.extractAll = chosen.empty();
        return plan;
    }
    // A folder's name would select its whole content, the skipped files too: only files are named.
    for (const std::string& name : candidates)
        if (!skipped.count(name) && !(name.empty() || name.back() == '/')) plan.names.push_back(name);
    return plan;
}

void TExtractionCounter::Progress(int32_t state, const char* sourceName, bool aborted) {
    if (stopped_) return;
    if (state == int32_t(ARCEXTRACT_INPROCESS) && sourceName) {
        // Repeated messages for one member change nothing. The sequence a, a, b leaves done_ at 1
        // and current_ at "b"; Done then gives 2 for a completed command and 1 otherwise.
        if (current_ != sourceName) {
            if (!current_.empty()) ++done_;
            current_ = sourceName;
        }
    }
    // Set last, so that a stop answered on a member's first message still counts the member before
    // it.
    stopped_ = aborted;
}

size_t TExtractionCounter::Done(bool commandCompleted) const {
    return done_ + (commandCompleted && !stopped_ && !current_.empty() ? 1 : 0);
}

}  // namespace arckit::apps
