// What the UNLHA32.DLL tests share: the DLL bound as the library binds it, temporary folders,
// file snapshots, running other programs, and the builder of raw LZH archives for the hostile and
// special archives that no tool on the machine would make.
#pragma once

#include <arckit/core/ArchiverDll.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Corpus.h"
#include "LzhBytes.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

namespace lzhtest {

// The real DLL, loaded through the library's binding from the build tree.
arckit::TArchiverDll& Dll();

struct TRun {
    int code = 0;
    std::string text;
};
// Runs a command line through the command entry with a roomy output buffer.
TRun RunLine(const std::string& line);

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;
void MakeDirs(const std::string& path);
bool Exists(const std::string& path);  // without following a final symlink
void SetMtime(const std::string& path, int64_t seconds);
int64_t Mtime(const std::string& path);

// Everything below a folder: relative path -> "f:<content>", "d", "l:<target>", with the mtime
// of files when withTimes.
std::map<std::string, std::string> Snapshot(const std::string& root, bool withTimes = false);

using testsupport::CorpusFile;

using lzhbytes::TRawLzh;

// Other programs (lhasa, bsdtar, the self-extractor), stdout captured and stderr dropped.
using testsupport::Quote;
using testsupport::RunTool;
using testsupport::TToolRun;

}  // namespace lzhtest
