// What the "7-zip32.dll" tests share: the DLL bound as the library binds it, its command lines,
// listing through handles, archives made by 7zz, the outside readers that must accept what we
// write, and two builders of archives no tool would make: hostile members written through
// libarchive's 7z writer, and raw 7z files around a header of the test's own bytes.
#pragma once

#include <arckit/core/ArchiverDll.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Corpus.h"
#include "OurDll.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

namespace sevenziptest {

using testsupport::CorpusDir;
using testsupport::CorpusFile;
using testsupport::OnPath;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

arckit::TArchiverDll& Dll();

using testsupport::TRun;
TRun RunLine(const std::string& line);

// s in double quotes, as the library writes a path on a DLL command line.
std::string Dq(const std::string& s);

// The stored names through OpenArchive/FindFirst/FindNext; the last result in end (-1 at a clean end).
std::vector<std::string> ListNames(const std::string& archive, int* end = nullptr);

// 7zz a with the switches, run in folder on the names; false when 7zz failed.
bool Make7z(const std::string& archive, const std::string& folder, const std::string& switches,
            const std::string& names);

// "" when 7zz t and bsdtar -tf both accept the archive, else what the first refusal said.
std::string OutsideReadersRefusal(const std::string& archive);

// The member names as 7zz lists them (the "Path = " lines of -slt after the archive's own).
std::vector<std::string> TheirNames(const std::string& archive);

// The regular files below folder by relative path, with their content.
std::map<std::string, std::string> FilesBelow(const std::string& folder);

void MakeDir(const std::string& path);
void SetMtime(const std::string& path, int64_t seconds);

struct THostileMember {
    std::string name;
    std::string data;
    std::string symlinkTarget;  // non-empty: a symlink
};
// A 7z archive of those members, as libarchive's writer stores them (names taken as they are).
void WriteHostile7z(const std::string& path, const std::vector<THostileMember>& members);

// A 7z number: one byte below 0x80, else 0xFF and eight bytes.
std::string Number(uint64_t value);
// A 7z file: the start header (with its CRCs), the packed streams, then the header bytes.
std::string Raw7z(const std::string& header, const std::string& packed = "");

}  // namespace sevenziptest
