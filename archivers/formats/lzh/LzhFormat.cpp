#include "LzhFormat.h"

#include <archive.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "ArchiveWriter.h"
#include "LzhArchive.h"
#include "ResultCodes.h"

namespace arc {

namespace {

constexpr int kMaxCandidates = 64;

}  // namespace

bool LibarchiveDecodes(const std::string& method) {
    return method == "-lh0-" || method == "-lz4-" || method == "-lh5-" || method == "-lh6-" ||
           method == "-lh7-" || method == "-lhd-";
}

TLzhFormat::TLzhFormat() = default;
TLzhFormat::~TLzhFormat() = default;

void TLzhFormat::ConfigureReader(struct archive* reader) const {
    archive_read_support_format_lha(reader);
    // Names come from arclzh, which reads each in the encoding it was written in. libarchive must
    // only never fail on a name: with "CP932" it gives up on every UTF-8 name (a fatal error for the
    // whole archive), with no charset on every Shift-JIS name of a level-0 header; ISO-8859-1 maps
    // every byte.
    archive_read_set_format_option(reader, "lha", "hdrcharset", "ISO-8859-1");
}

namespace {

// Reads through a window of the file, so that walking thousands of small headers costs a few
// reads instead of a few per header.
class TWindowedSource final : public lzh::TByteSource {
public:
    explicit TWindowedSource(int fd) : file_(fd) {}
    [[nodiscard]] bool Valid() const { return file_.Valid(); }
    [[nodiscard]] uint64_t Size() const override { return file_.Size(); }
    [[nodiscard]] int64_t ReadAt(uint64_t offset, void* buffer, size_t size) const override {
        if (size > kWindow / 2) return file_.ReadAt(offset, buffer, size);
        if (offset < windowStart_ || offset + size > windowStart_ + windowLength_) {
            const int64_t n = file_.ReadAt(offset, window_.data(), kWindow);
            if (n < 0) return -1;
            windowStart_ = offset;
            windowLength_ = uint64_t(n);
        }
        const uint64_t available = windowStart_ + windowLength_ - offset;
        const size_t count = size_t(std::min<uint64_t>(available, size));
        std::memcpy(buffer, window_.data() + (offset - windowStart_), count);
        return int64_t(count);
    }

private:
    static constexpr size_t kWindow = 256 * 1024;
    lzh::TFdByteSource file_;
    mutable std::vector<uint8_t> window_ = std::vector<uint8_t>(kWindow);
    mutable uint64_t windowStart_ = 0;
    mutable uint64_t windowLength_ = 0;
};

class TLzhDecoderSource final : public TDataSource {
public:
    explicit TLzhDecoderSource(std::unique_ptr<lzh::TMemberDecoder> decoder) : decoder_(std::move(decoder)) {}
    int64_t Read(void* buffer, size_t size) override { return decoder_->Read(buffer, size); }
    std::string ErrorText() const override { return decoder_->Status().Message(); }

private:
    std::unique_ptr<lzh::TMemberDecoder> decoder_;
};

// What the member record takes from arclzh's reading of a header.
void TakeHeaderFields(const lzh::TLzhMember& m, TMember& member) {
    // arclzh reads each name in the encoding its archive was written in (UTF-16 headers, the
    // code page header, UTF-8 from Unix tools, else Shift-JIS), which libarchive cannot do with one
    // fixed header charset.
    member.name = m.name;
    if (member.kind == TMemberKind::Symlink && !m.linkTarget.empty()) member.linkTarget = m.linkTarget;
    member.method = m.method;
    member.packedSize = m.packedSize;
    member.size = m.originalSize;
    member.sizeKnown = true;
    member.sparse = false;
    member.crc = m.crc;
    member.osType = m.osId;
    member.dosAttributes = m.dosAttributes | (member.kind == TMemberKind::Folder ? kDosDirectory : 0);
    if (!member.writeTime.known && m.modificationTime.known)
        member.writeTime = {m.modificationTime.seconds, m.modificationTime.nanoseconds, true};
    if (!member.creationTime.known && m.creationTime.known)
        member.creationTime = {m.creationTime.seconds, m.creationTime.nanoseconds, true};
    if (!member.accessTime.known && m.accessTime.known)
        member.accessTime = {m.accessTime.seconds, m.accessTime.nanoseconds, true};
    member.headerOffset = int64_t(m.headerOffset);
    member.dataOffset = int64_t(m.dataOffset);
    member.decodable = LibarchiveDecodes(m.method);
}

// A member that only arclzh reads (libarchive refuses its header): everything from the header.
TMember MemberFromHeader(const lzh::TLzhMember& m) {
    TMember member;
    member.kind = m.isSymlink     ? TMemberKind::Symlink
                  : m.isDirectory ? TMemberKind::Folder
                                  : TMemberKind::File;
    if (m.hasUnixMode) member.mode = m.unixMode & 07777;
    TakeHeaderFields(m, member);
    if (member.kind == TMemberKind::Folder && !member.name.empty() && member.name.back() != '/')
        member.name += '/';
    return member;
}

// A DOS time as libarchive converts it: its fields as they are, through mktime in the local zone
// (a field out of range is carried over, not refused).
TMemberTime DosTimeAsLibarchiveReadsIt(uint32_t dos) {
    std::tm tm{};
    tm.tm_year = int((dos >> 25) & 0x7f) + 80;
    tm.tm_mon = int((dos >> 21) & 0x0f) - 1;
    tm.tm_mday = int((dos >> 16) & 0x1f);
    tm.tm_hour = int((dos >> 11) & 0x1f);
    tm.tm_min = int((dos >> 5) & 0x3f);
    tm.tm_sec = int((dos << 1) & 0x3e);
    tm.tm_isdst = -1;
    return {int64_t(std::mktime(&tm)), 0, true};
}

// libarchive refuses a symlink stored without "|target"; read beside it, such a member is listed
// as the full reader describes one it refused: a file of the header's fields, not decodable.
bool RefusedByLibarchive(const lzh::TLzhMember& m) { return m.isSymlink && !m.hasLinkSeparator; }

TMember RefusedMember(const lzh::TLzhMember& m) {
    TMember member;
    TakeHeaderFields(m, member);
    member.decodable = false;
    return member;
}

// arclzh's view of each header, read where libarchive found it, one at a time: no second list of
// all members is kept, and a listing walks each header once per reader. Each header must be where
// the one before it ends, with the sizes libarchive read: two readers that see different members
// (an absurd size field read two ways, say) mean a damaged archive, never a merge of both views.
class TLzhDetails final : public TMemberDetails {
public:
    explicit TLzhDetails(int fd) : source_(fd), decodeSource_(fd) {}
    // Reading alone, for a listing: every header from the first one at firstHeader.
    TLzhDetails(int fd, int64_t firstHeader)
        : source_(fd), decodeSource_(fd), next_(firstHeader), alone_(true) {}

