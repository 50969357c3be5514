#include "ArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <arckit/platform/CodePage.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Payload.h"
#include "ResultCodes.h"
#include "SplitPieces.h"
#include "StreamCheck.h"
#include "Utf8Locale.h"

namespace arc {

// The part of the file from base to its end, as libarchive's client stream.
struct TArchiveReader::TRegion {
    int fd;
    int64_t base;
    int64_t size;  // bytes from base to the end of the file
    int64_t position = 0;
    // The errno of a read that failed: libarchive's readers may take a failed read for the end of
    // the archive, which must then not pass for one.
    int readError = 0;
    const std::vector<TBytePatch>* patches = nullptr;  // shown in place of the file's bytes
    static constexpr size_t kBlockSize = 64 * 1024;
    std::vector<char> buffer = std::vector<char>(kBlockSize);

    static la_ssize_t Read(struct archive* a, void* client, const void** block) {
        auto* region = static_cast<TRegion*>(client);
        if (region->buffer.empty()) region->buffer.resize(kBlockSize);
        ssize_t n;
        do {
            n = pread(region->fd, region->buffer.data(), region->buffer.size(),
                      region->base + region->position);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            region->readError = errno;
            archive_set_error(a, errno, "cannot read the archive: %s", std::strerror(errno));
            return -1;
        }
        region->Patch(region->base + region->position, size_t(n));
        region->position += n;
        // At the end of its file a region gives its buffer back (libarchive has copied what it still
        // needs of the last block): a set of many volumes holds one buffer, not one per volume.
        if (n == 0) std::vector<char>().swap(region->buffer);
        *block = region->buffer.data();
        return n;
    }
    // The patches over the n bytes just read from the file at offset.
    void Patch(int64_t offset, size_t n) {
        if (!patches) return;
        for (const TBytePatch& patch : *patches) {
            const int64_t from = std::max(offset, patch.offset);
            const int64_t to = std::min(offset + int64_t(n), patch.offset + int64_t(patch.bytes.size()));
            if (from < to)
                std::memcpy(buffer.data() + (from - offset), patch.bytes.data() + (from - patch.offset),
                            size_t(to - from));
        }
    }
    static la_int64_t Skip(struct archive*, void* client, la_int64_t request) {
        auto* region = static_cast<TRegion*>(client);
        const int64_t available = region->size - region->position;
        const int64_t skipped = request < available ? request : (available > 0 ? available : 0);
        region->position += skipped;
        return skipped;
    }
    static la_int64_t Seek(struct archive*, void* client, la_int64_t offset, int whence) {
        auto* region = static_cast<TRegion*>(client);
        int64_t target = offset;
        if (whence == SEEK_CUR) target += region->position;
        if (whence == SEEK_END) target += region->size;
        if (target < 0) return ARCHIVE_FATAL;
        region->position = target;
        return target;
    }
};

TArchiveReader::TArchiveReader(std::shared_ptr<TFileHandle> file, int64_t fileSize, int64_t base,
                               const TFormat& format)
    : file_(std::move(file)), fileSize_(fileSize), base_(base), regionBase_(base), format_(format) {}

TArchiveReader::~TArchiveReader() { FreeArchive(); }

void TArchiveReader::FreeArchive() {
    archiveFailed_ = false;
    if (!archive_) return;
    TScopedUtf8Locale locale;
    archive_read_free(archive_);
    archive_ = nullptr;
}

int TArchiveReader::Checked(int result) {
    if (result == ARCHIVE_FATAL) archiveFailed_ = true;
    return result;
}

void TArchiveReader::SetError(const char* fallback) {
    const char* text = archive_ ? archive_error_string(archive_) : nullptr;
    errorText_ = text && *text ? text : fallback;
}

namespace {

constexpr const char* kTwoViews = "the archive is damaged: its headers read two different ways";

// Whether a program stub stands in front of the archive (a self-extractor: ELF or MZ).
bool StartsWithProgram(int fd) {
    unsigned char magic[4] = {};
    if (pread(fd, magic, sizeof magic, 0) != ssize_t(sizeof magic)) return false;
    return (magic[0] == 'M' && magic[1] == 'Z') || std::memcmp(magic,
                                                               "\x7f"
                                                               "ELF",
                                                               4) == 0;
}

// IsValidUtf8 with the common case first: a name of ASCII bytes, taken eight at a time.
bool IsValidUtf8Name(std::string_view name) {
    size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, name.data() + at, sizeof word);
        if (word & 0x8080808080808080ull) return IsValidUtf8(name);
    }
    for (; at < name.size(); ++at)
        if (static_cast<unsigned char>(name[at]) >= 0x80) return IsValidUtf8(name);
    return true;
}

