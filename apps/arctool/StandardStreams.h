// "-" as the archive: standard input copied to a private file for the commands that read an
// archive (the DLLs need a file they can seek in), and standard output for add of a tar-family
// archive, written to a private file first and copied out when it is whole.
#pragma once

#include <iosfwd>
#include <string>

namespace arckit::arctool {

// Copies everything on the descriptor into the new file path (mode 0600). Raises runtime_error.
void CopyDescriptorToNewFile(int fd, const std::string& path);
// Copies the file to out in pieces. Raises runtime_error when it cannot be read.
void CopyFileToStream(const std::string& path, std::ostream& out);

}  // namespace arckit::arctool
