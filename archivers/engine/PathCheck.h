// The one place that decides whether a stored member name may be written below a destination
// folder. Every extraction of every DLL goes through it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace arc {

struct TMemberPath {
    std::vector<std::string> folders;          // folders below the destination, outermost first
    std::string leaf;                          // the last part; empty for a member that names a folder only
    [[nodiscard]] std::string Joined() const;  // "a/b/leaf", relative to the destination
};

enum class TPathVerdict { Safe, Empty, Absolute, ParentReference };

struct TPathCheck {
    TPathVerdict verdict = TPathVerdict::Empty;
    TMemberPath path;
    [[nodiscard]] bool Safe() const { return verdict == TPathVerdict::Safe; }
    [[nodiscard]] const char* Reason() const;
};

// Splits a stored name ("/" between folders) into parts that stay inside the destination: empty
// and "." parts are dropped; an absolute name or any ".." part refuses the whole name (also when
// folders are dropped, so that a hostile name never turns into a harmless-looking one).
// isFolder: the member is a folder, so its last part is a folder too.
[[nodiscard]] TPathCheck CheckMemberPath(std::string_view storedName, bool isFolder);

}  // namespace arc