// A member's name as libarchive holds it, in UTF-8 where it can give it so. Under a UTF-8 locale
// (as every call into libarchive runs) the locale's form of a name that is valid UTF-8 is that
// UTF-8 itself: taken as it is, it spares libarchive's conversion through wide characters (a
// multibyte-to-wide call per character, per member).
std::string LibarchiveName(struct archive_entry* entry) {
    const char* mbs = archive_entry_pathname(entry);
    if (mbs && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 && IsValidUtf8Name(mbs)) return mbs;
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = mbs;
    return name ? name : "";
}

}  // namespace

bool TArchiveReader::OpenRegion(int64_t regionStart) {
    FreeArchive();
    regionBase_ = regionStart;
    region_ = std::make_unique<TRegion>(TRegion{file_->Get(), regionStart, fileSize_ - regionStart});
    region_->patches = &patches_;
    archive_ = archive_read_new();
    if (!archive_) return false;
    if (!details_ || !details_->ConfigureReader(archive_)) format_.ConfigureReader(archive_);
    if (passphrase_ && archive_read_add_passphrase(archive_, passphrase_) != ARCHIVE_OK) return false;
    archive_read_set_read_callback(archive_, TRegion::Read);
    archive_read_set_skip_callback(archive_, TRegion::Skip);
    archive_read_set_seek_callback(archive_, TRegion::Seek);
    archive_read_set_callback_data(archive_, region_.get());
    if (!AppendFollowingVolumes()) return false;
    if (archive_read_open1(archive_) != ARCHIVE_OK) {
        SetError("not an archive");
        return false;
    }
    // Read the first header now: an archive is only found when at least its first header reads.
    struct archive_entry* entry = nullptr;
    const int r = Checked(archive_read_next_header(archive_, &entry));
    if (r == ARCHIVE_FATAL) {
        SetError("not an archive");
        return false;
    }
    headersRead_ = 1;
    typeCode_ = format_.StreamTypeCode(archive_);
    if (typeCode_ == 0) {
        errorText_ = "not an archive";
        return false;
    }
    // A compression right over the file's bytes: its own check over the whole stream decides.
    streamCheck_.reset();
    if (archive_filter_count(archive_) == 2)
        streamCheck_ =
            TStreamCheck::For(archive_filter_code(archive_, 0), file_->Get(), regionStart, fileSize_);
    havePending_ = true;
    if (r == ARCHIVE_EOF && details_ && details_->MemberOfEmptyStream(pending_)) {
        // libarchive gives no entry for an empty stream: its one member comes from the format.
        pendingResult_ = TNextResult::Member;
        endAfterCurrent_ = true;
        errorText_.clear();
    } else {
        pendingResult_ = TakeHeader(r, entry, pending_);
    }
    pendingError_ = errorText_;
    return true;
}

bool TArchiveReader::AppendFollowingVolumes() {
    followingVolumes_.clear();
    if (!details_) return true;
    for (int fd : details_->FollowingVolumes()) {
        struct stat st {};
        if (fstat(fd, &st) != 0) break;
        // A set may have hundreds of volumes: each one's buffer is only made when it is read.
        followingVolumes_.push_back(std::make_unique<TRegion>(TRegion{fd, 0, st.st_size, 0, {}}));
        if (archive_read_append_callback_data(archive_, followingVolumes_.back().get()) != ARCHIVE_OK)
            return false;
    }
    return true;
}

void TArchiveReader::ReadDetails() {
    details_ = format_.ReadDetailsWithPassword(file_->Get(), base_, passphrase_);
    if (details_ && !volumeGaps_.empty()) details_->TakeVolumeGaps(volumeGaps_);
}