    bool ReadsAlone() const override { return alone_; }

    bool Complete(TMember& member) const override {
        lzh::TLzhMember m;
        if (!ReadHeader(member, m)) return false;
        if (member.sizeKnown && member.kind == TMemberKind::File && member.size != m.originalSize)
            return false;
        TakeHeaderFields(m, member);
        Advance(std::move(m));
        return true;
    }

    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const override {
        if (!haveLast_ || last_.headerOffset != uint64_t(member.headerOffset) ||
            !lzh::CanDecode(last_.method))
            return nullptr;
        lzh::TLzhStatus status;
        auto decoder = lzh::TMemberDecoder::Open(decodeSource_, last_, status);
        if (!decoder) return nullptr;
        return std::make_unique<TLzhDecoderSource>(std::move(decoder));
    }

    TOwnHeader ReadNextHeader() const override {
        TOwnHeader own;
        lzh::TLzhMember m;
        if (lostAfterRefusal_) return own;
        if (next_ < 0 || !lzh::ReadHeaderAt(source_, uint64_t(next_), m).Ok()) return own;
        own.found = true;
        const bool refused = alone_ && RefusedByLibarchive(m);
        own.member = refused ? RefusedMember(m) : MemberFromHeader(m);
        // Past a refused member with data the full reader loses its place: the listing ends there
        // as damaged, as it does beside libarchive.
        lostAfterRefusal_ = refused && m.packedSize > 0;
        // Read beside libarchive, a member's write time is libarchive's.
        if (alone_ && !refused)
            own.member.writeTime = m.libarchiveTime.known ? TMemberTime{m.libarchiveTime.seconds,
                                                                        m.libarchiveTime.nanoseconds, true}
                                                          : DosTimeAsLibarchiveReadsIt(m.timeField);
        own.next = int64_t(m.dataOffset + m.packedSize);
        own.endFollows = ArchiveEndsAt(own.next);
        Advance(std::move(m));
        return own;
    }

