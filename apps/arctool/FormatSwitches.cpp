/*
 * Maps an archive type to the switches its DLL takes. The password checks read the same table, so
 * whether a format takes a password is decided there, though the error message names the formats
 * in words.
 */
#include "FormatSwitches.h"

#include "CommandLine.h"

namespace arckit::arctool {

// The values fill FormatSwitches in field order, and a field left out keeps its default: ZIP gets
// "--literal-names" that way, while the default case sets it to null.
FormatSwitches SwitchesFor(TArchiverType type) {
    switch (type) {
        case TArchiverType::atZip:
            return {true, "--dereference"};
        case TArchiverType::at7z:
            return {true, "--dereference", "--literal-names", "-ms=on"};
        case TArchiverType::atTar:
        case TArchiverType::atTgz:
        case TArchiverType::atBZ2:
            return {false, "-h"};
        case TArchiverType::atLha:
        case TArchiverType::atArj:
        case TArchiverType::atCab:
            return {false, "--dereference"};
        case TArchiverType::atRar:
            return {false, nullptr};
        default:
            return {false, nullptr, nullptr};
    }
}

void RequirePasswordTaken(TArchiverType type) {
    if (!SwitchesFor(type).takesPassword)
        throw UsageError(
            "a password: only the ZIP and 7z DLLs take one (the LHA, tar and other DLLs take none)");
}

void CheckPassword(TArchiverType type, const std::string& password) {
    RequirePasswordTaken(type);
    if (password.empty() || password.find_first_of("\"\r\n") != std::string::npos)
        throw UsageError("a password that is empty or holds a double quote or a line break cannot be passed");
}

}  // namespace arckit::arctool