bool TArchiveReader::Start() {
    // A listing walks the format's directory alone, unless pieces of a split set are missing (the
    // full reader knows which members lie in the gaps) or the walk cannot tell a member libarchive
    // refuses where that must fail the listing.
    if (listingOnly_ && volumeGaps_.empty() &&
        (!refusedMembersFail_ || format_.ListingTellsRefusedMembers())) {
        details_ = format_.ReadListing(file_->Get(), base_);
        if (details_) {
            typeCode_ = format_.ArchiveTypeCode();
            ownReading_ = true;
            return StartOwnReading();
        }
    }
    // The format's reader looks at the same bytes, beside libarchive, from the first header on.
    ReadDetails();
    typeCode_ = format_.ArchiveTypeCode();
    ownReading_ = !format_.LibarchiveReads() || (details_ && details_->ReadsAlone());
    if (ownReading_) return StartOwnReading();
    patches_ = format_.CorrectedFields(file_->Get(), fileSize_);
    if (!format_.HeadersFit(file_->Get(), base_)) {
        errorText_ = "its headers claim more than they hold";
        return false;
    }
    return OpenRegion(base_);
}

bool TArchiveReader::StartOwnReading() {
    if (!details_) {
        errorText_ = "not an archive";
        return false;
    }
    havePending_ = true;
    pendingResult_ = NextOwnMember(pending_);
    pendingError_ = errorText_;
    return true;
}

// Every header as the format's own reader reads it, one after the other; what it cannot read,
// short of the archive's end mark, is damage after which nothing can be read.
TNextResult TArchiveReader::NextOwnMember(TMember& member) {
    errorText_.clear();
    TOwnHeader own = details_->ReadNextHeader();
    if (own.found) {
        member = std::move(own.member);
        return TNextResult::Member;
    }
    member = TMember{};
    if (details_->ArchiveEndsAt(details_->NextHeaderOffset())) return TNextResult::End;
    errorText_ = details_->DamageText().empty() ? "the archive is damaged" : details_->DamageText();
    return TNextResult::Fatal;
}

std::unique_ptr<TArchiveReader> TArchiveReader::Open(const std::string& path, const TFormat& format,
                                                     const TOpenRequest& request, TOpenFailure& failure) {
    TScopedUtf8Locale locale;
    auto file = std::make_shared<TFileHandle>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file->Valid()) {
        failure = {kErrArcFileOpen, std::string("cannot open the archive: ") + std::strerror(errno)};
        return nullptr;
    }
    struct stat st {};
    if (fstat(file->Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        failure = {kErrArcFileOpen, "cannot open the archive: not a regular file"};
        return nullptr;
    }
    std::vector<TVolumeGap> volumeGaps;
    if (TJoinedVolumes joined = format.JoinVolumes(path); joined.isSet) {
        if (!joined.file.Valid() || fstat(joined.file.Get(), &st) != 0) {
            failure = {kErrArcFileOpen, "cannot open the archive: " + joined.error};
            return nullptr;
        }
        file = std::make_shared<TFileHandle>(std::move(joined.file));
        volumeGaps = std::move(joined.gaps);
    } else if (const std::vector<std::string> pieces = FindNumberedPieces(path); pieces.size() > 1) {
        // Any format cut in numbered pieces ("a.7z.001", ...) reads as the whole archive; what a
        // missing or cut piece held cannot be told apart from damage, so the piece is named here.
        // A file alone under such a name ("a.tar.1") is read as it is.
        TJoinedPieces whole = JoinPieces(pieces, {});
        const std::string why = !whole.file.Valid()  ? whole.error
                                : whole.gaps.empty() ? ""
                                                     : whole.gaps.front().text;
        if (!why.empty() || fstat(whole.file.Get(), &st) != 0) {
            failure = {kErrArcFileOpen, "cannot open the archive: " + why};
            return nullptr;
        }
        file = std::make_shared<TFileHandle>(std::move(whole.file));
    }
    const int64_t payload = request.allowSfx || request.payloadOnly ? ElfPayloadOffset(file->Get()) : -1;
    std::vector<int64_t> starts{0};
    if (const int64_t recorded = format.RecordedStart(file->Get(), st.st_size); recorded > 0)
        starts.insert(starts.begin(), recorded);
    if (payload > 0 && std::find(starts.begin(), starts.end(), payload) == starts.end())
        starts.push_back(payload);
    // A payload is tried first. Read from the start of the file, an archive counts as the payload
    // only when its first member lies behind the image: a ZIP file is found from its end, and its
    // offsets may count from the start of the file (adjusted) or from the payload's.
    if (request.payloadOnly) starts = payload > 0 ? std::vector<int64_t>{payload, 0} : std::vector<int64_t>{};
    const auto behindImage = [&](const TArchiveReader& reader) {
        return !request.payloadOnly || reader.base_ >= payload ||
               (reader.pendingResult_ == TNextResult::Member && reader.pending_.headerOffset >= payload);
    };
    std::string firstError;
    auto tryStarts = [&](const std::vector<int64_t>& candidates) -> std::unique_ptr<TArchiveReader> {
        for (int64_t start : candidates) {
            std::unique_ptr<TArchiveReader> reader(new TArchiveReader(file, st.st_size, start, format));
            reader->path_ = path;
            reader->passphrase_ = request.passphrase;
            reader->volumeGaps_ = volumeGaps;
            reader->listingOnly_ = request.listingOnly;
            reader->refusedMembersFail_ = request.refusedMembersFail;
            if (reader->Start() && behindImage(*reader)) return reader;
            if (firstError.empty()) firstError = reader->errorText_;
        }
        return nullptr;
    };
    if (auto reader = tryStarts(starts)) return reader;
    // Scanning the file for other starts reads all of it: only when the usual places hold nothing.
    // Without a stub in front, what stands at the start is the archive: a damaged one must never
    // turn into a shorter one found further on.
    const bool searchBehindStub =
        request.payloadOnly ? payload > 0 && request.searchWholeFile
                            : request.searchWholeFile || (request.allowSfx && StartsWithProgram(file->Get()));
    if (searchBehindStub) {
        std::vector<int64_t> elsewhere;
        for (int64_t start : format.FindArchiveStarts(file->Get(), st.st_size))
            if (start > 0 && start < st.st_size && (!request.payloadOnly || start >= payload) &&
                std::find(starts.begin(), starts.end(), start) == starts.end())
                elsewhere.push_back(start);
        if (auto reader = tryStarts(elsewhere)) return reader;
    }
    const std::string why = firstError.empty() ? "" : " (" + firstError + ")";
    if (format.HeadersEncrypted(file->Get()))
        failure = {kWarnPassword,
                   std::string(!request.passphrase        ? "password needed"
                               : format.DecryptsMembers() ? "the password is wrong"
                                                          : "password not supported for this archive") +
                       ": the " + format.Name() + " archive's headers are encrypted"};
    else if (format.LooksLikeArchiveStart(file->Get()))
        failure = {kErrHeaderBroken,
                   std::string("the ") + format.Name() + " archive is damaged at its start" + why};
    else
        failure = {kErrNotArcFile, std::string("not an archive of type ") + format.Name() + why};
    return nullptr;
}

