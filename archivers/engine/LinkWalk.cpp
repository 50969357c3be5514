#include "LinkWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>

#include "FileHandle.h"

namespace arc {

namespace {

// As many links as the kernel follows in one walk before it gives up with ELOOP.
constexpr int kMaxLinksFollowed = 40;
// No walk the kernel finishes is longer: 40 links of at most PATH_MAX bytes, each part at least
// two bytes with its "/". A hostile archive cannot make one judgement cost more than that.
constexpr size_t kMaxPartsWalked = (kMaxLinksFollowed + 1) * PATH_MAX / 2;

std::deque<std::string> SplitParts(std::string_view path) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string ReadLinkAt(int folder, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = readlinkat(folder, name.c_str(), target.data(), target.size());
        if (n < 0) return {};
        if (size_t(n) < target.size()) {
            target.resize(size_t(n));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The folders walked so far below the destination. A part that is no real folder on disk (missing,
// a file, or one of the links still to be made and already expanded) has no handle: what follows
// it is judged as text, as the kernel would either fail there or walk what we walked.
class TWalkedPath {
public:
    explicit TWalkedPath(int root) : root_(root) {}
    [[nodiscard]] bool AtTop() const { return levels_.empty(); }
    [[nodiscard]] int Folder() const { return levels_.empty() ? root_ : levels_.back().handle.Get(); }
    void Up() { levels_.pop_back(); }
    void Down(const std::string& name, bool realFolder) {
        TFileHandle handle;
        if (realFolder && Folder() >= 0)
            handle.Reset(openat(Folder(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        levels_.push_back({name, std::move(handle)});
    }
    [[nodiscard]] std::string With(const std::string& name) const {
        std::string path;
        for (const auto& level : levels_) path += level.name + '/';
        return path + name;
    }

private:
    struct TLevel {
        std::string name;
        TFileHandle handle;
    };
    int root_;
    std::vector<TLevel> levels_;
};

}  // namespace

TLinkWalk::TVerdict TLinkWalk::Judge(const std::vector<std::string>& linkFolders,
                                     std::string_view target) const {
    TVerdict verdict;
    TWalkedPath walked(root_);
    for (const auto& folder : linkFolders) walked.Down(folder, true);
    std::deque<std::string> parts = SplitParts(target);
    if (target.empty() || target.front() == '/') {
        verdict.reason = "the symlink points outside the destination";
        return verdict;
    }
    int followed = 0;
    size_t walkedParts = 0;
    auto follow = [&](const std::string& linkTarget) {
        if (++followed > kMaxLinksFollowed) {
            verdict.reason = "the symlink's target goes through a loop of links";
            return false;
        }
        if (linkTarget.empty() || linkTarget.front() == '/') {
            verdict.reason = "the symlink leads outside the destination through another link";
            return false;
        }
        std::deque<std::string> expanded = SplitParts(linkTarget);
        parts.insert(parts.begin(), expanded.begin(), expanded.end());
        return true;
    };
    while (!parts.empty()) {
        if (++walkedParts > kMaxPartsWalked) {
            verdict.reason = "the symlink's target is too long to follow";
            return verdict;
        }
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (walked.AtTop()) {
                verdict.reason = "the symlink points outside the destination";
                return verdict;
            }
            walked.Up();
            continue;
        }
        const std::string path = walked.With(part);
        if (const std::string* pending = pending_(path)) {
            verdict.linksPassed.push_back(path);
            if (!follow(*pending)) return verdict;
            continue;
        }
        struct stat st {};
        const int folder = walked.Folder();
        const bool exists = folder >= 0 && fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISLNK(st.st_mode)) {
            if (!follow(ReadLinkAt(folder, part))) return verdict;
            continue;
        }
        walked.Down(part, exists && S_ISDIR(st.st_mode));
    }
    verdict.inside = true;
    return verdict;
}

}  // namespace arc
