// What the arclzh tests share: temporary folders, files, running the independent readers (lhasa,
// 7zz) and a builder of raw LZH headers, so that each test states exactly which bytes it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LzhArchive.h"
#include "ScratchFiles.h"

namespace lzhkit {

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

std::string RandomBytes(size_t size, uint32_t seed);
// English-like text with many repeats at varying distances.
std::string SampleText(size_t size, uint32_t seed);

uint16_t Crc16(const std::string& data);

// A program run through the shell; stdout captured, stderr dropped.
struct TRun {
    int exitCode = -1;
    std::string out;
};
bool OnPath(const std::string& program);
TRun RunTool(const std::string& commandLine);
std::string Quote(const std::string& s);

// Reads every member of an archive in memory and decodes those we can.
struct TReadMember {
    arc::lzh::TLzhMember member;
    arc::lzh::TLzhStatus decodeStatus;
    std::string data;
};
struct TReadResult {
    arc::lzh::TLzhStatus status;  // of the header walk
    std::vector<TReadMember> members;
};
TReadResult ReadArchive(const std::string& bytes, const arc::lzh::TReaderOptions& options = {});
TReadResult ReadArchiveFile(const std::string& path);

// Every member as libarchive reads it, in process and from memory (so that the whole packed data
// is there at once, which is when libarchive's -lh5- decoder takes a stream's end for its last bits).
struct TLibarchiveMember {
    std::string name;
    std::string data;
    int64_t size = -1;   // as the header says
    int64_t mtime = -1;  // Unix seconds; -1 when the header gives none
    bool isFolder = false;
};
struct TLibarchiveRead {
    std::string error;  // empty when every header and every member's data was read to its end
    std::vector<TLibarchiveMember> members;
};
TLibarchiveRead ReadWithLibarchive(const std::string& bytes);

// One extended header: type and data (the size fields are added by the builder).
struct TExt {
    uint8_t type;
    std::string data;
};
std::string Le16(uint16_t v);
std::string Le32(uint32_t v);
std::string Le64(uint64_t v);

// The fields a test sets; what a header level cannot hold is ignored for that level.
struct THeaderFields {
    std::string method = "-lh0-";
    std::string name;  // bytes as stored (level 0/1 name field)
    std::optional<uint32_t> packedSize;    // default: data size; level 1: the skip size (extensions included)
    std::optional<uint32_t> originalSize;  // default: data size
    std::optional<uint16_t> crc;           // default: CRC-16 of data
    uint32_t timeField = 0x5A216000;       // DOS date/time (levels 0/1) or Unix time (levels 2/3)
    uint8_t attribute = 0x20;
    uint8_t osId = 'M';
    std::vector<TExt> exts;
    std::string data;            // the member's packed bytes
    std::string level0Extra;     // level 0: bytes after the CRC
    bool level0WithoutCrc = false;
    bool level2HeaderCrc = true;  // put a 0x00 extended header with the right CRC first
};

std::string Level0(const THeaderFields& fields);
std::string Level1(const THeaderFields& fields);
std::string Level2(const THeaderFields& fields);
std::string Level3(const THeaderFields& fields);

// A member of packed data in a level-2 header (as our writer makes them), named name, whose
// original is original.
std::string PackedMember(const std::string& method, const std::string& name, const std::string& packed,
                         const std::string& original);

// A stored (-lh0-) member with a level-2 header and a UTF-8 name split into 0x02 and 0x01.
std::string StoredMember(const std::string& path, const std::string& content);

}  // namespace lzhkit