// libarchive refuses some headers that the format's own reader still reads (an LZH symlink without
// a target, say): their name and sizes let a listing show the member and an error name it.
void TArchiveReader::DescribeBrokenMember(TMember& member) {
    member = TMember{};
    if (!details_) return;
    member.headerOffset = regionBase_ + archive_read_header_position(archive_);
    if (!details_->Complete(member)) member = TMember{};
    member.decodable = false;
}

bool TArchiveReader::FillMember(struct archive_entry* entry, TMember& member) {
    member = TMember{};
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry)) {
        member.kind = TMemberKind::Hardlink;
        const char* target = archive_entry_hardlink_utf8(entry);
        member.linkTarget = target ? target : archive_entry_hardlink(entry);
    } else if (type == AE_IFDIR) {
        member.kind = TMemberKind::Folder;
    } else if (type == AE_IFLNK) {
        member.kind = TMemberKind::Symlink;
        const char* target = archive_entry_symlink_utf8(entry);
        if (!target) target = archive_entry_symlink(entry);
        member.linkTarget = target ? target : "";
    } else if (type == AE_IFREG || type == 0) {
        member.kind = TMemberKind::File;
    } else {
        member.kind = TMemberKind::Other;
    }
    member.sizeKnown = archive_entry_size_is_set(entry) != 0;
    member.size = member.sizeKnown && archive_entry_size(entry) > 0 ? archive_entry_size(entry) : 0;
    member.sparse = archive_entry_sparse_count(entry) > 0;
    member.packedSize = member.size;
    if (archive_entry_mtime_is_set(entry))
        member.writeTime = {archive_entry_mtime(entry), uint32_t(archive_entry_mtime_nsec(entry)), true};
    if (archive_entry_atime_is_set(entry))
        member.accessTime = {archive_entry_atime(entry), uint32_t(archive_entry_atime_nsec(entry)), true};
    if (archive_entry_birthtime_is_set(entry))
        member.creationTime = {archive_entry_birthtime(entry), uint32_t(archive_entry_birthtime_nsec(entry)),
                               true};
    member.mode = archive_entry_perm(entry) & 07777;
    member.dosAttributes = (member.kind == TMemberKind::Folder ? kDosDirectory : kDosArchive) |
                           ((member.mode & 0222) == 0 ? kDosReadOnly : 0);
    member.encrypted = archive_entry_is_encrypted(entry) != 0;
    member.headerOffset = regionBase_ + archive_read_header_position(archive_);
    if (details_ && !details_->Complete(member)) return false;
    if (member.name.empty()) {
        // The format's reader had no better name: libarchive's (its conversion costs, so only now).
        member.name = LibarchiveName(entry);
        if (!member.name.empty() && !IsValidUtf8Name(member.name))
            member.name = arckit::LegacyNameToUtf8(member.name, format_.LegacyNameCharset());
    }
    if (member.kind == TMemberKind::Folder && !member.name.empty() && member.name.back() != '/')
        member.name += '/';
    format_.TidyMember(member);
    return true;
}

