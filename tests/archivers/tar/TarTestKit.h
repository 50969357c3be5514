// What the TAR32.DLL tests share: the DLL bound as the library binds it, its command lines,
// listing through handles, and a builder of tar streams (through libarchive's writer) for the
// links, devices and modes that no honest archive holds.
#pragma once

#include <arckit/core/ArchiverDll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Corpus.h"
#include "OurDll.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

namespace tartest {

arckit::TArchiverDll& Dll();

using testsupport::TRun;
TRun RunLine(const std::string& line);

// The stored names of every member, through OpenArchive/FindFirst/FindNext; the last result of
// FindFirst/FindNext in end (-1 at a clean end, 0 when the archive did not open).
std::vector<std::string> ListNames(const std::string& archive, int* end = nullptr);

// "x -f <archive> -o <folder>/" and whatever switches are given, run.
TRun Extract(const std::string& archive, const std::string& folder, const std::string& switches = "");

using testsupport::CorpusDir;
using testsupport::CorpusFile;
using testsupport::OnPath;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

struct TEntry {
    std::string name;
    std::string data;
    unsigned type = 0100000;  // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFIFO, AE_IFCHR ...
    unsigned mode = 0644;
    std::string symlink;   // target of a symlink
    std::string hardlink;  // target of a hard link
};

// A pax tar stream (gzip-compressed when asked) of the entries, as libarchive writes them; without
// end, the stream stops after the last member's data (no end blocks).
std::string TarBytes(const std::vector<TEntry>& entries, bool gzip = false, bool end = true);
// One ustar header of the given type and declared size (base-256 when octal cannot hold it),
// with a correct checksum: for sizes that no writer would put in front of real data.
std::string UstarHeader(const std::string& name, uint64_t size, char type = '0');
// The bytes gzip-compressed.
std::string GzipBytes(const std::string& data);
TEntry File(const std::string& name, const std::string& data, unsigned mode = 0644);
TEntry Symlink(const std::string& name, const std::string& target);
TEntry Hardlink(const std::string& name, const std::string& target);

}  // namespace tartest
