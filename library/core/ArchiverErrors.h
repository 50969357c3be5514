// The library's exceptions. Every condition of the library itself raises one of these with its
// fixed text; results of the archiver DLLs never become exceptions.
#pragma once

#include <arckit/platform/Exceptions.h>

#include <string>

namespace arckit {

class EArchiver : public Exception {
public:
    using Exception::Exception;
};

// An archiver DLL cannot be loaded.
class ENoArchiverDLL : public EArchiver {
public:
    ENoArchiverDLL(const std::string& description, const std::string& dllFileName);
    // For bindings over several DLLs, whose texts name the ones that would serve.
    explicit ENoArchiverDLL(std::string message) : EArchiver(std::move(message)) {}
};

// A required entry is missing from a loaded DLL.
class EEntryNotFound : public EArchiver {
public:
    EEntryNotFound(const std::string& modulePath, const std::string& entryName);
    // For bindings with a message of their own.
    explicit EEntryNotFound(std::string message) : EArchiver(std::move(message)) {}
};

// A file needed to build a self-extracting archive is missing.
class ESfxNoRequiredFile : public EArchiver {
public:
    ESfxNoRequiredFile(std::string archiveKind, std::string sfxKind, std::string requiredFile);
    std::string ArchiveKind;
    std::string SfxKind;
    std::string RequiredFile;
};

}  // namespace arckit
