#include "SevenZipReader.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "SevenZipFolder.h"
#include "SevenZipFolderPipeline.h"
#include "SevenZipParse.h"

namespace arc::sevenzip {

namespace {

constexpr uint32_t kUnixModeFlag = 0x8000;
constexpr uint32_t kWinDirectory = 0x10;

TMemberTime TimeOf(const std::optional<uint64_t>& filetime) {
    if (!filetime) return {};
    return {int64_t(*filetime / 10000000) - kFileTimeUnixEpochSeconds, uint32_t(*filetime % 10000000) * 100,
            true};
}

bool IsSymlink(const TFile& f) {
    return f.attributes && (*f.attributes & kUnixModeFlag) && S_ISLNK(*f.attributes >> 16);
}

// One folder's unpacked stream, shared by the members that lie in it: reading them in order
// decodes the folder once.
struct TFolderCursor {
    size_t folder = SIZE_MAX;
    TStagePtr stage;
    uint64_t position = 0;
};

constexpr size_t kMaxFoldersAtOnce = 8;

struct TReadState {
    int fd;
    TArchiveModel archive;
    TKeyCache keys;
    // Made when the first member's data is read from an archive of several folders; it goes after
    // the cursor, whose stage reads from it.
    std::unique_ptr<TFolderPipeline> pipeline;
    TFolderCursor cursor;
    TReadState(int f, TArchiveModel a, const char* passphrase)
        : fd(f), archive(std::move(a)), keys(passphrase ? passphrase : "") {}

    // The folder's stream from its start: decoded ahead on other threads, with the folders after
    // it, where there are several folders and CPUs; else here.
    TStagePtr OpenFolderStream(size_t index) {
        const auto& folders = archive.streams.folders;
        const unsigned cpus = UsableCpus();
        if (!pipeline && folders.size() > 1 && cpus > 1) {
            TPipelineLimits limits;
            limits.cpus = cpus;
            // More than eight folders ahead was measured slower on 1 GiB of 51 MiB folders beside a
            // solid one (6.8 s against 2.7 s at twelve): the large folder starts too early.
            limits.workers = unsigned(std::min<size_t>({cpus, folders.size(), kMaxFoldersAtOnce}));
            pipeline = std::make_unique<TFolderPipeline>(fd, archive, keys, limits);
        }
        if (pipeline) return pipeline->Open(index);
        return OpenFolder(fd, archive, folders[index], keys);
    }
};

class TMemberData final : public TDataSource {
public:
    TMemberData(std::shared_ptr<TReadState> state, const TFile& file)
        : state_(std::move(state)), file_(file), left_(file.size) {}

    int64_t Read(void* buffer, size_t size) override {
        if (!error_.empty()) return -1;
        try {
            if (!positioned_) Position();
            TFolderCursor& cursor = state_->cursor;
            const size_t n = size_t(std::min<uint64_t>(size, left_));
            if (n == 0) return CheckCrc() ? 0 : -1;
            ReadExactly(*cursor.stage, static_cast<uint8_t*>(buffer), n);
            cursor.position += n;
            left_ -= n;
            crc_ = uint32_t(crc32(crc_, static_cast<const Bytef*>(buffer), uInt(n)));
            return int64_t(n);
        } catch (const std::exception& e) {
            error_ = e.what();
            state_->cursor = TFolderCursor{};  // the next member starts the folder anew
            return -1;
        }
    }
    std::string ErrorText() const override { return error_; }

private:
    // The folder's stream at this member's first byte: the stream open already when it lies before
    // it, else the folder decoded from its start, the members before it passed over.
    void Position() {
        positioned_ = true;
        if (!file_.hasStream) return;
        TFolderCursor& cursor = state_->cursor;
        if (cursor.folder != file_.folder || !cursor.stage || cursor.position > file_.folderOffset) {
            cursor = TFolderCursor{};
            cursor.stage = state_->OpenFolderStream(size_t(file_.folder));
            cursor.folder = size_t(file_.folder);
        }
        std::vector<uint8_t> skipped;
        while (cursor.position < file_.folderOffset) {
            skipped.resize(256 * 1024);
            const size_t n = size_t(std::min<uint64_t>(skipped.size(), file_.folderOffset - cursor.position));
            ReadExactly(*cursor.stage, skipped.data(), n);
            cursor.position += n;
        }
    }
    bool CheckCrc() {
        if (file_.crc && crc_ != *file_.crc) {
            error_ = "CRC failed";
            return false;
        }
        return true;
    }