int TArchiveReader::ReadError() const {
    if (region_ && region_->readError) return region_->readError;
    for (const auto& volume : followingVolumes_)
        if (volume->readError) return volume->readError;
    return 0;
}

// What one archive_read_next_header result means, the member filled where there is one.
TNextResult TArchiveReader::TakeHeader(int r, struct archive_entry* entry, TMember& member) {
    errorText_.clear();
    switch (r) {
        case ARCHIVE_EOF:
            if (const int error = ReadError()) {
                errorText_ = std::string("cannot read the archive: ") + std::strerror(error);
                member = TMember{};
                return TNextResult::Fatal;
            }
            if (!WholeStreamIntact()) {
                member = TMember{};
                return TNextResult::Fatal;
            }
            if (details_) {
                errorText_ = details_->DamageAtEnd();
                if (!errorText_.empty()) {
                    member = TMember{};
                    return TNextResult::Fatal;
                }
            }
            return TNextResult::End;
        case ARCHIVE_OK:
        case ARCHIVE_WARN:
            if (r == ARCHIVE_WARN) SetError("");
            if (!FillMember(entry, member)) {
                errorText_ = details_ && !details_->DamageText().empty() ? details_->DamageText() : kTwoViews;
                member = TMember{};
                return TNextResult::Fatal;
            }
            return TNextResult::Member;
        case ARCHIVE_FAILED:
        case ARCHIVE_RETRY: {
            // A reader that refuses the same header again makes no progress (RAR 5 folders with
            // data): asked once more it would refuse it for ever.
            const int64_t at = archive_read_header_position(archive_);
            if (at == lastRefusedHeader_) {
                SetError("the archive is damaged");
                member = TMember{};
                return TNextResult::Fatal;
            }
            lastRefusedHeader_ = at;
        }
            SetError("unreadable member header");
            DescribeBrokenMember(member);
            return TNextResult::BrokenMember;
        default:
            archiveFailed_ = true;
            SetError("the archive is damaged");
            if (TakeOwnHeader(member)) return TNextResult::Member;
            member = TMember{};  // nothing of the last member may be taken for the damaged place
            return TNextResult::Fatal;
    }
}

bool TArchiveReader::TakeOwnHeader(TMember& member) {
    if (!details_) return false;
    TOwnHeader own = details_->ReadNextHeader();
    // Only a method that libarchive does not know explains its refusal; anything else is damage.
    if (!own.found || own.member.decodable) return false;
    member = std::move(own.member);
    resumeAt_ = own.next;
    endAfterCurrent_ = own.endFollows;
    errorText_.clear();
    return true;
}

void TArchiveReader::BeginMember(const TMember& member) {
    fallback_.reset();
    fallbackOffset_ = 0;
    delivered_ = 0;
    dataEnd_ = 0;
    currentDamaged_ = false;
    dataMissing_ = false;
    currentNeedsFallback_ = !member.decodable || ownReading_;
    current_ = member;
}

