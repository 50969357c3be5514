#include "ArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "CodePage.h"
#include "Payload.h"
#include "ResultCodes.h"
#include "Utf8Locale.h"

namespace arc {

// The part of the file from base to its end, as libarchive's client stream.
struct TArchiveReader::TRegion {
    int fd;
    int64_t base;
    int64_t size;  // bytes from base to the end of the file
    int64_t position = 0;
    std::vector<char> buffer = std::vector<char>(128 * 1024);

    static la_ssize_t Read(struct archive* a, void* client, const void** block) {
        auto* region = static_cast<TRegion*>(client);
        ssize_t n;
        do {
            n = pread(region->fd, region->buffer.data(), region->buffer.size(),
                      region->base + region->position);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            archive_set_error(a, errno, "cannot read the archive: %s", std::strerror(errno));
            return -1;
        }
        region->position += n;
        *block = region->buffer.data();
        return n;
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
    : file_(std::move(file)), fileSize_(fileSize), base_(base), format_(format) {}

TArchiveReader::~TArchiveReader() {
    if (archive_) {
        TScopedUtf8Locale locale;
        archive_read_free(archive_);
    }
}

void TArchiveReader::SetError(const char* fallback) {
    const char* text = archive_ ? archive_error_string(archive_) : nullptr;
    errorText_ = text && *text ? text : fallback;
}

bool TArchiveReader::Start() {
    region_ = std::make_unique<TRegion>(TRegion{file_->Get(), base_, fileSize_ - base_});
    archive_ = archive_read_new();
    if (!archive_) return false;
    format_.ConfigureReader(archive_);
    archive_read_set_read_callback(archive_, TRegion::Read);
    archive_read_set_skip_callback(archive_, TRegion::Skip);
    archive_read_set_seek_callback(archive_, TRegion::Seek);
    archive_read_set_callback_data(archive_, region_.get());
    if (archive_read_open1(archive_) != ARCHIVE_OK) {
        SetError("not an archive");
        return false;
    }
    // Read the first header now: an archive is only found when at least its first header reads.
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(archive_, &entry);
    if (r == ARCHIVE_FATAL) {
        SetError("not an archive");
        return false;
    }
    // The format's reader looks at the same bytes; libarchive's header offsets are relative to base.
    details_ = format_.ReadDetails(file_->Get(), base_);
    havePending_ = true;
    if (r == ARCHIVE_EOF) {
        pendingResult_ = TNextResult::End;
    } else if (r == ARCHIVE_FAILED || r == ARCHIVE_RETRY) {
        pendingResult_ = TNextResult::BrokenMember;
        SetError("unreadable member header");
        pendingError_ = errorText_;
        DescribeBrokenMember(pending_);
    } else {
        pendingResult_ = TNextResult::Member;
        if (r == ARCHIVE_WARN) SetError("");
        pendingError_ = r == ARCHIVE_WARN ? errorText_ : std::string();
        FillMember(entry, pending_);
    }
    return true;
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
    std::vector<int64_t> starts{0};
    if (const int64_t payload = request.allowSfx ? ElfPayloadOffset(file->Get()) : -1; payload > 0)
        starts.push_back(payload);
    std::string firstError;
    auto tryStarts = [&](const std::vector<int64_t>& candidates) -> std::unique_ptr<TArchiveReader> {
        for (int64_t start : candidates) {
            std::unique_ptr<TArchiveReader> reader(new TArchiveReader(file, st.st_size, start, format));
            reader->path_ = path;
            if (reader->Start()) return reader;
            if (firstError.empty()) firstError = reader->errorText_;
        }
        return nullptr;
    };
    if (auto reader = tryStarts(starts)) return reader;
    // Scanning the file for other starts reads all of it: only when the usual places hold nothing.
    if (request.searchWholeFile) {
        std::vector<int64_t> elsewhere;
        for (int64_t start : format.FindArchiveStarts(file->Get(), st.st_size))
            if (start > 0 && start < st.st_size && std::find(starts.begin(), starts.end(), start) == starts.end())
                elsewhere.push_back(start);
        if (auto reader = tryStarts(elsewhere)) return reader;
    }
    failure = {kErrNotArcFile, std::string("not an archive of type ") + format.Name() +
                                   (firstError.empty() ? "" : " (" + firstError + ")")};
    return nullptr;
}

// libarchive refuses some headers that the format's own reader still reads (an LZH symlink without
// a target, say): their name and sizes let a listing show the member and an error name it.
void TArchiveReader::DescribeBrokenMember(TMember& member) {
    member = TMember{};
    if (!details_) return;
    member.headerOffset = base_ + archive_read_header_position(archive_);
    details_->Complete(member);
    member.decodable = false;
}

void TArchiveReader::FillMember(struct archive_entry* entry, TMember& member) {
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
    member.size =
        archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0 ? archive_entry_size(entry) : 0;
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
    member.headerOffset = base_ + archive_read_header_position(archive_);
    if (details_) details_->Complete(member);
    if (member.name.empty()) {
        // The format's reader had no better name: libarchive's (its conversion costs, so only now).
        const char* name = archive_entry_pathname_utf8(entry);
        if (!name) name = archive_entry_pathname(entry);
        member.name = name ? name : "";
        if (!member.name.empty() && !IsValidUtf8(member.name))
            member.name = ConvertCharset(member.name, "CP932", "UTF-8");
    }
    if (member.kind == TMemberKind::Folder && !member.name.empty() && member.name.back() != '/')
        member.name += '/';
    fallback_.reset();
    fallbackOffset_ = 0;
    currentNeedsFallback_ = !member.decodable;
    // Only a member that the fallback decoder will read needs to be kept here.
    if (currentNeedsFallback_) current_ = member;
}

TNextResult TArchiveReader::Next(TMember& member) {
    TScopedUtf8Locale locale;
    if (havePending_) {
        havePending_ = false;
        errorText_ = pendingError_;
        if (pendingResult_ == TNextResult::BrokenMember) member = std::move(pending_);
        if (pendingResult_ == TNextResult::Member) {
            member = std::move(pending_);
            currentNeedsFallback_ = !member.decodable;
            if (currentNeedsFallback_) current_ = member;
            fallback_.reset();
            fallbackOffset_ = 0;
        }
        return pendingResult_;
    }
    errorText_.clear();
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(archive_, &entry);
    if (r == ARCHIVE_RETRY) r = archive_read_next_header(archive_, &entry);
    switch (r) {
        case ARCHIVE_EOF:
            return TNextResult::End;
        case ARCHIVE_OK:
            FillMember(entry, member);
            return TNextResult::Member;
        case ARCHIVE_WARN:
            SetError("");
            FillMember(entry, member);
            return TNextResult::Member;
        case ARCHIVE_FAILED:
            SetError("unreadable member header");
            DescribeBrokenMember(member);
            return TNextResult::BrokenMember;
        default:
            SetError("the archive is damaged");
            member = TMember{};  // nothing of the last member may be taken for the damaged place
            return TNextResult::Fatal;
    }
}

TBlockResult TArchiveReader::ReadBlock(const void*& data, size_t& size, int64_t& offset) {
    TScopedUtf8Locale locale;
    if (currentNeedsFallback_) {
        if (!fallback_) {
            if (details_) fallback_ = details_->OpenFallbackDecoder(current_);
            if (!fallback_) {
                errorText_ = "compression method " +
                             (current_.method.empty() ? std::string("?") : current_.method) +
                             " is not supported";
                return TBlockResult::Unsupported;
            }
            fallbackBuffer_.resize(256 * 1024);
        }
        const int64_t n = fallback_->Read(fallbackBuffer_.data(), fallbackBuffer_.size());
        if (n < 0) {
            errorText_ = fallback_->ErrorText();
            return TBlockResult::Damaged;
        }
        if (n == 0) return TBlockResult::End;
        data = fallbackBuffer_.data();
        size = size_t(n);
        offset = fallbackOffset_;
        fallbackOffset_ += n;
        return TBlockResult::Data;
    }
    la_int64_t blockOffset = 0;
    const int r = archive_read_data_block(archive_, &data, &size, &blockOffset);
    offset = blockOffset;
    if (r == ARCHIVE_OK) return TBlockResult::Data;
    if (r == ARCHIVE_EOF) return TBlockResult::End;
    SetError("the member's data is damaged");
    if (errorText_.find("nsupported") != std::string::npos) return TBlockResult::Unsupported;
    return TBlockResult::Damaged;
}

}  // namespace arc
