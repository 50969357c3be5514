// One of our archiver DLLs from the build's archiver folder, bound as the library binds it, and the
// three things every DLL suite does with it: run a command line, list the names through handles.
#pragma once

#include <arckit/core/ArchiverDll.h>

#include <string>
#include <vector>

namespace testsupport {

// Loaded at the first call and kept for the process: unloading between tests would only test the
// loader, and LeakSanitizer cannot name what an unloaded DLL allocated.
arckit::TArchiverDll& BindOurDll(const char* description, const char* fileName, const char* prefix);

struct TRun {
    int code = 0;
    std::string text;  // the DLL's account in the output buffer
};
TRun RunDllLine(arckit::TArchiverDll& dll, const std::string& line);

// The stored names of every member through OpenArchive/FindFirst/FindNext; the last result of
// FindFirst/FindNext in end (-1 at a clean end, 0 when the archive did not open).
std::vector<std::string> ListDllNames(arckit::TArchiverDll& dll, const std::string& archive,
                                      int* end = nullptr);

}  // namespace testsupport
