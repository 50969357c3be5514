// Where a symlink would lead once it is made, judged as the kernel walks a path: part by part
// against what really lies below the destination (folders, files and links already there) and the
// links that are still to be made. Judging the target as text is not enough: a link to "../../.."
// in a deep folder stays inside as text, and a second link walked through the first one does not.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace arc {

class TLinkWalk {
public:
    // The target of a link still to be made at a path relative to the destination ("a/b/l"), or null.
    using TPendingLookup = std::function<const std::string*(const std::string& path)>;

    struct TVerdict {
        bool inside = false;
        std::string reason;                    // why not, when not inside
        std::vector<std::string> linksPassed;  // the pending links the walk went through
    };

    // root: the destination folder, open; it is never walked above.
    TLinkWalk(int root, TPendingLookup pending) : root_(root), pending_(std::move(pending)) {}

    // Walks target from the folder linkFolders (below the destination, outermost first).
    [[nodiscard]] TVerdict Judge(const std::vector<std::string>& linkFolders, std::string_view target) const;

private:
    int root_;
    TPendingLookup pending_;
};

}  // namespace arc
