#include <arckit/platform/Exceptions.h>

#include <cerrno>
#include <cstring>

void RaiseLastOSError(const std::string& what) {
    const int code = errno;
    throw EOSError(what + ": " + std::strerror(code), code);
}
