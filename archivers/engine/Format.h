// What a DLL tells the engine about its archive format: how to set up libarchive's reader, where
// an archive may start inside a larger file, what its own header reader adds to each member,
// decoders for members libarchive lists but cannot decode, and how archives are written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Member.h"

struct archive;

namespace arc {

class TArchiveWriter;

// A stream of one member's decoded bytes.
class TDataSource {
public:
    virtual ~TDataSource() = default;
    // Bytes read into buffer, 0 at the end, -1 on damaged data (ErrorText says why).
    [[nodiscard]] virtual int64_t Read(void* buffer, size_t size) = 0;
    [[nodiscard]] virtual std::string ErrorText() const = 0;
};

// What the format's own reader knows about the members of one archive file, looked up by the
// offset of each member's header.
class TMemberDetails {
public:
    virtual ~TMemberDetails() = default;
    // Adds method, packed size, CRC, OS type and anything else that libarchive does not report.
    virtual void Complete(TMember& member) const = 0;
    // A decoder for a member whose method libarchive cannot decode, or null.
    [[nodiscard]] virtual std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const = 0;
};

class TFormat {
public:
    virtual ~TFormat() = default;
    [[nodiscard]] virtual const char* Name() const = 0;  // "LZH"
    // Enables the format (and its options) on a fresh libarchive reader.
    virtual void ConfigureReader(struct archive* reader) const = 0;
    // Offsets inside the file where an archive of this format may start, nearest first; used when
    // the caller asks to search the whole file. fd is positioned nowhere in particular.
    [[nodiscard]] virtual std::vector<int64_t> FindArchiveStarts(int fd, int64_t fileSize) const {
        (void)fd;
        (void)fileSize;
        return {};
    }
    // The format reader's view of the archive that starts at archiveOffset, or null.
    [[nodiscard]] virtual std::unique_ptr<TMemberDetails> ReadDetails(int fd, int64_t archiveOffset) const {
        (void)fd;
        (void)archiveOffset;
        return nullptr;
    }
    // The writer for creating and changing archives, or null for a read-only DLL.
    [[nodiscard]] virtual const TArchiveWriter* Writer() const { return nullptr; }
    // GetArchiveType's answer for an archive of this format.
    [[nodiscard]] virtual int ArchiveTypeCode() const { return 1; }
};

}  // namespace arc