    int64_t NextHeaderOffset() const override { return next_; }

    bool ArchiveEndsAt(int64_t offset) const override {
        if (lostAfterRefusal_) return false;
        uint8_t marker = 1;
        return uint64_t(offset) >= source_.Size() ||
               (source_.ReadAt(uint64_t(offset), &marker, 1) == 1 && marker == 0);
    }

private:
    void Advance(lzh::TLzhMember&& m) const {
        next_ = int64_t(m.dataOffset + m.packedSize);
        last_ = std::move(m);
        haveLast_ = true;
    }

    // The header where libarchive found the member, every one after the first exactly where the
    // one before it ends.
    bool ReadHeader(const TMember& member, lzh::TLzhMember& m) const {
        if (member.headerOffset < 0 || (next_ >= 0 && member.headerOffset != next_)) return false;
        if (lzh::ReadHeaderAt(source_, uint64_t(member.headerOffset), m).Ok()) return true;
        // Behind a Windows self-extractor libarchive reports the first header at the stub's start.
        if (next_ >= 0 || !BehindWindowsStub(member.headerOffset)) return false;
        const auto found = lzh::FindFirstHeader(source_, uint64_t(member.headerOffset), uint64_t(1) << 20);
        return found && lzh::ReadHeaderAt(source_, *found, m).Ok();
    }

    bool BehindWindowsStub(int64_t offset) const {
        char magic[2] = {};
        return source_.ReadAt(uint64_t(offset), magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    }

    TWindowedSource source_;
    lzh::TFdByteSource decodeSource_;
    mutable int64_t next_ = -1;
    const bool alone_ = false;
    mutable bool lostAfterRefusal_ = false;
    mutable bool haveLast_ = false;
    mutable lzh::TLzhMember last_;
};

int ResultOf(const lzh::TLzhStatus& status) {
    switch (status.Code()) {
        case lzh::TLzhErrorCode::None:
            return kOk;
        case lzh::TLzhErrorCode::Aborted:
            return kErrUserCancel;
        case lzh::TLzhErrorCode::NotLzh:
            return kErrNotArcFile;
        case lzh::TLzhErrorCode::Truncated:
        case lzh::TLzhErrorCode::BadHeader:
        case lzh::TLzhErrorCode::BadChecksum:
        case lzh::TLzhErrorCode::BadHeaderCrc:
            return kErrHeaderBroken;
        case lzh::TLzhErrorCode::InvalidName:
            return kErrUnsafeName;
        case lzh::TLzhErrorCode::SourceChanged:
            return kWarnFileOpen;
        default:
            return kErrCannotWrite;
    }
}

class TLzhWriter final : public TArchiveWriter {
public:
    bool BackslashSeparatesFolders() const override { return true; }
    // A link is stored as "name|target", read back split at the first "|".
    std::string NameRefusal(const TFileToAdd& file) const override {
        if (file.isLink && file.storedName.find('|') != std::string::npos)
            return "a symlink's name with \"|\" would not read back, as LZH stores a link as \"name|target\"";
        return {};
    }
    // Links as "name|target": at level 2, where the LHA tools on Unix and libarchive read them.
    bool StoresLinks(const TWriteSettings& settings) const override {
        return settings.headerLevel < 0 || settings.headerLevel == 2;
    }
    // Levels 0, 1 and 2 as the LHA tools write them; level 3 is read, never written.
    bool WritesHeaderLevel(int level) const override { return level >= 0 && level <= 2; }

    TWriteResult Create(const TWriteJob& job) const override {
        const auto members = NewMembers(job.files);
        return Outcome(lzh::CreateArchive(job.path, members, Options(job.files, job.settings, job.events)));
    }

