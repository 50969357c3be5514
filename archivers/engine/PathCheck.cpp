/*
 * Decides whether a member's stored name may become a path under the destination, and splits it
 * into folders and a leaf. CheckMemberPath returns at the first ground for refusal and fills the
 * path only with the verdict Safe; Joined puts the pieces together again with single slashes.
 */
#include "PathCheck.h"

namespace arc {

std::string TMemberPath::Joined() const {
    std::string joined;
    for (const auto& folder : folders) {
        joined += folder;
        joined += '/';
    }
    joined += leaf;
    return joined;
}

const char* TPathCheck::Reason() const {
    switch (verdict) {
        case TPathVerdict::Safe:
            return "safe";
        case TPathVerdict::Empty:
            return "refused: the member has no usable name";
        case TPathVerdict::Absolute:
            return "refused: absolute path";
        case TPathVerdict::ParentReference:
            return "refused: the path leaves the destination (\"..\")";
        case TPathVerdict::ForbiddenByte:
            return "refused: the name holds a NUL byte";
    }
    return "refused";
}

bool HoldsForbiddenByte(std::string_view name) { return name.find('\0') != std::string_view::npos; }

TPathCheck CheckMemberPath(std::string_view storedName, bool isFolder) {
    TPathCheck check;
    // Checked first because system calls end a path at the NUL and would see another name than the
    // one checked here.
    if (HoldsForbiddenByte(storedName)) {
        check.verdict = TPathVerdict::ForbiddenByte;
        return check;
    }
    if (!storedName.empty() && storedName.front() == '/') {
        check.verdict = TPathVerdict::Absolute;
        return check;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= storedName.size()) {
        size_t end = storedName.find('/', start);
        if (end == std::string_view::npos) end = storedName.size();
        const std::string_view part = storedName.substr(start, end - start);
        // Whole parts are compared, so "..a" passes, while "a/../b" is refused although it would
        // stay inside.
        if (part == "..") {
            check.verdict = TPathVerdict::ParentReference;
            return check;
        }
        // Empty and "." parts are dropped: "a/.//b" gives "a" and "b".
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = end + 1;
    }
    if (parts.empty()) return check;  // Empty
    // A folder has no leaf: "a/b/" becomes the folders "a" and "b", and Joined gives "a/b/".
    if (!isFolder) {
        check.path.leaf = std::move(parts.back());
        parts.pop_back();
    }
    check.path.folders = std::move(parts);
    check.verdict = TPathVerdict::Safe;
    return check;
}

}  // namespace arc
