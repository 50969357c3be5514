// The bytes of hostile archives in every format we read, built member by member so that each case
// states exactly what it stores: names of any bytes, links, devices, modes and declared sizes that
// no honest writer puts there. Each writer returns nothing when its format cannot hold a member of
// the case (a hard link in ZIP, a device in CAB), and the case is then not made for that format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostile {

enum class TKind { File, Folder, Symlink, Hardlink, Fifo, CharDevice, BlockDevice };

struct TMember {
    std::string name;  // raw bytes, as stored
    std::string data;
    TKind kind = TKind::File;
    std::string target;  // symlink or hard-link target
    unsigned mode = 0644;
    std::optional<uint64_t> declaredSize;  // an original size that the data does not have
    bool dosHost = false;                  // stored by a DOS/Windows host: "\" separates folders
    bool legacyName = false;               // no UTF-8 flag: the reader decodes CP932
};

TMember File(const std::string& name, const std::string& data = "x", unsigned mode = 0644);
TMember Folder(const std::string& name, unsigned mode = 0755);
TMember Symlink(const std::string& name, const std::string& target);
TMember Hardlink(const std::string& name, const std::string& target);
TMember Special(const std::string& name, TKind kind);
TMember DosFile(const std::string& name, const std::string& data = "x");
TMember LegacyFile(const std::string& name, const std::string& data = "x");

using TMembers = std::vector<TMember>;
using TWriter = std::optional<std::string> (*)(const TMembers& members);

struct TFormat {
    std::string id;         // "zip", also the test name's prefix
    std::string extension;  // by which the library picks the driver
    TWriter write;          // null for a format of no members of its own (a single .gz file)
};
const std::vector<TFormat>& Formats();
const TFormat& FormatOf(const std::string& id);

std::string GzipBytes(const std::string& data);

// Bombs: a small file that inflates to size bytes of one letter.
std::string ZipBomb(uint64_t size);
std::string TarGzBomb(uint64_t size);  // one member declaring its size
std::string GzBomb(uint64_t size);     // a single compressed file: no size declared
// Three directory entries on one local header (the overlapping members of the known ZIP bombs).
std::string ZipOverlapping();
// Each member's data is the next member's local header and data: every header is its own, but the
// kernel's bytes stand in every member (a zip bomb without a shared header).
std::string ZipNestedOverlapping();

}  // namespace hostile
