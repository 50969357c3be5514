#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/drivers/PasswordOnLine.h>

namespace arckit {

void ComposePasswordLine(std::string_view head, std::string_view tail, const TPasswordForm& form,
                         const std::string& password, std::string& cmdLine) {
    cmdLine.clear();
    if (password.empty()) {
        cmdLine.reserve(head.size() + tail.size());
        cmdLine.append(head).append(tail);
        return;
    }
    if (password.find_first_of("\"\r\n") != std::string::npos)
        throw EArchiver(ArchiverMessages::PasswordNotOnCommandLine);
    cmdLine.reserve(head.size() + form.before.size() + password.size() + form.after.size() + tail.size());
    cmdLine.append(head).append(form.before).append(password).append(form.after).append(tail);
}

}  // namespace arckit
