#include "ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "ResultCodes.h"
#include "ZipDirectory.h"
#include "ZipSources.h"
#include "ZipSplit.h"

namespace arc {

namespace {

using zipwrite::TArchiveTarget;
using zipwrite::TFileSource;

// Unix file types and permission bits go in the upper half of the external attributes; the DOS
// folder bit in the lower.
constexpr zip_uint32_t kDosFolder = 0x10;

struct TZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TZipPtr = std::unique_ptr<zip_t, TZipDiscard>;

std::string WithoutTrailingSlash(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

TWriteResult Failure(int code, const std::string& text) { return {code, text, false}; }

TWriteResult ZipFailure(const std::string& what, zip_error_t* error, const std::string& path) {
    const int zipError = zip_error_code_zip(error);
    const int code = zipError == ZIP_ER_TMPOPEN  ? kErrTmpOpen
                     : zipError == ZIP_ER_MEMORY ? kErrNoMemory
                                                 : kErrCannotWrite;
    return Failure(code, what + " (" + zip_error_strerror(error) + "): " + path);
}

// What the file on disk says of itself, null when it cannot be looked at: one look per member serves
// its mode and its access time.
const struct stat* LookAt(const TFileToAdd& file, struct stat& st) {
    return !file.sourcePath.empty() && ::stat(file.sourcePath.c_str(), &st) == 0 ? &st : nullptr;
}

// The permission bits and type of the file on disk, as Unix tools store them.
zip_uint32_t UnixAttributes(const TFileToAdd& file, const struct stat* st) {
    const bool known = st != nullptr;
    if (file.isLink) return static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16;  // as zip -y stores one
    const mode_t type = file.isFolder ? S_IFDIR : S_IFREG;
    const mode_t permissions = known ? (st->st_mode & 07777) : (file.isFolder ? 0755 : 0644);
    return (static_cast<zip_uint32_t>(type | permissions) << 16) | (file.isFolder ? kDosFolder : 0);
}

constexpr zip_uint16_t kExtendedTimestamp = 0x5455;
constexpr zip_uint16_t kNtfsTimes = 0x000a;

// Info-ZIP's extended timestamp, as Info-ZIP lays it out: the local header's holds the
// modification and access times, the directory's the same flags and the modification time alone.
struct TExtendedTimestamp {
    std::vector<zip_uint8_t> local, central;  // both empty when a time does not fit in 32 bits
};

TExtendedTimestamp MakeExtendedTimestamp(const TFileToAdd& file, const struct stat* st) {
    const auto fits = [](int64_t t) { return t >= INT32_MIN && t <= INT32_MAX; };
    const bool haveAccess = st && fits(st->st_atime);
    if (!fits(file.writeTime)) return {};
    const zip_uint8_t flags = haveAccess ? 3 : 1;
    auto put32 = [](std::vector<zip_uint8_t>& out, int64_t t) {
        const auto v = static_cast<uint32_t>(static_cast<int32_t>(t));
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<zip_uint8_t>(v >> shift));
    };
    TExtendedTimestamp stamp;
    stamp.local.push_back(flags);
    put32(stamp.local, file.writeTime);
    if (haveAccess) put32(stamp.local, st->st_atime);
    stamp.central.push_back(flags);
    put32(stamp.central, file.writeTime);
    return stamp;
}

// How the files are compressed: stored at -0 or when no compression was asked for, else deflated.
zip_int32_t Method(const TWriteSettings& settings) {
    return !settings.compress || settings.compressionLevel == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
}

// libzip's method for an encryption name, case aside; ZIP_EM_NONE for none it knows.
zip_uint16_t EncryptionMethod(const std::string& name) {
    std::string lower;
    for (const char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.empty() || lower == "aes256") return ZIP_EM_AES_256;
    if (lower == "aes192") return ZIP_EM_AES_192;
    if (lower == "aes128") return ZIP_EM_AES_128;
    if (lower == "zipcrypto") return ZIP_EM_TRAD_PKWARE;
    return ZIP_EM_NONE;
}

// One change of an archive: the archive opened on its target, the files' sources kept alive
// until it is closed.
class TZipEdit {
public:
    TZipEdit(const std::string& path, const TWriteSettings& settings, const TWriteEvents& events)
        : path_(path), settings_(settings), events_(events) {}

