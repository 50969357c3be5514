// What the UNRAR32.DLL tests share: the DLL bound as the library binds it, its command lines,
// listing through handles, and a builder of stored RAR 4 archives (laid out as RARLAB's technote
// for RAR 2.x-4.x describes the blocks) for the names, links and damage no tool on Debian writes.
#pragma once

#include <arckit/core/ArchiverDll.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corpus.h"
#include "OurDll.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

namespace rartest {

arckit::TArchiverDll& Dll();

using testsupport::TRun;
TRun RunLine(const std::string& line);

// "<switches> "<archive>" "<folder>/" "<name>"...", as the driver writes extraction lines.
std::string ExtractLine(const std::string& switches, const std::string& archive, const std::string& folder,
                        const std::vector<std::string>& names = {});

// The stored names through OpenArchive/FindFirst/FindNext; the last result in end (-1 at a clean end).
std::vector<std::string> ListNames(const std::string& archive, int* end = nullptr);

using testsupport::CorpusFile;
using testsupport::OnPath;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

struct TRarMember {
    std::string name;  // raw bytes, as stored
    std::string data;
    uint32_t mode = 0100644;  // Unix mode (host 3)
    uint16_t extraFlags = 0;  // 0x01 continued from the previous volume, 0x02 in the next, 0x04 encrypted
    uint32_t dosTime = 0x28210000;           // 2000-01-01 00:00:00
    std::optional<uint32_t> originalSize{};  // a piece of a member split over volumes: the whole's
    std::optional<uint32_t> crc{};           // else the CRC-32 of data
};

// Stored members of a RAR 4 archive (or one volume of a set).
class TRar4 {
public:
    TRar4& Add(TRarMember member);
    TRar4& File(const std::string& name, const std::string& data);
    TRar4& Symlink(const std::string& name, const std::string& target);
    TRar4& Folder(const std::string& name);
    // Main header flags: 0x0001 a volume, 0x0010 the new ("partN.rar") naming, 0x0100 the first volume.
    TRar4& MainFlags(uint16_t flags);
    [[nodiscard]] std::string Bytes() const;
    void Save(const std::string& path) const;

private:
    std::vector<TRarMember> members_;
    uint16_t mainFlags_ = 0;
};

// A RAR 5 archive of stored members (as RARLAB's description of the RAR 5 format lays them out:
// signature, main header, file headers, end of archive header, each with its CRC-32). A member
// with copyOf set is a "file copy" redirection to that name: it stores no data, only the size of
// its data (which the test gives as the content it expects).
struct TRar5Member {
    std::string name;
    std::string data;
    std::string copyOf{};
    // An encryption record (AES-256, password check, random-looking salt and IV): the data stands
    // for the encrypted bytes, which no reader of ours can decode.
    bool encrypted = false;
    // A piece of a member split over volumes: header flags 0x0008 (goes on from the previous
    // volume) and 0x0010 (goes on in the next), the whole's size, and the CRC the piece carries.
    uint64_t splitFlags = 0;
    std::optional<uint64_t> wholeSize{};
    std::optional<uint32_t> crc{};
};
// volume: -1 for an archive on its own, else the volume's number from 0 (archive flag 0x0001, and
// the volume number field from the second on); moreVolumes: the end header says the set goes on.
std::string Rar5Archive(const std::vector<TRar5Member>& members, int volume = -1, bool moreVolumes = false);

}  // namespace rartest
