#include "ZipMember.h"

#include <optional>

namespace arc::zip {

namespace {

// The record's OS type from the host byte of "version made by".
uint32_t OsType(uint8_t host) {
    switch (host) {
        case 0:  // MS-DOS and OS/2 FAT
            return 'M';
        case 3:
            return 'U';
        case 10:  // NTFS
        case 14:  // VFAT
            return 'W';
        default:
            return 0;
    }
}

void TakeTime(const std::optional<TExtraTime>& stored, TMemberTime& time) {
    if (stored) time = {stored->seconds, stored->nanoseconds, true};
}

}  // namespace

void CompleteFromEntry(const TDirectoryEntry& e, TMember& member) {
    member.name = e.name;
    member.method = MethodName(e);
    member.packedSize = e.packedSize;
    member.crc = e.crc;
    member.osType = OsType(e.host);
    member.encrypted = member.encrypted || e.Encrypted();
    member.decodable = LibarchiveDecodes(e.method);
    member.headerOffset = e.localHeader;
    TakeTime(e.times.write, member.writeTime);
    // libarchive sets an access time on every ZIP member, 0 where the local header stores none.
    if (member.accessTime.known && member.accessTime.seconds == 0 && member.accessTime.nanoseconds == 0)
        member.accessTime.known = false;
    TakeTime(e.times.access, member.accessTime);
    TakeTime(e.times.creation, member.creationTime);
    // Without a Unix mode (libarchive takes one only from Unix hosts) the DOS attribute says
    // whether a file may be written, as unzip and 7-Zip read it. On a folder it means nothing
    // to Windows, and would keep its own members out.
    const bool unixMode = e.host == 3 && (e.externalAttributes >> 16) != 0;
    if (!unixMode && member.kind == TMemberKind::File && (e.externalAttributes & kDosReadOnly) != 0)
        member.mode &= ~0222u;
    const uint32_t dosBits = e.externalAttributes & (kDosReadOnly | kDosHidden | kDosSystem | kDosArchive);
    member.dosAttributes = dosBits | (member.kind == TMemberKind::Folder ? kDosDirectory : 0) |
                           ((member.mode & 0222) == 0 ? kDosReadOnly : 0);
}

std::string DirectorySizeWarning(int64_t sizeFieldError) {
    if (sizeFieldError == 0) return {};
    return "the end record gives the central directory's size " + std::to_string(sizeFieldError) +
           " bytes off; read from its recorded offset";
}

}  // namespace arc::zip
