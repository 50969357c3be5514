#include "FormatSwitches.h"

#include "CommandLine.h"

namespace arckit::arctool {

FormatSwitches SwitchesFor(TArchiverType type) {
    switch (type) {
        case TArchiverType::atZip:
            return {"-P", "--dereference"};
        case TArchiverType::at7z:
            return {"-p", "--dereference"};
        case TArchiverType::atTar:
        case TArchiverType::atTgz:
        case TArchiverType::atBZ2:
            return {nullptr, "-h"};
        case TArchiverType::atLha:
        case TArchiverType::atArj:
        case TArchiverType::atCab:
            return {nullptr, "--dereference"};
        case TArchiverType::atRar:
            return {nullptr, nullptr};
        default:
            return {nullptr, nullptr, nullptr};
    }
}

const char* RequirePasswordSwitch(TArchiverType type) {
    const char* sw = SwitchesFor(type).password;
    if (!sw)
        throw UsageError(
            "a password: only the ZIP and 7z DLLs take one (the LHA, tar and other DLLs take none)");
    return sw;
}

std::string PasswordSwitch(TArchiverType type, const std::string& password) {
    const char* sw = RequirePasswordSwitch(type);
    if (password.empty() || password.find_first_of("\"\r\n") != std::string::npos)
        throw UsageError("a password that is empty or holds a double quote or a line break cannot be passed");
    std::string text;
    text.reserve(password.size() + 8);
    text += '"';
    text += sw;
    text += password;
    text += '"';
    return text;
}

}  // namespace arckit::arctool