    std::shared_ptr<TReadState> state_;
    const TFile& file_;
    uint64_t left_;
    uint32_t crc_ = 0;
    bool positioned_ = false;
    std::string error_;
};

// 7zz -snl stores a symlink as a member whose data is its target. The target is decoded (its CRC
// checked) while its header is read; a longer one than any path is cut there, which the extractor
// refuses. Null when its data does not decode: the member is then listed as a file, whose
// extraction fails as its data does.
std::optional<std::string> ReadLinkTarget(const std::shared_ptr<TReadState>& state, const TFile& f) {
    TMemberData data(state, f);
    std::string target(size_t(std::min<uint64_t>(f.size, PATH_MAX)), '\0');
    size_t got = 0;
    while (got < target.size()) {
        const int64_t n = data.Read(target.data() + got, target.size() - got);
        if (n <= 0) return std::nullopt;
        got += size_t(n);
    }
    if (f.size <= PATH_MAX) {
        char end = 0;
        if (data.Read(&end, 1) != 0) return std::nullopt;  // the CRC is checked here
    }
    return target;
}

class TSevenZipDetails final : public TMemberDetails {
public:
    explicit TSevenZipDetails(std::shared_ptr<TReadState> state)
        : state_(std::move(state)), readsAlone_(ReadsEveryMember(state_->archive)) {}

    bool ReadsAlone() const override { return readsAlone_; }

    // libarchive's members, in the archive's order: the method and packed size it does not give.
    bool Complete(TMember& member) const override {
        const auto& files = state_->archive.files;
        while (completed_ < files.size() && files[completed_].isAnti) ++completed_;
        if (completed_ >= files.size()) return true;
        const TFile& f = files[completed_++];
        if (f.isFolder != IsFolder(member) || (!f.isFolder && f.size != member.size)) return true;
        Describe(f, member);
        return true;
    }

    TOwnHeader ReadNextHeader() const override {
        TOwnHeader own;
        const auto& files = state_->archive.files;
        while (next_ < files.size() && files[next_].isAnti) ++next_;
        if (next_ >= files.size()) return own;
        const TFile& f = files[next_];
        own.found = true;
        own.member = MemberOf(f, next_);
        ++next_;
        own.next = int64_t(next_);
        return own;
    }

    int64_t NextHeaderOffset() const override { return int64_t(next_); }
    bool ArchiveEndsAt(int64_t offset) const override {
        return offset >= 0 && size_t(offset) >= state_->archive.files.size();
    }

    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const override {
        const int64_t index = member.headerOffset - state_->archive.archiveOffset;
        const auto& files = state_->archive.files;
        if (!readsAlone_ || index < 0 || size_t(index) >= files.size()) return nullptr;
        return std::make_unique<TMemberData>(state_, files[size_t(index)]);
    }

private:
    void Describe(const TFile& f, TMember& m) const {
        if (!f.hasStream) {
            m.packedSize = 0;
            return;
        }
        const TArchiveModel& a = state_->archive;
        const TFolder& folder = a.streams.folders[size_t(f.folder)];
        m.method = MethodText(folder);
        // As 7-Zip lists a solid folder: its packed size on its first member.
        m.packedSize = f.firstInFolder ? a.FolderPackedSize(folder) : 0;
        m.crc = f.crc.value_or(0);
        m.encrypted = IsEncrypted(folder);
    }

    TMember MemberOf(const TFile& f, size_t index) const {
        TMember m;
        m.kind = f.isFolder ? TMemberKind::Folder : TMemberKind::File;
        m.name = f.name;
        if (f.isFolder && !m.name.empty() && m.name.back() != '/') m.name += '/';
        m.size = f.size;
        m.sizeKnown = true;
        m.writeTime = TimeOf(f.writeTime);
        m.accessTime = TimeOf(f.accessTime);
        m.creationTime = TimeOf(f.creationTime);
        const uint32_t attributes = f.attributes.value_or(0);
        if (attributes & kUnixModeFlag) {
            m.mode = (attributes >> 16) & 07777;
        } else {
            m.mode = f.isFolder ? 0755 : 0644;
            if (attributes & kDosReadOnly) m.mode &= ~0222u;
        }
        m.dosAttributes = (attributes & 0x27 & ~kWinDirectory) | (f.isFolder ? kDosDirectory : 0);
        if (!f.isFolder && !f.attributes) m.dosAttributes |= kDosArchive;
        if (f.isFolder) m.mode |= 0700;
        if (IsSymlink(f) && !f.isFolder) {
            if (auto target = ReadLinkTarget(state_, f)) {
                m.kind = TMemberKind::Symlink;
                m.linkTarget = std::move(*target);
            }
        }
        Describe(f, m);
        m.headerOffset = state_->archive.archiveOffset + int64_t(index);
        return m;
    }

    std::shared_ptr<TReadState> state_;
    const bool readsAlone_;
    mutable size_t next_ = 0;
    mutable size_t completed_ = 0;
};

}  // namespace

bool ReadsEveryMember(const TArchiveModel& archive) {
    const auto& folders = archive.streams.folders;
    return std::all_of(folders.begin(), folders.end(), [](const TFolder& f) { return CanDecode(f); });
}

std::unique_ptr<TMemberDetails> ReadArchiveDetails(int fd, int64_t offset, const char* passphrase) {
    // The keys the header took serve the members too.
    auto state = std::make_shared<TReadState>(fd, TArchiveModel{}, passphrase);
    TParseResult parsed = ParseArchive(fd, offset, state->keys);
    if (parsed.status != TParseStatus::Ok) return nullptr;
    state->archive = std::move(parsed.archive);
    return std::make_unique<TSevenZipDetails>(std::move(state));
}

}  // namespace arc::sevenzip