    TWriteResult Open(bool create) {
        int fd = -1;
        if (!create) {
            fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return Failure(kErrArcFileOpen,
                               std::string("cannot open (") + std::strerror(errno) + "): " + path_);
        }
        struct stat original {};
        const bool set = fd >= 0 && ::fstat(fd, &original) == 0 && JoinSet(fd);
        if (fd >= 0 && !joinError_.empty()) {
            ::close(fd);
            return Failure(joinErrorCode_, joinError_ + ": " + path_);
        }
        if (fd >= 0) ReadDecodedNames(fd);
        target_ = std::make_unique<TArchiveTarget>(path_, fd);
        if (set) target_->ReplacesSet(original);
        target_->SetVolumeSize(settings_.volumeSize);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = target_->MakeSource(&error);
        if (source) {
            archive_.reset(zip_open_from_source(source, create ? ZIP_CREATE | ZIP_TRUNCATE : 0, &error));
            if (!archive_) zip_source_free(source);
        }
        TWriteResult result;
        if (!archive_) result = ZipFailure("cannot read the archive", &error, path_);
        if (!archive_ && !create && zip_error_code_zip(&error) != ZIP_ER_MEMORY)
            result.code = kErrHeaderBroken;
        zip_error_fini(&error);
        return result;
    }

    // Members for which keep is false are deleted; the others stay as stored.
    void Delete(const std::function<bool(const std::string&)>& keep) {
        const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (name && !keep(DecodedName(name))) zip_delete(archive_.get(), static_cast<zip_uint64_t>(i));
        }
    }

    TWriteResult Add(const std::vector<TFileToAdd>& files) {
        const std::map<std::string, zip_uint64_t> existing = MembersByName();
        for (const TFileToAdd& file : files) {
            const auto it = existing.find(WithoutTrailingSlash(file.storedName));
            const TWriteResult result =
                file.isFolder ? AddFolder(file, it != existing.end())
                : file.isLink
                    ? AddLink(file, it == existing.end() ? -1 : static_cast<zip_int64_t>(it->second))
                    : AddFile(file, it == existing.end() ? -1 : static_cast<zip_int64_t>(it->second));
            if (result.code != kOk || result.cancelled) return result;
        }
        return {};
    }

    TWriteResult Close() {
        if (zip_close(archive_.get()) == 0) {
            (void)archive_.release();  // zip_close freed it
            return {};
        }
        for (const auto& source : sources_)
            if (source->Cancelled()) return {kOk, "", true};
        if (!target_->VolumeError().empty())
            return Failure(kErrCannotWrite, target_->VolumeError() + ": " + path_);
        return ZipFailure("cannot write the archive", zip_get_error(archive_.get()), path_);
    }

private:
    std::map<std::string, zip_uint64_t> MembersByName() const {
        std::map<std::string, zip_uint64_t> members;
        const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (name) members[WithoutTrailingSlash(DecodedName(name))] = static_cast<zip_uint64_t>(i);
        }
        return members;
    }

    // A split set is changed as the one archive it cuts up: libzip reads the set joined in memory
    // (fd then is that copy). One with a piece missing or cut is damaged and never changed.
    bool JoinSet(int& fd) {
        const zip::TSplitSet set = zip::FindSplitSet(path_);
        if (set.pieces.empty() && set.missing.empty()) return false;
        zip::TJoinedSet joined = zip::JoinSplitSet(set);
        if (!joined.file.Valid()) {
            joinError_ = "cannot open the archive: " + joined.error;
            joinErrorCode_ = kErrArcFileOpen;
            return false;
        }
        if (!joined.gaps.empty()) {
            joinError_ = "a damaged archive is not changed: " + joined.gaps.front().text;
            joinErrorCode_ = kErrHeaderBroken;
            return false;
        }
        ::close(fd);
        fd = joined.file.Release();
        return true;
    }

