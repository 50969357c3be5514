#include "ArjFormat.h"

#include <arckit/platform/FileTime.h>
#include <unistd.h>

#include "ArjDecoder.h"
#include "ArjHeaders.h"
#include "ArjVolumes.h"
#include "ArjWriter.h"

namespace arc {

namespace {

constexpr size_t kMaxCandidates = 64;
// Volume labels and chapter marks are headers without a member; a run of more is no archive.
constexpr int kMaxSkippedHeaders = 1024;

// Unix hosts stamp members with Unix seconds, every other host with a local DOS date and time.
TMemberTime TimeOf(const arj::TArjHeader& h) {
    if (h.hostOs == arj::kHostUnix) return {int64_t(h.stamp), 0, true};
    arckit::FILETIME local{};
    if (!arckit::DosDateTimeToFileTime(arckit::WORD(h.stamp >> 16), arckit::WORD(h.stamp & 0xFFFF), &local))
        return {};
    return {arckit::LocalSecondsToUtc(arckit::FileTimeToUnixTime(local)), 0, true};
}

std::string MethodText(uint8_t method) { return "Method" + std::to_string(method); }

TMember MemberFromHeader(const arj::TArjHeader& h) {
    TMember m;
    m.kind = h.fileType == arj::kTypeFolder ? TMemberKind::Folder : TMemberKind::File;
    m.name = arj::MemberName(h);
    m.comment = arj::CommentText(h);
    if (m.kind == TMemberKind::Folder && !m.name.empty() && m.name.back() != '/') m.name += '/';
    m.size = m.kind == TMemberKind::Folder ? 0 : h.originalSize;
    m.sizeKnown = true;
    m.packedSize = h.packedSize;
    m.writeTime = TimeOf(h);
    if (h.hostOs == arj::kHostUnix) {
        m.mode = h.mode & 07777;
        m.dosAttributes = (m.mode & 0222) == 0 ? kDosReadOnly : 0;
    } else {
        m.dosAttributes = h.mode & 0x27;
        m.mode = (m.dosAttributes & kDosReadOnly) ? 0444 : 0644;
    }
    m.dosAttributes |= m.kind == TMemberKind::Folder ? kDosDirectory : kDosArchive;
    if (m.kind == TMemberKind::Folder) m.mode |= 0700;
    m.crc = h.crc;
    m.method = MethodText(h.method);
    m.osType = h.hostOs;
    m.encrypted = (h.flags & arj::kFlagGarbled) != 0;
    m.decodable = false;  // never libarchive's
    m.headerOffset = int64_t(h.headerOffset);
    m.dataOffset = int64_t(h.dataOffset);
    return m;
}

bool HoldsMember(const arj::TArjHeader& h) {
    return h.fileType == arj::kTypeBinary || h.fileType == arj::kTypeText || h.fileType == arj::kTypeFolder;
}

// A member's parts decoded one after the other, each later volume opened when its part comes up
// (a set of a thousand volumes never holds more than one open). A part whose header is no longer
// the one listed is damage; so is the end of the parts found when the member goes on.
class TJoinedData final : public TDataSource {
public:
    TJoinedData(const lzh::TByteSource& opened, arj::TJoinedMember member)
        : opened_(opened), member_(std::move(member)) {}

    int64_t Read(void* buffer, size_t size) override {
        for (;;) {
            if (!decoder_ && !OpenPart()) return error_.empty() ? 0 : -1;
            const int64_t n = decoder_->Read(buffer, size);
            if (n < 0) error_ = decoder_->Error();
            if (n != 0) return n;
            decoder_.reset();
            volume_.reset();
            ++nextPart_;
        }
    }
    std::string ErrorText() const override { return error_; }

private:
    bool OpenPart() {
        if (nextPart_ == member_.parts.size()) {
            error_ = member_.gap;
            return false;
        }
        const arj::TMemberPart& part = member_.parts[nextPart_];
        const lzh::TByteSource* source = &opened_;
        if (!part.volumePath.empty()) {
            volume_ = arj::TVolumeFile::Open(part.volumePath);
            if (!volume_ || !SameHeader(volume_->Source(), part.header)) {
                error_ = "the volume " + arj::FileNameOf(part.volumePath) + " changed or went away";
                return false;
            }
            source = &volume_->Source();
        }
        decoder_ = arj::OpenDecoder(*source, part.header);
        if (!decoder_) error_ = "compression method " + MethodText(part.header.method) + " is not supported";
        return decoder_ != nullptr;
    }

