// What the ZIP32J.DLL and LMZIP32.DLL tests share: the real DLLs' command entries, the three
// outside readers that must accept what we write, and a reader of the raw central directory (the
// flags and stored bytes of each member, which no tool reports exactly).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ScratchFiles.h"
#include "ToolRun.h"

namespace zipwrite {

using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

struct TRun {
    int code = 0;
    std::string text;
};
// One command line through the "Zip" entry of ZIP32J.DLL or LMZIP32.DLL.
TRun RunZip32j(const std::string& line);
TRun RunLmzip(const std::string& line);

// "" when unzip -t, 7zz t and bsdtar -tf all accept the archive, else what the first refusal said.
std::string OutsideReadersRefusal(const std::string& archive);

struct TRawEntry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t packedSize = 0;
    uint64_t size = 0;
    uint32_t externalAttributes = 0;
    bool zip64Extra = false;  // the directory entry has a Zip64 extra field
    std::string packed;       // the member's stored bytes, read after its local header
};
struct TRawArchive {
    std::vector<TRawEntry> entries;
    bool zip64End = false;  // a Zip64 end record and its locator
};
// The archive as its central directory describes it; packed bytes only when withData.
TRawArchive ReadRaw(const std::string& path, bool withData = true);

std::vector<std::string> Names(const TRawArchive& archive);
void SetMtime(const std::string& path, int64_t seconds);
void MakeDir(const std::string& path);

}  // namespace zipwrite
