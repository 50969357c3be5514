// The commands of the engine, each run against one archive with a run context.
#pragma once

#include <cstdint>
#include <ctime>

#include "ArchiveWriter.h"
#include "Command.h"
#include "DllInterface.h"
#include "Format.h"
#include "RunContext.h"

namespace arc {

void RunExtract(const TCommand& command, const TFormat& format, TRunContext& context);  // Extract and Test
void RunList(const TCommand& command, const TFormat& format, TRunContext& context);
void RunChange(const TCommand& command, const TFormat& format, TRunContext& context);  // Add ... Delete
void RunMakeSfx(const TCommand& command, const TFormat& format, TRunContext& context);
void RunAdjustOffsets(const TCommand& command, const TFormat& format, TRunContext& context);

struct TMemoryTarget {
    BYTE* buffer = nullptr;
    DWORD size = 0;
    time_t* time = nullptr;
    WORD* attributes = nullptr;
    DWORD* written = nullptr;
};
void RunExtractMem(const TCommand& command, const TFormat& format, const TMemoryTarget& target,
                   TRunContext& context);

// CheckArchive's answer: mode 0 reads the first header, 1 all headers, 2 also decodes every member;
// flag 8 accepts self-extracting files and 16 searches the whole file. Each member checked is
// announced to the context's window, as a test command does; a window that stops it fails the check.
[[nodiscard]] bool CheckArchiveFile(const std::string& path, int mode, const TFormat& format,
                                    TRunContext& context);

// Where the self-extractor stub sits: the file "arcsfx" beside the DLL that contains this code.
[[nodiscard]] std::string SfxStubPath();

}  // namespace arc
