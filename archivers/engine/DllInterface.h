// The library's archiver DLL interface as our DLLs speak it: its records, entry table and Windows
// types (DWORD, HWND, INDIVIDUALINFO, ...) are the DLLs' own vocabulary, so they are seen
// unqualified inside the DLLs' namespace.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>

namespace arc {
using namespace arckit;
}  // namespace arc