    // Members are known by the names the reader reports (the stored bytes decoded by their flags,
    // Unicode path or code page), not by the bytes libzip hands out.
    void ReadDecodedNames(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return;
        const std::optional<zip::TDirectory> directory = zip::ReadDirectory(fd, st.st_size);
        if (!directory) return;
        for (const zip::TDirectoryEntry& entry : directory->entries)
            decodedNames_[entry.rawName] = entry.name;
    }

    std::string DecodedName(const char* stored) const {
        const auto it = decodedNames_.find(stored);
        return it == decodedNames_.end() ? std::string(stored) : it->second;
    }

    TWriteResult AddFolder(const TFileToAdd& file, bool alreadyThere) {
        if (events_.beginFile && !events_.beginFile(file)) return {kOk, "", true};
        if (alreadyThere) return {};  // a folder entry holds nothing to replace
        const zip_int64_t index = zip_dir_add(archive_.get(), file.storedName.c_str(), ZIP_FL_ENC_UTF_8);
        if (index < 0)
            return ZipFailure("cannot add " + file.storedName, zip_get_error(archive_.get()), path_);
        return Describe(static_cast<zip_uint64_t>(index), file);
    }

    // Puts the source in the archive: a replaced member keeps its place, a new one goes to the end.
    // The member's index, or -1 with the source freed.
    zip_int64_t PlaceSource(zip_source_t* source, const TFileToAdd& file, zip_int64_t replaced) {
        zip_int64_t index = replaced;
        if (replaced >= 0) {
            if (zip_file_replace(archive_.get(), static_cast<zip_uint64_t>(replaced), source, 0) < 0)
                index = -1;
        } else {
            index = zip_file_add(archive_.get(), file.storedName.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        if (index < 0) zip_source_free(source);
        return index;
    }

    // A symlink as Unix zip tools store one: the target as the member's data, stored, S_IFLNK in the
    // mode. The target's bytes live in the file list until the archive is written.
    TWriteResult AddLink(const TFileToAdd& file, zip_int64_t replaced) {
        if (events_.beginFile && !events_.beginFile(file)) return {kOk, "", true};
        zip_source_t* source =
            zip_source_buffer(archive_.get(), file.linkTarget.data(), file.linkTarget.size(), 0);
        if (!source) return ZipFailure("cannot add " + file.storedName, zip_get_error(archive_.get()), path_);
        const zip_int64_t index = PlaceSource(source, file, replaced);
        if (index < 0)
            return ZipFailure("cannot add " + file.storedName, zip_get_error(archive_.get()), path_);
        const auto at = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive_.get(), at, ZIP_CM_STORE, 0) < 0)
            return ZipFailure("cannot add " + file.storedName, zip_get_error(archive_.get()), path_);
        if (!Encrypt(at))
            return ZipFailure("cannot encrypt " + file.storedName, zip_get_error(archive_.get()), path_);
        return Describe(at, file);
    }

    TWriteResult AddFile(const TFileToAdd& file, zip_int64_t replaced) {
        sources_.push_back(std::make_unique<TFileSource>(file, events_));
        zip_source_t* source = sources_.back()->MakeSource(zip_get_error(archive_.get()));
        if (!source) return ZipFailure("cannot add " + file.storedName, zip_get_error(archive_.get()), path_);
        const zip_int64_t index = PlaceSource(source, file, replaced);
        if (index < 0)
            return ZipFailure("cannot add " + file.storedName, zip_get_error(archive_.get()), path_);
        const auto at = static_cast<zip_uint64_t>(index);
        // Without a level, zip's own default (6), not libzip's (9): as fast as the tool users know.
        constexpr zip_uint32_t kZipDefaultLevel = 6;
        const zip_uint32_t level = settings_.compressionLevel > 0
                                       ? static_cast<zip_uint32_t>(settings_.compressionLevel)
                                       : kZipDefaultLevel;
        if (zip_set_file_compression(archive_.get(), at, Method(settings_), level) < 0)
            return ZipFailure("cannot compress " + file.storedName, zip_get_error(archive_.get()), path_);
        if (!Encrypt(at))
            return ZipFailure("cannot encrypt " + file.storedName, zip_get_error(archive_.get()), path_);
        return Describe(at, file);
    }

