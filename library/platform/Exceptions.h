// The exception base of the class library and the handful of its exceptions that the units raise.
#pragma once

#include <exception>
#include <string>

namespace arckit {

// Base of every exception the library raises; carries the message text the user sees.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

// A precondition check failed (the class library's assertion failure).
class EAssertionFailed : public Exception {
public:
    using Exception::Exception;
};

// An operating-system call failed; carries errno.
class EOSError : public Exception {
public:
    EOSError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
    int ErrorCode;
};

// A value could not be converted (variant to string, one class assigned to another).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// File-stream failures.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

// Raises EOSError for the current errno, naming what failed.
[[noreturn]] void RaiseLastOSError(const std::string& what);

class EStringListError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace arckit
