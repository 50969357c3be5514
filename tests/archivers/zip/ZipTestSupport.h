// What the UNZIP32.DLL tests share: the DLL bound as the library binds it, running its command
// lines, listing through handles, and a builder of raw ZIP files for the names, hostile members
// and damage that no tool on the machine would write.
#pragma once

#include <arckit/core/ArchiverDll.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corpus.h"
#include "OurDll.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

namespace ziptest {

arckit::TArchiverDll& Dll();
// Every DLL of ours that lists ZIP archives: UNZIP32.DLL, ZIP32J.DLL and LMZIP32.DLL, each with its
// file name.
std::vector<std::pair<const char*, arckit::TArchiverDll*>> ListingDlls();

using testsupport::TRun;
TRun RunLine(const std::string& line);

// The stored names of every member, through OpenArchive/FindFirst/FindNext; the last result of
// FindFirst/FindNext in end (-1 at a clean end).
std::vector<std::string> ListNames(const std::string& archive, int* end = nullptr);

using testsupport::CorpusFile;
using testsupport::OnPath;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

struct TRawMember {
    std::string name;  // raw bytes, as stored
    std::string data;  // what the member holds
    bool deflate = false;
    uint16_t flags = 0;
    uint8_t host = 0;  // the high byte of "version made by": 0 MS-DOS, 3 Unix
    uint32_t externalAttributes = 0;
    std::optional<uint32_t> declaredSize;  // else the data's size
    std::optional<std::string> localName;  // a local header that names another member
    std::string centralExtra;              // extra field of the directory entry
    std::string localExtra;                // extra field of the local header
    // A directory entry only, whose local header is at this offset in what was written before
    // (inside another member's data, as overlapping zip bombs are built).
    std::optional<uint32_t> headerAt;
    uint16_t dosTime = 12 << 11, dosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;  // 2020-01-01 12:00
};

// A member of the given content, stored or deflated.
TRawMember Member(const std::string& name, const std::string& data, bool deflate = false);

class TRawZip {
public:
    TRawZip& Add(TRawMember member);
    TRawZip& File(const std::string& name, const std::string& data) { return Add(Member(name, data)); }
    // A Unix symlink (mode 0120777 in the external attributes) to target.
    TRawZip& Symlink(const std::string& name, const std::string& target);
    // Zip64 records throughout: every size and offset in the Zip64 extra blocks and end records.
    TRawZip& Zip64() {
        zip64_ = true;
        return *this;
    }
    // offsetBase is added to every offset recorded: the stub's length when the offsets count from
    // the start of the file (as "zip -A" adjusts them), 0 when they count from the archive's.
    [[nodiscard]] std::string Bytes(uint32_t offsetBase = 0) const;
    void Save(const std::string& path, const std::string& stub = "", bool offsetsFromFileStart = false) const;

private:
    std::vector<TRawMember> members_;
    bool zip64_ = false;
};

// The bytes of a member's local header and data, as TRawZip writes them first in an archive.
std::string LocalRecord(const TRawMember& member);

// An Info-ZIP Unicode path extra block (0x7075) for a stored raw name.
std::string UnicodePathExtra(const std::string& rawName, const std::string& utf8);

}  // namespace ziptest
