/*
 * Paths sit in one list with an index to the current one: Back and Forward only move the index,
 * while Visit cuts the list after it before appending.
 */
#include "ViewHistory.h"

namespace arckit::apps {

std::optional<std::string> ParentViewPath(const std::string& path) {
    if (path.size() < 2 || path.back() != '/') return std::nullopt;
    // The search starts before the closing slash: for "Root/a/" it runs back from 5, finds 4 and
    // leaves "Root/".
    const size_t cut = path.rfind('/', path.size() - 2);
    if (cut == std::string::npos) return std::nullopt;
    return path.substr(0, cut + 1);
}

void TViewHistory::Visit(const std::string& path) {
    if (path.empty()) return;
    if (!paths_.empty() && paths_[current_] == path) return;
    if (!paths_.empty()) paths_.resize(current_ + 1);
    paths_.push_back(path);
    current_ = paths_.size() - 1;
}

std::optional<std::string> TViewHistory::Back() {
    if (!CanGoBack()) return std::nullopt;
    // Without the check above, the unsigned index would wrap below 0.
    return paths_[--current_];
}

std::optional<std::string> TViewHistory::Forward() {
    if (!CanGoForward()) return std::nullopt;
    return paths_[++current_];
}

void TViewHistory::Clear() {
    paths_.clear();
    current_ = 0;
}

}  // namespace arckit::apps
