// Loading archiver DLLs by bare file name at run time (LoadLibrary over dlopen).
//
// A name without "/" is searched, with its case ignored, in this order:
//   1. the program's own directory;
//   2. the directories set with SetLibrarySearchDirs (a program or test may set them);
//   3. the installed archiver directory: <program dir>/../lib/arckit/archivers, then arckit/archivers
//      beside this library's own file (libarcplatform.so, wherever its prefix is now), then the one
//      of the installation prefix the library was built for.
// A name with "/" is loaded as given. A file that is not found or does not load gives handle 0.
#pragma once

#include <arckit/platform/WinTypes.h>

#include <string>
#include <vector>

namespace arckit {

HMODULE LoadLibrary(const std::string& fileName);
BOOL FreeLibrary(HMODULE module);
void* GetProcAddress(HMODULE module, const std::string& entryName);
// How many entry lookups (GetProcAddress calls) this thread has made: lets a binding show that it
// keeps what it found instead of asking the dynamic linker on every call.
unsigned long EntryLookupsOnThisThread();
// The full path of a loaded module, or of the program for a null module; returns the length copied
// (cut to size - 1 and NUL-terminated), 0 on failure.
DWORD GetModuleFileName(HMODULE module, char* buffer, DWORD size);
std::string GetModuleFileName(HMODULE module);

// The list is shared by all threads; LibrarySearchDirs answers a copy of it.
void SetLibrarySearchDirs(std::vector<std::string> dirs);
std::vector<std::string> LibrarySearchDirs();

std::string ProgramDirectory();
std::vector<std::string> InstalledArchiverDirs();
// Where LoadLibrary would find the name, or empty.
std::string FindLibraryFile(const std::string& fileName);
// Why the last failing LoadLibrary of this thread failed: the dlerror() text, or the name with
// ": not found".
std::string LastLoadError();

}  // namespace arckit
