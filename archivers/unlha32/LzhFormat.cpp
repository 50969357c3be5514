#include "LzhFormat.h"

#include <archive.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// arclzh's view of each header, read where libarchive found it, one at a time: no second list of
// all members is kept, and a listing walks each header once per reader.
class TLzhDetails final : public TMemberDetails {
public:
    explicit TLzhDetails(int fd) : source_(fd), decodeSource_(fd) {}

    void Complete(TMember& member) const override {
        lzh::TLzhMember m;
        if (!ReadHeader(member, m)) return;
        // arclzh reads each name in the encoding its archive was written in (UTF-16 headers, the
        // code page header, UTF-8 from Unix tools, else Shift-JIS), which libarchive cannot do
        // with one fixed header charset.
        member.name = m.name;
        if (member.kind == TMemberKind::Symlink && !m.linkTarget.empty()) member.linkTarget = m.linkTarget;
        member.method = m.method;
        member.packedSize = m.packedSize;
        member.size = m.originalSize;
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
        if (!member.decodable) last_ = std::move(m);  // the fallback decoder will want it
    }

    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const override {
        if (last_.headerOffset != uint64_t(member.headerOffset) || !lzh::CanDecode(last_.method))
            return nullptr;
        lzh::TLzhStatus status;
        auto decoder = lzh::TMemberDecoder::Open(decodeSource_, last_, status);
        if (!decoder) return nullptr;
        return std::make_unique<TLzhDecoderSource>(std::move(decoder));
    }

private:
    bool ReadHeader(const TMember& member, lzh::TLzhMember& m) const {
        if (member.headerOffset >= 0 && lzh::ReadHeaderAt(source_, uint64_t(member.headerOffset), m).Ok()) {
            first_ = false;
            return true;
        }
        // libarchive reports the first header behind a stub or junk at the start of the stream.
        if (!first_) return false;
        first_ = false;
        const auto found = lzh::FindFirstHeader(source_, uint64_t(std::max<int64_t>(member.headerOffset, 0)),
                                                uint64_t(1) << 20);
        return found && lzh::ReadHeaderAt(source_, *found, m).Ok();
    }

    TWindowedSource source_;
    lzh::TFdByteSource decodeSource_;
    mutable bool first_ = true;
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
    TWriteResult Create(const std::string& path, const std::vector<TFileToAdd>& files,
                        const TWriteSettings& settings, const TWriteEvents& events) const override {
        const auto members = NewMembers(files);
        return Outcome(lzh::CreateArchive(path, members, Options(files, settings, events)));
    }

    TWriteResult Rewrite(const std::string& path, const std::function<bool(const std::string&)>& keep,
                         const std::vector<TFileToAdd>& files, const TWriteSettings& settings,
                         const TWriteEvents& events) const override {
        lzh::TArchiveUpdate update;
        update.keep = [&keep](const lzh::TLzhMember& m) { return keep(m.name); };
        update.add = NewMembers(files);
        return Outcome(lzh::UpdateArchive(path, update, Options(files, settings, events)));
    }

private:
    static std::vector<lzh::TNewMember> NewMembers(const std::vector<TFileToAdd>& files) {
        std::vector<lzh::TNewMember> members;
        members.reserve(files.size());
        for (const auto& f : files) members.push_back({f.storedName, f.sourcePath, f.isFolder});
        return members;
    }

    static lzh::TWriteOptions Options(const std::vector<TFileToAdd>& files, const TWriteSettings& settings,
                                      const TWriteEvents& events) {
        lzh::TWriteOptions options;
        options.compress = settings.compress;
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

const TArchiveWriter* TLzhFormat::Writer() const { return &lzhWriter; }

}  // namespace arc
