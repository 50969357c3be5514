// Where the user has been in one archive, as a file manager keeps it: back and forward through the
// view paths shown, and the parent of a folder's view path.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace arckit::apps {

// "Root/a/b/" -> "Root/a/"; none for a top-level node ("Root/", "data.lzh/") or an empty path.
std::optional<std::string> ParentViewPath(const std::string& path);

class TViewHistory {
public:
    // A path shown: becomes the current one; what lay ahead of the old current path is dropped.
    // Showing the current path again, or an empty path, changes nothing.
    void Visit(const std::string& path);
    // The path before or after the current one, which becomes current; none at either end.
    std::optional<std::string> Back();
    std::optional<std::string> Forward();
    bool CanGoBack() const { return current_ > 0; }
    bool CanGoForward() const { return current_ + 1 < paths_.size(); }
    void Clear();

private:
    std::vector<std::string> paths_;
    size_t current_ = 0;
};

}  // namespace arckit::apps
