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

enum class TPathVerdict { Safe, Empty, Absolute, ParentReference, ForbiddenByte };

struct TPathCheck {
    TPathVerdict verdict = TPathVerdict::Empty;
    TMemberPath path;
    [[nodiscard]] bool Safe() const { return verdict == TPathVerdict::Safe; }
    [[nodiscard]] const char* Reason() const;
};

// Whether the bytes would not reach the file system as they are: a NUL ends the name there, so
// "..\0/" would be judged as one part and then walked as "..".
[[nodiscard]] bool HoldsForbiddenByte(std::string_view name);

// Splits a stored name ("/" between folders) into parts that stay inside the destination: empty
// and "." parts are dropped; an absolute name, any ".." part or a forbidden byte refuses the whole name (also
// when folders are dropped, so that a hostile name never turns into a harmless-looking one). isFolder: the
// member is a folder, so its last part is a folder too.
[[nodiscard]] TPathCheck CheckMemberPath(std::string_view storedName, bool isFolder);

}  // namespace arc
