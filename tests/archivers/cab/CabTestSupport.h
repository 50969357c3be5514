// What the CAB32.DLL tests share: the DLL bound as the library binds it, its command lines,
// listing through handles, and a builder of raw cabinets for the names, methods, sizes and damage
// that no tool on the machine writes.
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

namespace cabtest {

arckit::TArchiverDll& Dll();

using testsupport::TRun;
TRun RunLine(const std::string& line);

struct TListed {
    std::string name;
    uint64_t size = 0;
    std::string method;
    std::string attributes;
};
// Every member through OpenArchive/FindFirst/FindNext; the last result of FindFirst/FindNext in
// end (-1 at a clean end, 0 when the archive did not open).
std::vector<TListed> List(const std::string& archive, int* end = nullptr);
std::vector<std::string> ListNames(const std::string& archive, int* end = nullptr);

// ExtractMem of the line into a buffer of the given size.
struct TMemRun {
    int code = 0;
    std::string data;
};
TMemRun ExtractMem(const std::string& line, size_t bufferSize);

using testsupport::CorpusFile;
using testsupport::OnPath;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

bool Exists(const std::string& path);
// Every path below root (files and folders), relative, sorted.
std::vector<std::string> Tree(const std::string& root);

struct TRawFile {
    std::string name;  // raw bytes, as stored
    std::string data;
    uint16_t attributes = 0x20;
    std::optional<uint32_t> declaredSize;  // else the data's size
};

// A cabinet of one uncompressed folder (data blocks without checksums), or, with another
// compression type, the same bytes claiming that type.
class TRawCab {
public:
    TRawCab& File(const std::string& name, const std::string& data, uint16_t attributes = 0x20);
    TRawCab& Add(TRawFile file);
    TRawCab& Compression(uint16_t typeCompress);
    [[nodiscard]] std::string Bytes() const;
    void Save(const std::string& path) const;

private:
    std::vector<TRawFile> files_;
    uint16_t typeCompress_ = 0;
};

}  // namespace cabtest