    static bool SameHeader(const lzh::TByteSource& source, const arj::TArjHeader& listed) {
        const arj::THeaderRead read = arj::ReadHeaderAt(source, listed.headerOffset);
        const arj::TArjHeader& h = read.header;
        return read.result == arj::TReadResult::Header && h.dataOffset == listed.dataOffset &&
               h.packedSize == listed.packedSize && h.originalSize == listed.originalSize &&
               h.crc == listed.crc && h.method == listed.method && h.flags == listed.flags;
    }

    const lzh::TByteSource& opened_;
    arj::TJoinedMember member_;
    size_t nextPart_ = 0;
    std::unique_ptr<arj::TVolumeFile> volume_;
    std::unique_ptr<arj::TArjDecoder> decoder_;
    std::string error_;
};

// The headers after the main header, one at a time, each where the one before it ends. Opened
// at the first volume of a set, the walk goes on into the volumes after it; opened at a later
// one, it stays there. A member that goes on in the next volumes is joined from its parts.
class TArjDetails final : public TMemberDetails {
public:
    TArjDetails(int fd, const arj::TArjHeader& main)
        : opened_(fd),
          openedPath_(arj::PathOfOpenFile(fd)),
          walksSet_(!openedPath_.empty() && !arj::IsLaterVolumeName(openedPath_)),
          currentPath_(openedPath_),
          comment_(arj::CommentText(main)),
          moreVolumes_((main.flags & arj::kFlagVolume) != 0),
          next_(int64_t(main.dataOffset + main.packedSize)) {}

    bool Complete(TMember&) const override { return false; }

    std::string ArchiveComment() const override { return comment_; }

    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const override {
        if (!haveLast_ || last_.parts.empty() || member.headerOffset != lastHeaderOffset_) return nullptr;
        const arj::TArjHeader& first = last_.parts.front().header;
        if (first.flags & arj::kFlagExtFile)
            return std::make_unique<TRefusedData>(
                "the member begins in an earlier volume: open the first volume of the set");
        for (const arj::TMemberPart& part : last_.parts)
            if (!arj::CanDecode(part.header)) return nullptr;
        return std::make_unique<TJoinedData>(opened_, last_);
    }

    TOwnHeader ReadNextHeader() const override {
        TOwnHeader own;
        for (int skipped = 0; next_ >= 0 && end_ < 0 && skipped < kMaxSkippedHeaders; ++skipped) {
            arj::THeaderRead read = arj::ReadHeaderAt(Current(), uint64_t(next_));
            if (read.result == arj::TReadResult::End) {
                if (walksSet_ && moreVolumes_ && EnterNextVolume()) continue;
                if (!walksSet_ || !moreVolumes_) end_ = next_;
                return own;
            }
            if (read.result == arj::TReadResult::Damaged) {
                next_ = -1;
                return own;
            }
            next_ = int64_t(read.header.dataOffset + read.header.packedSize);
            if (!HoldsMember(read.header)) continue;
            own.found = true;
            own.member = MemberFromHeader(read.header);
            JoinParts(std::move(read.header), own.member);
            own.next = next_;
            return own;
        }
        next_ = -1;
        return own;
    }

    int64_t NextHeaderOffset() const override { return end_ >= 0 ? end_ : next_; }