    TWriteResult Rewrite(const TRewriteJob& job) const override {
        lzh::TArchiveUpdate update;
        update.keep = [&job](const lzh::TLzhMember& m) { return job.keep(m.name); };
        update.add = NewMembers(job.files);
        return Outcome(lzh::UpdateArchive(job.path, update, Options(job.files, job.settings, job.events)));
    }

private:
    static std::vector<lzh::TNewMember> NewMembers(const std::vector<TFileToAdd>& files) {
        std::vector<lzh::TNewMember> members;
        members.reserve(files.size());
        for (const auto& f : files)
            members.push_back(
                {f.storedName, f.sourcePath, f.isFolder, f.isLink ? f.linkTarget : std::string()});
        return members;
    }

    static lzh::TWriteOptions Options(const std::vector<TFileToAdd>& files, const TWriteSettings& settings,
                                      const TWriteEvents& events) {
        lzh::TWriteOptions options;
        options.compress = settings.compress;
        if (settings.headerLevel >= 0) options.headerLevel = settings.headerLevel;
        if (!events.beginFile && !events.fileData) return options;
        // Progress names the members by stored name; the engine's events want the file they came from.
        auto byName = std::make_shared<std::unordered_map<std::string, const TFileToAdd*>>();
        for (const auto& f : files) byName->emplace(f.storedName, &f);
        options.progress = [byName, events](const lzh::TProgressInfo& info) {
            if (info.action == lzh::TMemberAction::Copy) return lzh::TProgressAnswer::Continue;
            std::string name(info.name);
            if (name.size() > 1 && name.back() == '/') name.pop_back();
            const auto it = byName->find(name);
            if (it == byName->end()) return lzh::TProgressAnswer::Continue;
            bool goOn = true;
            if (info.stage == lzh::TProgressStage::Begin && events.beginFile)
                goOn = events.beginFile(*it->second);
            if (info.stage == lzh::TProgressStage::Data && events.fileData)
                goOn = events.fileData(*it->second, info.bytesDone);
            return goOn ? lzh::TProgressAnswer::Continue : lzh::TProgressAnswer::Abort;
        };
        return options;
    }

    static TWriteResult Outcome(const lzh::TLzhStatus& status) {
        TWriteResult result;
        result.code = ResultOf(status);
        result.cancelled = status.Code() == lzh::TLzhErrorCode::Aborted;
        if (!status.Ok()) result.text = status.Message();
        return result;
    }
};

const TLzhWriter lzhWriter;

}  // namespace

std::vector<int64_t> TLzhFormat::FindArchiveStarts(int fd, int64_t fileSize) const {
    std::vector<int64_t> starts;
    TWindowedSource source(fd);
    uint64_t from = 0;
    while (int(starts.size()) < kMaxCandidates && from < uint64_t(fileSize)) {
        const auto found = lzh::FindFirstHeader(source, from, uint64_t(fileSize) - from);
        if (!found) break;
        starts.push_back(int64_t(*found));
        from = *found + 1;
    }
    return starts;
}

std::unique_ptr<TMemberDetails> TLzhFormat::ReadDetails(int fd, int64_t) const {
    return std::make_unique<TLzhDetails>(fd);
}

std::unique_ptr<TMemberDetails> TLzhFormat::ReadListing(int fd, int64_t archiveOffset) const {
    // Only an archive whose first header stands where it starts: anything else (a stub in front,
    // a damaged first header) is read by libarchive and arclzh side by side, as for extraction.
    TWindowedSource source(fd);
    lzh::TLzhMember first;
    if (archiveOffset < 0 || !lzh::ReadHeaderAt(source, uint64_t(archiveOffset), first).Ok()) return nullptr;
    return std::make_unique<TLzhDetails>(fd, archiveOffset);
}

const TArchiveWriter* TLzhFormat::Writer() const { return &lzhWriter; }

bool TLzhFormat::LooksLikeArchiveStart(int fd) const {
    // A method id at +2 ("-lh5-", "-lz4-", "-pm0-", ...): an LZH header, damaged or of a kind no
    // reader knows (an unknown method, level 4), but no other file.
    unsigned char head[7] = {};
    if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) return false;
    return head[2] == '-' && head[6] == '-' &&
           ((head[3] == 'l' && (head[4] == 'h' || head[4] == 'z')) || (head[3] == 'p' && head[4] == 'm'));
}

}  // namespace arc
