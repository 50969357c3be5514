// What the UNLHA32.DLL tests share: the DLL bound as the library binds it, temporary folders,
// file snapshots, and a writer of raw LZH headers for the hostile and special archives that no
// tool on the machine would make.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArchiverDll.h"
#include "Corpus.h"
#include "ScratchFiles.h"

namespace lzhtest {

// The real DLL, loaded through the library's binding from the build tree.
TArchiverDll& Dll();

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

// Builds LZH archives byte by byte (level 0 and level 2 headers, stored -lh0- data), so that each
// test states exactly what is in its archive.
class TRawLzh {
public:
    // Level 0: DOS date and time (local), the name as given ("\" or "/" between folders).
    TRawLzh& Level0(const std::string& name, const std::string& data, uint16_t dosDate = 0x5A21,
                    uint16_t dosTime = 0x6000);
    // Level 2: Unix time, Unix mode (0 for none); a symlink is stored as "name|target" with an
    // S_IFLNK mode, as LHa for UNIX does.
    TRawLzh& Level2(const std::string& name, const std::string& data, uint32_t unixTime = 1700000000,
                    uint16_t unixMode = 0100644, const std::string& method = "-lh0-");
    TRawLzh& Symlink(const std::string& name, const std::string& target, uint32_t unixTime = 1700000000);
    TRawLzh& Folder(const std::string& name, uint32_t unixTime = 1700000000);
    // A level-2 header whose packed size claims far more than the file holds.
    TRawLzh& AbsurdSize(const std::string& name);
    // Level 2 whose original-size field says originalSize whatever the data holds.
    TRawLzh& Level2Declaring(const std::string& name, const std::string& data, uint32_t originalSize);
    // Level 2 of packed data in method, whose original is original (its size and CRC).
    TRawLzh& Level2Packed(const std::string& name, const std::string& method, const std::string& packed,
                          const std::string& original);
    // Level 3 (4-byte sizes), with headerSizeError added to its total-header-size field.
    TRawLzh& Level3(const std::string& name, const std::string& data, int32_t headerSizeError = 0);
    // Bytes as they are (a header no tool would write).
    TRawLzh& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    [[nodiscard]] std::string Bytes() const { return bytes_ + std::string(1, '\0'); }
    void Save(const std::string& path) const { WriteFile(path, Bytes()); }

private:
    std::string bytes_;
};

uint16_t Crc16(const std::string& data);

}  // namespace lzhtest