    // libzip keeps its own copy of the password until the archive is written.
    bool Encrypt(zip_uint64_t index) {
        if (!settings_.password) return true;
        return zip_file_set_encryption(archive_.get(), index, EncryptionMethod(settings_.encryption),
                                       settings_.password->CStr()) == 0;
    }

    TWriteResult Describe(zip_uint64_t index, const TFileToAdd& file) {
        struct stat st {};
        const struct stat* onDisk = LookAt(file, st);
        if (zip_file_set_external_attributes(archive_.get(), index, 0, ZIP_OPSYS_UNIX,
                                             UnixAttributes(file, onDisk)) < 0 ||
            zip_file_set_mtime(archive_.get(), index, static_cast<time_t>(file.writeTime), 0) < 0 ||
            !StoreExactTimes(index, file, onDisk))
            return ZipFailure("cannot describe " + file.storedName, zip_get_error(archive_.get()), path_);
        return {};
    }

    // The DOS time holds even seconds from 1980 on, in no known zone: the extended timestamp
    // beside it has the exact times. A replaced member's old time fields go (readers would
    // prefer NTFS times of the old file).
    bool StoreExactTimes(zip_uint64_t index, const TFileToAdd& file, const struct stat* onDisk) {
        zip_t* archive = archive_.get();
        for (const zip_uint16_t id : {kExtendedTimestamp, kNtfsTimes})
            if (zip_file_extra_fields_count_by_id(archive, index, id, ZIP_FL_LOCAL | ZIP_FL_CENTRAL) > 0 &&
                zip_file_extra_field_delete_by_id(archive, index, id, ZIP_EXTRA_FIELD_ALL,
                                                  ZIP_FL_LOCAL | ZIP_FL_CENTRAL) < 0)
                return false;
        const TExtendedTimestamp stamp = MakeExtendedTimestamp(file, onDisk);
        if (stamp.central.empty()) return true;  // outside the field's 32 bits
        return zip_file_extra_field_set(archive, index, kExtendedTimestamp, ZIP_EXTRA_FIELD_NEW,
                                        stamp.local.data(), zip_uint16_t(stamp.local.size()),
                                        ZIP_FL_LOCAL) == 0 &&
               zip_file_extra_field_set(archive, index, kExtendedTimestamp, ZIP_EXTRA_FIELD_NEW,
                                        stamp.central.data(), zip_uint16_t(stamp.central.size()),
                                        ZIP_FL_CENTRAL) == 0;
    }

    const std::string& path_;
    const TWriteSettings& settings_;
    const TWriteEvents& events_;
    // Declared before the archive, so that the archive is discarded while its sources still live.
    std::unique_ptr<TArchiveTarget> target_;
    std::vector<std::unique_ptr<TFileSource>> sources_;
    TZipPtr archive_;
    std::map<std::string, std::string> decodedNames_;  // stored bytes to the name as read
    std::string joinError_;                            // why a split set cannot be changed
    int joinErrorCode_ = 0;
};

}  // namespace

bool TZipWriter::Encrypts(const std::string& encryption) const {
    const zip_uint16_t method = EncryptionMethod(encryption);
    return method != ZIP_EM_NONE && zip_encryption_method_supported(method, 1) != 0;
}

TWriteResult TZipWriter::Create(const TWriteJob& job) const {
    TZipEdit edit(job.path, job.settings, job.events);
    if (TWriteResult r = edit.Open(true); r.code != kOk) return r;
    if (TWriteResult r = edit.Add(job.files); r.code != kOk || r.cancelled) return r;
    return edit.Close();
}

TWriteResult TZipWriter::Rewrite(const TRewriteJob& job) const {
    TZipEdit edit(job.path, job.settings, job.events);
    if (TWriteResult r = edit.Open(false); r.code != kOk) return r;
    edit.Delete(job.keep);
    if (TWriteResult r = edit.Add(job.files); r.code != kOk || r.cancelled) return r;
    return edit.Close();
}

}  // namespace arc
