/*
 * Turns the current errno into an EOSError.
 */
#include <arckit/platform/Exceptions.h>

#include <cerrno>
#include <cstring>

namespace arckit {

void RaiseLastOSError(const std::string& what) {
    // Saved first, since building the message can overwrite errno.
    const int code = errno;
    throw EOSError(what + ": " + std::strerror(code), code);
}

}  // namespace arckit
