// ARJ volume sets ("a.arj", "a.a01" ... "a.a99", "a.100" ... "a.999", as `arj -v` names them).
// Each volume is an archive of its own whose main header says whether another follows. A member
// split across volumes is stored as parts, the first flagged as going on, the others as
// continuing and placed by their position within the whole file; each part is compressed and
// carries its CRC-32 on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ArjHeaders.h"
#include "FileHandle.h"

namespace arc::arj {

// The name of the volume after path's; "" after the last name the scheme has.
[[nodiscard]] std::string NextVolumePath(const std::string& path);
// Whether path names a volume after the first (".a01", ".123").
[[nodiscard]] bool IsLaterVolumeName(const std::string& path);
// The path of the file open on fd, "" when it cannot be told.
[[nodiscard]] std::string PathOfOpenFile(int fd);
[[nodiscard]] std::string FileNameOf(const std::string& path);

// A volume after the one opened, read from its own file: a regular file, never a FIFO or a device
// that would block or never end.
class TVolumeFile {
public:
    [[nodiscard]] static std::unique_ptr<TVolumeFile> Open(const std::string& path);
    [[nodiscard]] const TByteSource& Source() const { return source_; }
    [[nodiscard]] const TArjHeader& Main() const { return main_; }

private:
    TVolumeFile(TFileHandle file, TArjHeader main);
    TFileHandle file_;
    lzh::TFdByteSource source_;
    TArjHeader main_;
};

// One stored part of a member: the volume it lies in ("" for the file the archive was opened
// from) and its header there.
struct TMemberPart {
    std::string volumePath;
    TArjHeader header;
};

// A member as the volumes hold it: every part that was found, and why the rest is not there.
struct TJoinedMember {
    std::vector<TMemberPart> parts;
    std::string gap;  // why the member's data cannot be read whole, "" when it can

    [[nodiscard]] uint64_t OriginalSize() const;
    [[nodiscard]] uint64_t PackedSize() const;
    // The CRC-32 of the whole member, from the parts' own.
    [[nodiscard]] uint32_t Crc() const;
};

// Looks for the parts that continue last (stored in the volume at path) in the volumes after it
// and adds them to member; at most maxParts in all. Returns the volume holding the last part
// found, or null when none was.
std::unique_ptr<TVolumeFile> FindFollowingParts(TJoinedMember& member, std::string path, size_t maxParts);

}  // namespace arc::arj
