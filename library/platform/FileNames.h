// File-name helpers of the run-time library, with the host delimiter.
#pragma once

#include <string>

namespace arckit {

// The absolute form of a name: relative names are completed with the current directory, "." and
// ".." are folded; symbolic links are not resolved.
std::string ExpandFileName(const std::string& fileName);
// The part after the last delimiter.
std::string ExtractFileName(const std::string& fileName);
// The part up to and including the last delimiter.
std::string ExtractFilePath(const std::string& fileName);
bool FileExists(const std::string& fileName);  // a file that is not a directory
bool DirectoryExists(const std::string& name);
// The temporary folder with a delimiter at its end: TMPDIR or /tmp.
std::string GetTempPath();
// The program's directory, the current directory, then PATH; empty when not found.
std::string SearchPath(const std::string& fileName);

}  // namespace arckit
