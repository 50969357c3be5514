#include "ZipFormat.h"

#include <archive.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>

#include "ZipDirectory.h"
#include "ZipListing.h"
#include "ZipMember.h"
#include "ZipSplit.h"

namespace arc {

namespace {

// The directory's entries, taken one by one in the order libarchive reads the members. Every
// member must be the entry of its place, with the same size and a local header that agrees: an
// archive whose members read two ways is damaged, never a merge of the views.
class TZipDetails final : public TMemberDetails {
public:
    // Without a directory (a cut archive read by its local headers alone) no member is taken.
    TZipDetails(int fd, std::optional<zip::TDirectory> directory)
        : directory_(std::move(directory)), localHeaders_(fd) {}

    bool Complete(TMember& member) const override {
        if (!directory_ || next_ >= directory_->entries.size()) return false;
        const auto& entries = directory_->entries;
        const zip::TDirectoryEntry& e = entries[next_++];
        // Two entries on one local header: libarchive reads the member once, the directory twice.
        if (next_ < entries.size() && entries[next_].localHeader == e.localHeader) return false;
        if (member.sizeKnown && member.kind == TMemberKind::File && member.size != e.size) return false;
        // What stands in a gap of a split set is no header or data of its own to judge.
        const bool lost = MarkIfLost(e);
        if (!lost && !zip::LocalHeaderAgrees(localHeaders_, e)) return false;
        if (!lost && !EndsBeforeNext(e)) return false;
        zip::CompleteFromEntry(e, member);
        if (lost) member.decodable = false;
        return true;
    }

    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const override {
        const auto lost = lost_.find(member.headerOffset);
        if (lost == lost_.end()) return nullptr;
        return std::make_unique<TRefusedData>(lost->second, true);  // in a missing or cut piece
    }

    void TakeVolumeGaps(const std::vector<TVolumeGap>& gaps) override { gaps_ = gaps; }

    std::string DamageText() const override { return damage_; }

    std::string ArchiveWarning() const override {
        return directory_ ? zip::DirectorySizeWarning(directory_->sizeFieldError) : std::string();
    }

    std::string DamageAtEnd() const override {
        return directory_ && next_ < directory_->entries.size()
                   ? "the archive is damaged: its index lists members that cannot be read"
                   : "";
    }

private:
    // Member data never runs into the next local header or the directory: a header inside
    // another member's data makes the same bytes two members (how overlapping zip bombs are
    // built), which unzip refuses too.
    bool EndsBeforeNext(const zip::TDirectoryEntry& e) const {
        const auto& entries = directory_->entries;
        const bool last = next_ >= entries.size();
        const int64_t limit = last ? directory_->directoryStart : entries[next_].localHeader;
        const int64_t end = zip::LocalDataEnd(localHeaders_, e);
        if (end >= 0 && end <= limit) return true;
        damage_ = "the archive is damaged: the data of " + e.name + " overlaps " +
                  (last ? std::string("the central directory") : entries[next_].name) +
                  " (possible zip bomb)";
        return false;
    }

    // A member of a split set that needs bytes of a missing or cut piece is listed, and its data is
    // refused by the piece's name: what stands there is no data of its own.
    bool MarkIfLost(const zip::TDirectoryEntry& e) const {
        if (gaps_.empty()) return false;
        int64_t end = zip::LocalDataEnd(localHeaders_, e);
        if (end < 0) end = INT64_MAX;
        if (e.SizesAfterData() && end <= INT64_MAX - 24) end += 24;  // the longest data descriptor
        for (const TVolumeGap& gap : gaps_)
            if (e.localHeader < gap.end && gap.begin < end) {
                lost_[e.localHeader] = gap.text;
                return true;
            }
        return false;
    }

    std::optional<zip::TDirectory> directory_;
    std::vector<TVolumeGap> gaps_;
    mutable std::map<int64_t, std::string> lost_;  // by local header: the gap the member needs
    mutable size_t next_ = 0;
    mutable zip::TReadWindow localHeaders_;
    mutable std::string damage_;  // why the last Complete said false, when it can say
};

int64_t FileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

}  // namespace

void TZipFormat::ConfigureReader(struct archive* reader) const {
    // The seekable reader walks the central directory, which is what a ZIP file holds, and finds
    // the archive behind a stub. It refuses an archive without members, which is valid: the
    // streaming reader takes that one (and any archive cut before its directory, which our reading
    // of the directory then refuses). Names come from our own reading of the directory:
    // libarchive's own are raw bytes without the UTF-8 flag.
    archive_read_support_format_zip_seekable(reader);
    archive_read_support_format_zip_streamable(reader);
}

std::vector<int64_t> TZipFormat::FindArchiveStarts(int fd, int64_t fileSize) const {
    // The end of the central directory says where the archive starts, whatever is in front of it.
    const auto directory = zip::ReadDirectory(fd, fileSize);
    if (!directory || directory->archiveStart <= 0) return {};
    return {directory->archiveStart};
}

int64_t TZipFormat::RecordedStart(int fd, int64_t fileSize) const {
    // libarchive corrects the offsets of an archive behind a stub itself only without Zip64
    // records; read from where they count, they need no correction at all.
    return zip::RecordedArchiveStart(fd, fileSize);
}

std::vector<TBytePatch> TZipFormat::CorrectedFields(int fd, int64_t fileSize) const {
    // libarchive finds the directory by its size alone; unzip and 7-Zip read past a wrong one.
    auto field = zip::CorrectedDirectorySize(fd, fileSize);
    if (!field) return {};
    return {TBytePatch{field->offset, std::move(field->bytes)}};
}

std::unique_ptr<TMemberDetails> TZipFormat::ReadDetails(int fd, int64_t) const {
    // The directory is read from the end of the file: where libarchive's region starts does not move it.
    return std::make_unique<TZipDetails>(fd, zip::ReadDirectory(fd, FileSize(fd)));
}

std::unique_ptr<TMemberDetails> TZipFormat::ReadListing(int fd, int64_t) const {
    return zip::ReadListing(fd, FileSize(fd));
}

TJoinedVolumes TZipFormat::JoinVolumes(const std::string& path) const {
    const zip::TSplitSet set = zip::FindSplitSet(path);
    if (set.pieces.empty() && set.missing.empty()) return {};
    zip::TJoinedSet joined = zip::JoinSplitSet(set);
    return {true, std::move(joined.file), std::move(joined.error), std::move(joined.gaps)};
}

bool TZipFormat::IsVolumeOfSet(const std::string& path) const {
    const zip::TSplitSet set = zip::FindSplitSet(path);
    return !set.pieces.empty() || !set.missing.empty();
}

bool TZipFormat::LooksLikeArchiveStart(int fd) const {
    // A local header or the end record of an empty archive: a ZIP file, whole or not.
    unsigned char magic[4] = {};
    if (pread(fd, magic, sizeof magic, 0) != ssize_t(sizeof magic)) return false;
    return std::memcmp(magic, "PK\x03\x04", 4) == 0 || std::memcmp(magic, "PK\x05\x06", 4) == 0;
}

}  // namespace arc
