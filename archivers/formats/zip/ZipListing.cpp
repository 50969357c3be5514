#include "ZipListing.h"

#include <ctime>
#include <string>
#include <utility>

#include "ZipDirectory.h"
#include "ZipMember.h"

namespace arc::zip {

namespace {

constexpr uint32_t kTypeMask = 0170000, kFolderType = 0040000, kFileType = 0100000, kLinkType = 0120000;

// The DOS time as libarchive reads it: local time of the zone this process runs in.
int64_t DosToUnix(uint32_t dos) {
    const uint32_t time = dos & 0xFFFF, date = dos >> 16;
    std::tm tm{};
    tm.tm_year = int((date >> 9) & 0x7f) + 80;
    tm.tm_mon = int((date >> 5) & 0x0f) - 1;
    tm.tm_mday = int(date & 0x1f);
    tm.tm_hour = int((time >> 11) & 0x1f);
    tm.tm_min = int((time >> 5) & 0x3f);
    tm.tm_sec = int((time << 1) & 0x3e);
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm));
}

// The type and permission bits libarchive gives a member: the Unix mode from Unix hosts, made up
// from the DOS attributes elsewhere; a name ending in "/" is a folder whatever they say.
uint32_t LibarchiveMode(const TDirectoryEntry& e) {
    uint32_t mode = 0;
    if (e.host == 3) {
        mode = e.externalAttributes >> 16;
    } else {
        mode = (e.externalAttributes & 0x10) != 0 ? kFolderType | 0775 : kFileType | 0664;
        if ((e.externalAttributes & 0x01) != 0) mode &= 0555;
    }
    if ((mode & kTypeMask) != kFolderType) {
        if (!e.rawName.empty() && e.rawName.back() == '/')
            mode = (mode & ~kTypeMask) | kFolderType | 0111;
        else if ((mode & kTypeMask) == 0)
            mode |= kFileType;
    }
    return mode;
}

TMemberKind KindOf(uint32_t mode) {
    switch (mode & kTypeMask) {
        case kFolderType:
            return TMemberKind::Folder;
        case kLinkType:
            return TMemberKind::Symlink;
        default:  // libarchive's ZIP reader makes every other type a file
            return TMemberKind::File;
    }
}

class TZipListing final : public TMemberDetails {
public:
    TZipListing(int fd, const TDirectoryPlace& place)
        : place_(place), cursor_(fd, place), localHeaders_(fd) {}

    bool ReadsAlone() const override { return true; }
    bool Complete(TMember&) const override { return false; }
    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember&) const override { return nullptr; }

    TOwnHeader ReadNextHeader() const override {
        TOwnHeader header;
        if (failed_) return header;
        if (!started_) {
            started_ = true;
            haveNext_ = cursor_.Next(next_);
        }
        if (!haveNext_) return header;
        std::swap(entry_, next_);
        haveNext_ = cursor_.Next(next_);
        if (cursor_.Failed() || !Agrees(entry_)) {
            failed_ = true;
            return header;
        }
        header.found = MemberOf(entry_, header.member);
        if (!header.found) failed_ = true;
        return header;
    }

    std::string DamageText() const override { return damage_; }

    int64_t NextHeaderOffset() const override { return cursor_.Position(); }
    bool ArchiveEndsAt(int64_t offset) const override {
        return !failed_ && !cursor_.Failed() && offset >= place_.directoryEnd;
    }

    std::string ArchiveWarning() const override { return DirectorySizeWarning(place_.sizeFieldError); }

private:
    // The checks of the full reader, which need the local headers alone: each one agrees with its
    // entry, and no member's data runs into the next member or the directory (overlapping members,
    // as zip bombs are built). The entries are in the order of their headers (ReadListing).
    bool Agrees(const TDirectoryEntry& e) const {
        if (!LocalHeaderAgrees(localHeaders_, e)) {
            damage_ = "the archive is damaged: its headers read two different ways";
            return false;
        }
        const int64_t limit = haveNext_ ? next_.localHeader : place_.directoryStart;
        const int64_t end = LocalDataEnd(localHeaders_, e);
        if (end >= 0 && end <= limit) return true;
        damage_ = "the archive is damaged: the data of " + e.name + " overlaps " +
                  (haveNext_ ? next_.name : std::string("the central directory")) + " (possible zip bomb)";
        return false;
    }

    // The member as libarchive reports it, completed as the full reader completes it.
    bool MemberOf(const TDirectoryEntry& e, TMember& member) const {
        member = TMember{};
        const uint32_t mode = LibarchiveMode(e);
        member.kind = KindOf(mode);
        member.sizeKnown = true;
        member.size = member.kind == TMemberKind::Symlink ? 0 : e.size;
        member.mode = mode & 07777;
        member.encrypted = e.Encrypted() || e.method == 99;
        TLocalTimes local;
        local.dosTime = e.dosTime;
        if (e.localTimes && !ReadLocalTimes(localHeaders_, e, local)) return false;
        member.writeTime = {local.write ? *local.write : DosToUnix(local.dosTime), 0, true};
        if (local.access && *local.access != 0) member.accessTime = {*local.access, 0, true};
        if (member.kind == TMemberKind::Symlink) {
            auto target = ReadLinkTarget(localHeaders_, e);
            if (!target) return false;
            member.linkTarget = std::move(*target);
        }
        CompleteFromEntry(e, member);
        if (member.kind == TMemberKind::Folder && !member.name.empty() && member.name.back() != '/')
            member.name += '/';
        return true;
    }

    TDirectoryPlace place_;
    mutable TDirectoryCursor cursor_;
    mutable TReadWindow localHeaders_;
    // The entry handed out and the one after it (where its data must end); reused, their strings
    // keep their room from one entry to the next.
    mutable TDirectoryEntry entry_, next_;
    mutable bool started_ = false, haveNext_ = false;
    mutable bool failed_ = false;
    mutable std::string damage_;
};

}  // namespace

std::unique_ptr<TMemberDetails> ReadListing(int fd, int64_t fileSize) {
    const auto place = LocateDirectory(fd, fileSize);
    if (!place || !place->inOrder || !place->plainLinks) return nullptr;
    return std::make_unique<TZipListing>(fd, *place);
}

}  // namespace arc::zip