// libarchive gave up on the stream: it is opened again where the format's reader says the next
// header is, so that one member it could not read does not end the archive.
TNextResult TArchiveReader::Resume(TMember& member) {
    const int64_t at = resumeAt_;
    const bool end = endAfterCurrent_;
    resumeAt_ = -1;
    endAfterCurrent_ = false;
    if (end || (at >= 0 && details_ && details_->ArchiveEndsAt(at))) return TNextResult::End;
    if (at > regionBase_ && at < fileSize_ && OpenRegion(at)) {
        havePending_ = false;
        errorText_ = pendingError_;
        if (pendingResult_ != TNextResult::Fatal) member = std::move(pending_);
        if (pendingResult_ == TNextResult::Member) BeginMember(member);
        return pendingResult_;
    }
    FreeArchive();
    if (TakeOwnHeader(member)) {
        BeginMember(member);
        return TNextResult::Member;
    }
    errorText_ = errorText_.empty() ? "the archive is damaged" : errorText_;
    member = TMember{};
    return TNextResult::Fatal;
}

TNextResult TArchiveReader::Next(TMember& member) {
    for (;;) {
        const TNextResult result = NextMember(member);
        if (result != TNextResult::Member || !format_.PassesOver(member)) return result;
    }
}

TNextResult TArchiveReader::NextMember(TMember& member) {
    TScopedUtf8Locale locale;
    if (havePending_) {
        havePending_ = false;
        errorText_ = pendingError_;
        if (pendingResult_ != TNextResult::Fatal) member = std::move(pending_);
        if (pendingResult_ == TNextResult::Member) BeginMember(member);
        return pendingResult_;
    }
    if (ownReading_) {
        const TNextResult result = NextOwnMember(member);
        if (result == TNextResult::Member) BeginMember(member);
        return result;
    }
    if (resumeAt_ >= 0 || endAfterCurrent_) return Resume(member);
    if (archiveFailed_ && !RestartBehindFailedMember()) {
        // A handle that reported a fatal error is never asked again: libarchive does not guard
        // every path of its readers after one (a 7z BZip2 folder, a cabinet's data blocks).
        member = TMember{};
        if (errorText_.empty() || !archive_) errorText_ = "the archive is damaged";
        return TNextResult::Fatal;
    }
    if (!archive_) {
        errorText_ = "the archive is damaged";
        return TNextResult::Fatal;
    }
    struct archive_entry* entry = nullptr;
    int r = Checked(archive_read_next_header(archive_, &entry));
    if (r == ARCHIVE_RETRY) r = Checked(archive_read_next_header(archive_, &entry));
    ++headersRead_;
    const TNextResult result = TakeHeader(r, entry, member);
    if (result == TNextResult::Member) BeginMember(member);
    return result;
}

bool TArchiveReader::RestartBehindFailedMember() {
    const int64_t failed = failedMember_;
    failedMember_ = -1;
    // Each restart reads the stream again up to the failed member: a bound keeps an archive of
    // many damaged members from being read over and over.
    constexpr int kMaxRestarts = 8;
    // The format's reader walks beside libarchive from the archive's start: it starts over too.
    if (failed < 0 || restarts_ >= kMaxRestarts || regionBase_ != base_) return false;
    ++restarts_;
    const std::string why = errorText_;
    fallback_.reset();  // it may read through the format's reader
    if (details_) ReadDetails();
    if (!OpenRegion(regionBase_) || pendingResult_ != TNextResult::Member) {
        FreeArchive();
        errorText_ = why;
        return false;
    }
    havePending_ = false;
    // The headers up to the failed member's again, their data passed over: never decoded.
    for (int64_t i = 0; i < failed; ++i) {
        struct archive_entry* entry = nullptr;
        const int r = Checked(archive_read_next_header(archive_, &entry));
        ++headersRead_;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            FreeArchive();
            errorText_ = why;
            return false;
        }
    }
    errorText_.clear();
    return true;
}

TBlockResult TArchiveReader::CheckBlock(size_t size, int64_t offset) {
    delivered_ += size;
    dataEnd_ = std::max<uint64_t>(dataEnd_, uint64_t(offset) + size);
    if (current_.sizeKnown && dataEnd_ > current_.size) {
        errorText_ = "the member's data is longer than its declared size";
        return TBlockResult::Damaged;
    }
    return TBlockResult::Data;
}

void TArchiveReader::AddVolumeSetProblem() {
    if (const std::string problem = details_ ? details_->VolumeSetProblem() : ""; !problem.empty())
        errorText_ += ": " + problem;
}

