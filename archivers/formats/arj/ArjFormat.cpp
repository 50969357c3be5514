#include "ArjFormat.h"

#include <unistd.h>

#include "ArjDecoder.h"
#include "ArjHeaders.h"
#include "ArjWriter.h"
#include "FileTime.h"

namespace arc {

namespace {

constexpr size_t kMaxCandidates = 64;
// Volume labels and chapter marks are headers without a member; a run of more is no archive.
constexpr int kMaxSkippedHeaders = 1024;

class TArjDataSource final : public TDataSource {
public:
    explicit TArjDataSource(std::unique_ptr<arj::TArjDecoder> decoder) : decoder_(std::move(decoder)) {}
    int64_t Read(void* buffer, size_t size) override { return decoder_->Read(buffer, size); }
    std::string ErrorText() const override { return decoder_->Error(); }

private:
    std::unique_ptr<arj::TArjDecoder> decoder_;
};

// Unix hosts stamp members with Unix seconds, every other host with a local DOS date and time.
TMemberTime TimeOf(const arj::TArjHeader& h) {
    if (h.hostOs == arj::kHostUnix) return {int64_t(h.stamp), 0, true};
    FILETIME local{};
    if (!DosDateTimeToFileTime(WORD(h.stamp >> 16), WORD(h.stamp & 0xFFFF), &local)) return {};
    return {LocalSecondsToUtc(FileTimeToUnixTime(local)), 0, true};
}

std::string MethodText(uint8_t method) { return "Method" + std::to_string(method); }

TMember MemberFromHeader(const arj::TArjHeader& h) {
    TMember m;
    m.kind = h.fileType == arj::kTypeFolder ? TMemberKind::Folder : TMemberKind::File;
    m.name = arj::MemberName(h);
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

// The headers after the main header, one at a time, each where the one before it ends.
class TArjDetails final : public TMemberDetails {
public:
    TArjDetails(int fd, uint64_t firstHeader) : source_(fd), next_(int64_t(firstHeader)) {}

    bool Complete(TMember&) const override { return false; }

    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const override {
        if (!haveLast_ || int64_t(last_.headerOffset) != member.headerOffset) return nullptr;
        auto decoder = arj::OpenDecoder(source_, last_);
        if (!decoder) return nullptr;
        return std::make_unique<TArjDataSource>(std::move(decoder));
    }

    TOwnHeader ReadNextHeader() const override {
        TOwnHeader own;
        for (int skipped = 0; next_ >= 0 && end_ < 0 && skipped < kMaxSkippedHeaders; ++skipped) {
            arj::THeaderRead read = arj::ReadHeaderAt(source_, uint64_t(next_));
            if (read.result == arj::TReadResult::End) {
                end_ = next_;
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
            own.next = next_;
            last_ = std::move(read.header);
            haveLast_ = true;
            return own;
        }
        next_ = -1;
        return own;
    }

    int64_t NextHeaderOffset() const override { return end_ >= 0 ? end_ : next_; }

    bool ArchiveEndsAt(int64_t offset) const override { return offset >= 0 && offset == end_; }

private:
    lzh::TFdByteSource source_;
    mutable int64_t next_;
    mutable int64_t end_ = -1;
    mutable bool haveLast_ = false;
    mutable arj::TArjHeader last_;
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
    return std::make_unique<TArjDetails>(fd, main->dataOffset + main->packedSize);
}

const TArchiveWriter* TArjFormat::Writer() const { return &arj::ArjWriter(); }

bool TArjFormat::LooksLikeArchiveStart(int fd) const {
    unsigned char mark[2] = {};
    return pread(fd, mark, 2, 0) == 2 && mark[0] == 0x60 && mark[1] == 0xEA;
}

}  // namespace arc
