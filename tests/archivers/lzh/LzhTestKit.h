// What the arclzh tests share: temporary folders, files, running the independent readers (lhasa,
// 7zz), reading archives with our reader and libarchive, and the builder of raw LZH headers, so
// that each test states exactly which bytes it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LzhArchive.h"
#include "LzhBytes.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

namespace lzhkit {

using testsupport::OnPath;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::TToolRun;
using testsupport::WriteFile;

using lzhbytes::Crc16;
using lzhbytes::Le16;
using lzhbytes::Le32;
using lzhbytes::Le64;
using lzhbytes::Level0;
using lzhbytes::Level1;
using lzhbytes::Level2;
using lzhbytes::Level3;
using lzhbytes::PackedMember;
using lzhbytes::StoredMember;
using lzhbytes::TExt;
using lzhbytes::THeaderFields;

std::string RandomBytes(size_t size, uint32_t seed);
// English-like text with many repeats at varying distances.
std::string SampleText(size_t size, uint32_t seed);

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

}  // namespace lzhkit