TBlockResult TArchiveReader::CheckEnd() {
    // Holes read as zeros only where the format stores them (sparse members); elsewhere each byte of
    // the declared size must come from the data.
    if (current_.sizeKnown && !current_.sparse && delivered_ != current_.size) {
        errorText_ = "the member's data is shorter than its declared size";
        AddVolumeSetProblem();
        return TBlockResult::Damaged;
    }
    // The member is good only if the stream's check covering it is: known once libarchive has
    // read the file to its end (the last members, a single compressed file), or earlier when the
    // stream failed before this member ended.
    if (streamCheck_ && region_) {
        streamCheck_->Advance(region_->position);
        if (region_->position >= region_->size) streamCheck_->Finish();
        if (streamCheck_->Failed()) {
            errorText_ = streamCheck_->ErrorText();
            return TBlockResult::Damaged;
        }
    }
    return TBlockResult::End;
}

bool TArchiveReader::WholeStreamIntact() {
    if (!streamCheck_) return true;
    streamCheck_->Finish();
    if (!streamCheck_->Failed()) return true;
    errorText_ = streamCheck_->ErrorText();
    return false;
}

TBlockResult TArchiveReader::ReadFallbackBlock(const void*& data, size_t& size, int64_t& offset) {
    if (!fallback_) {
        if (details_) fallback_ = details_->OpenFallbackDecoder(current_);
        if (!fallback_) {
            errorText_ = "compression method " +
                         (current_.method.empty() ? std::string("?") : current_.method) + " is not supported";
            return TBlockResult::Unsupported;
        }
        fallbackBuffer_.resize(256 * 1024);
    }
    const int64_t n = fallback_->Read(fallbackBuffer_.data(), fallbackBuffer_.size());
    if (n < 0) {
        errorText_ = fallback_->ErrorText();
        dataMissing_ = fallback_->BytesMissing();
        return TBlockResult::Damaged;
    }
    if (n == 0) return CheckEnd();
    data = fallbackBuffer_.data();
    size = size_t(n);
    offset = fallbackOffset_;
    fallbackOffset_ += n;
    return CheckBlock(size, offset);
}

TBlockResult TArchiveReader::ReadBlock(const void*& data, size_t& size, int64_t& offset) {
    TScopedUtf8Locale locale;
    if (currentNeedsFallback_) return ReadFallbackBlock(data, size, offset);
    if (currentDamaged_) return TBlockResult::Damaged;
    if (!archive_ || archiveFailed_) {
        errorText_ = "the member's data is damaged";
        currentDamaged_ = true;
        return TBlockResult::Damaged;
    }
    la_int64_t blockOffset = 0;
    const int r = Checked(archive_read_data_block(archive_, &data, &size, &blockOffset));
    offset = blockOffset;
    if (r == ARCHIVE_OK) return CheckBlock(size, offset);
    if (r == ARCHIVE_EOF) return CheckEnd();
    SetError("the member's data is damaged");
    if (format_.SaysMethodUnsupported(errorText_)) {
        currentDamaged_ = true;
        if (archiveFailed_) failedMember_ = headersRead_ - 1;
        return TBlockResult::Unsupported;
    }
    // Our own decoder may read what libarchive refuses (its checks differ from every other
    // reader's): the member starts over from its first byte, and the CRC still decides.
    if (details_) {
        if (auto own = details_->OpenFallbackDecoder(current_)) {
            fallback_ = std::move(own);
            fallbackBuffer_.resize(256 * 1024);
            fallbackOffset_ = 0;
            delivered_ = 0;
            dataEnd_ = 0;
            currentNeedsFallback_ = true;
            // libarchive's stream is lost after a data error: it starts again at the next header.
            resumeAt_ = details_->NextHeaderOffset();
            // Where the format's reader does not say, the members behind come from a fresh handle.
            if (archiveFailed_ && resumeAt_ < 0) failedMember_ = headersRead_ - 1;
            return ReadFallbackBlock(data, size, offset);
        }
    }
    AddVolumeSetProblem();
    currentDamaged_ = true;
    // libarchive's handle is lost after a fatal error: the members behind this one are read from
    // a fresh one.
    if (archiveFailed_) failedMember_ = headersRead_ - 1;
    return TBlockResult::Damaged;
}

}  // namespace arc
