// The password of an operation on the line its DLL gets, for the drivers that take it from the
// options (ZIP, 7z, RAR) rather than from the free text the archive file keeps.
#pragma once

#include <string>
#include <string_view>

namespace arckit {

// How one dialect takes a password: the text before it and the text after it, " -P \"" and "\""
// for unzip's next-token form, " \"-p" and "\"" for a switch quoted as a whole.
struct TPasswordForm {
    std::string_view before;
    std::string_view after;
};

inline constexpr TPasswordForm kPasswordAsNextToken{" -P \"", "\""};
inline constexpr TPasswordForm kPasswordInQuotedSwitch{" \"-p", "\""};

// cmdLine = head, the password in its form, tail (head alone and tail when there is no password).
// The line is sized once and filled in place, so that no copy of the password is left in memory
// it gave back; the caller's line is wiped after the run. Raises EArchiver
// (PasswordNotOnCommandLine) for a password holding a double quote, CR or LF: the quote would end
// the token early and a line break the command.
void ComposePasswordLine(std::string_view head, std::string_view tail, const TPasswordForm& form,
                         const std::string& password, std::string& cmdLine);

}  // namespace arckit