    bool ArchiveEndsAt(int64_t offset) const override { return offset >= 0 && offset == end_; }

private:
    const lzh::TByteSource& Current() const { return volume_ ? volume_->Source() : opened_; }

    // The volume after the current one, when the current one's end is reached. Nothing more can
    // be read without it: the set is damaged.
    bool EnterNextVolume() const {
        const std::string path = arj::NextVolumePath(currentPath_);
        auto volume = path.empty() ? nullptr : arj::TVolumeFile::Open(path);
        if (!volume) return false;
        MoveTo(std::move(volume), path);
        return true;
    }

    void MoveTo(std::unique_ptr<arj::TVolumeFile> volume, const std::string& path) const {
        moreVolumes_ = (volume->Main().flags & arj::kFlagVolume) != 0;
        next_ = int64_t(volume->Main().dataOffset + volume->Main().packedSize);
        volume_ = std::move(volume);
        currentPath_ = path;
    }

    // The member is what all its parts hold. Walking the set, the next header is the one after
    // its last part; a member whose rest is missing ends what can be read of the set (it names
    // the missing volume when extracted).
    void JoinParts(arj::TArjHeader first, TMember& member) const {
        lastHeaderOffset_ = member.headerOffset;
        last_ = {};
        last_.parts.push_back({currentPath_ == openedPath_ ? std::string() : currentPath_, std::move(first)});
        haveLast_ = true;
        if ((last_.parts.front().header.flags & arj::kFlagVolume) == 0) return;
        auto volume = arj::FindFollowingParts(last_, currentPath_, kMaxVolumes);
        if (member.kind == TMemberKind::File) {
            member.size = last_.OriginalSize();
            member.packedSize = last_.PackedSize();
            member.crc = last_.Crc();
        }
        for (const arj::TMemberPart& part : last_.parts)
            if (part.header.flags & arj::kFlagGarbled) member.encrypted = true;
        if (!walksSet_) return;
        if (!last_.gap.empty()) {
            end_ = next_;
            return;
        }
        if (volume) {
            const std::string path = last_.parts.back().volumePath;
            const arj::TArjHeader& part = last_.parts.back().header;
            MoveTo(std::move(volume), path);
            next_ = int64_t(part.dataOffset + part.packedSize);
        }
    }

    static constexpr size_t kMaxVolumes = 1000;
    lzh::TFdByteSource opened_;
    const std::string openedPath_;
    const bool walksSet_;
    mutable std::string currentPath_;
    const std::string comment_;
    mutable std::unique_ptr<arj::TVolumeFile> volume_;  // null while in the file opened
    mutable bool moreVolumes_;
    mutable int64_t next_;
    mutable int64_t end_ = -1;
    mutable bool haveLast_ = false;
    mutable int64_t lastHeaderOffset_ = -1;
    mutable arj::TJoinedMember last_;
};

}  // namespace

void TArjFormat::ConfigureReader(struct archive*) const {}

std::vector<int64_t> TArjFormat::FindArchiveStarts(int fd, int64_t) const {
    lzh::TFdByteSource source(fd);
    std::vector<int64_t> starts;
    for (uint64_t at : arj::FindMainHeaders(source, 0, kMaxCandidates)) starts.push_back(int64_t(at));
    return starts;
}

std::unique_ptr<TMemberDetails> TArjFormat::ReadDetails(int fd, int64_t archiveOffset) const {
    lzh::TFdByteSource source(fd);
    const auto main = arj::ReadMainHeaderAt(source, uint64_t(archiveOffset));
    if (!main) return nullptr;
    return std::make_unique<TArjDetails>(fd, *main);
}

const TArchiveWriter* TArjFormat::Writer() const { return &arj::ArjWriter(); }

bool TArjFormat::LooksLikeArchiveStart(int fd) const {
    unsigned char mark[2] = {};
    return pread(fd, mark, 2, 0) == 2 && mark[0] == 0x60 && mark[1] == 0xEA;
}

}  // namespace arc
