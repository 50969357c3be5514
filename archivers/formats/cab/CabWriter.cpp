#include "CabWriter.h"

#include <arckit/platform/PrivateTemp.h>
#include <fcntl.h>
#include <libgcab.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "ArchiveReader.h"
#include "CabFormat.h"
#include "FileHandle.h"
#include "FileMode.h"
#include "ReplacementFile.h"

namespace arc {

namespace {

// Every data block holds at most 32 KiB and a folder at most 65535 blocks; a folder is closed well
// before that, and a file that alone would not fit into one is refused.
constexpr uint64_t kFolderLimit = uint64_t(1) << 30;
constexpr uint64_t kFileLimit = uint64_t(65535) * 32768 - 32768;
// The cabinet's own size field is 32 bits.
constexpr uint64_t kCabinetLimit = 0xFFFFFFFFull - (uint64_t(1) << 24);
constexpr size_t kNameLimit = 255;

TWriteResult Failure(int code, std::string text) { return {code, std::move(text), false}; }

// A cabinet stores local DOS times: years 1980 to 2107 (seven bits from 1980), two-second steps.
// A time outside them is stored as the nearest one inside, and said so: the year field would wrap
// (1975 read as 2103).
constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

GDateTime* DosRangeTime(int64_t unixSeconds, bool& clamped) {
    GDateTime* time = g_date_time_new_from_unix_local(unixSeconds);
    const int year = time ? g_date_time_get_year(time) : (unixSeconds < 0 ? 0 : kLastDosYear + 1);
    clamped = year < kFirstDosYear || year > kLastDosYear;
    if (!clamped) return time;
    if (time) g_date_time_unref(time);
    return year < kFirstDosYear ? g_date_time_new_local(kFirstDosYear, 1, 1, 0, 0, 0)
                                : g_date_time_new_local(kLastDosYear, 12, 31, 23, 59, 58);
}

std::string GErrorText(const GError* error) {
    return error && error->message ? error->message : "unknown error";
}

// DOS attributes for a file on disk: read-only without any write bit, executable as libgcab's
// "run after extraction" bit, which readers of ours turn back into an executable mode.
guint32 AttributesOfMode(mode_t mode) {
    guint32 attributes = GCAB_FILE_ATTRIBUTE_ARCH;
    if ((mode & 0222) == 0) attributes |= GCAB_FILE_ATTRIBUTE_RDONLY;
    if ((mode & 0100) != 0) attributes |= GCAB_FILE_ATTRIBUTE_EXEC;
    return attributes;
}

guint32 AttributesOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? AttributesOfMode(st.st_mode) : guint32(GCAB_FILE_ATTRIBUTE_ARCH);
}

// The decoded bytes of the members a change keeps, one after the other in a file without a name
// (beside the archive, on its file system), mapped once complete: nothing of them outlives the
// process, however it ends.
class TKeptPool {
public:
    struct TSlice {
        uint64_t offset = 0;
        uint64_t size = 0;
        mode_t mode = 0644;
    };

    explicit TKeptPool(const std::string& archive) {
        const std::filesystem::path parent = std::filesystem::path(archive).parent_path();
        const std::string folder = parent.empty() ? std::string(".") : parent.string();
        (void)file_.CreateUnnamed(folder, ".arckit-cab-");  // Valid() tells
    }
    ~TKeptPool() {
        if (map_ != MAP_FAILED && map_ != nullptr) ::munmap(map_, mapped_);
    }
    TKeptPool(const TKeptPool&) = delete;
    TKeptPool& operator=(const TKeptPool&) = delete;

    [[nodiscard]] bool Valid() const { return file_.Valid(); }
    [[nodiscard]] int Fd() const { return file_.Fd(); }
    [[nodiscard]] uint64_t End() const { return end_; }
    void Grow(uint64_t end) { end_ = std::max(end_, end); }
    // After the last member: the pool as memory that libgcab reads the kept members from.
    [[nodiscard]] bool Map() {
        if (end_ == 0) return true;
        map_ = ::mmap(nullptr, size_t(end_), PROT_READ, MAP_SHARED, file_.Fd(), 0);
        mapped_ = size_t(end_);
        return map_ != MAP_FAILED;
    }
    [[nodiscard]] GBytes* Bytes(const TSlice& slice) const {
        if (slice.size == 0) return g_bytes_new_static("", 0);
        return g_bytes_new_static(static_cast<const char*>(map_) + slice.offset, gsize(slice.size));
    }

private:
    arckit::TPrivateFile file_;
    uint64_t end_ = 0;
    void* map_ = nullptr;
    size_t mapped_ = 0;
};

// Which of the files to write are kept members, and where their bytes lie in the pool.
using TKeptSlices = std::map<const TFileToAdd*, TKeptPool::TSlice>;

// What a file asks of the cabinet that the format cannot hold, or "".
std::string Unstorable(const TFileToAdd& file) {
    if (file.storedName.size() > kNameLimit) return "name longer than 255 bytes: " + file.storedName;
    if (file.size > kFileLimit) return "file too large for a cabinet: " + file.storedName;
    return {};
}

struct TProgress {
    const TWriteEvents& events;
    const std::vector<const TFileToAdd*>& byIndex;
    GCancellable* cancellable;
    const TFileToAdd* current = nullptr;
    size_t next = 0;
    bool cancelled = false;

    void Stop() {
        cancelled = true;
        g_cancellable_cancel(cancellable);
    }
};

// libgcab names each file before it writes its data, in the order they were added.
gboolean OnFile(GCabFile*, gpointer data) {
    auto& p = *static_cast<TProgress*>(data);
    p.current = p.next < p.byIndex.size() ? p.byIndex[p.next++] : nullptr;
    if (p.current && p.events.beginFile && !p.events.beginFile(*p.current)) p.Stop();
    return TRUE;
}

void OnData(goffset current, goffset, gpointer data) {
    auto& p = *static_cast<TProgress*>(data);
    if (p.current && p.events.fileData && !p.cancelled && !p.events.fileData(*p.current, uint64_t(current)))
        p.Stop();
}

// The cabinet's folders, a new one whenever the current one is full.
TWriteResult Fill(GCabCabinet* cabinet, const std::vector<const TFileToAdd*>& files, bool compress,
                  const TKeptPool* pool, const TKeptSlices& kept, std::vector<TWriteNote>& notes) {
    const gint type = compress ? GCAB_COMPRESSION_MSZIP : GCAB_COMPRESSION_NONE;
    g_autoptr(GCabFolder) folder = nullptr;
    uint64_t inFolder = 0;
    for (const TFileToAdd* file : files) {
        if (!folder || inFolder + file->size > kFolderLimit) {
            g_clear_object(&folder);
            folder = gcab_folder_new(type);
            g_autoptr(GError) error = nullptr;
            if (!gcab_cabinet_add_folder(cabinet, folder, &error))
                return Failure(kErrCannotWrite, "cannot add a folder to the cabinet: " + GErrorText(error));
            inFolder = 0;
        }
        const auto slice = kept.find(file);
        g_autoptr(GCabFile) entry = nullptr;
        if (slice != kept.end() && pool) {
            g_autoptr(GBytes) bytes = pool->Bytes(slice->second);
            entry = gcab_file_new_with_bytes(file->storedName.c_str(), bytes);
            gcab_file_set_attributes(entry, AttributesOfMode(slice->second.mode));
        } else {
            g_autoptr(GFile) source = g_file_new_for_path(file->sourcePath.c_str());
            entry = gcab_file_new_with_file(file->storedName.c_str(), source);
            gcab_file_set_attributes(entry, AttributesOf(file->sourcePath));
        }
        bool clamped = false;
        g_autoptr(GDateTime) time = DosRangeTime(file->writeTime, clamped);
        if (time) gcab_file_set_date_time(entry, time);
        if (clamped && time) {
            g_autofree gchar* stored = g_date_time_format(time, "%Y-%m-%d %H:%M:%S");
            notes.push_back(
                {kWarnUnknownType, file->storedName,
                 std::string("its time is outside what a cabinet holds (1980-01-01 to 2107-12-31); "
                             "stored as ") +
                     (stored ? stored : "?")});
        }
        g_autoptr(GError) error = nullptr;
        if (!gcab_folder_add_file(folder, entry, FALSE, nullptr, &error))
            return Failure(kErrCannotWrite, file->storedName + ": " + GErrorText(error));
        inFolder += file->size;
    }
    return {};
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The member's decoded bytes at the end of the pool.
TWriteResult SaveMember(TArchiveReader& reader, const TMember& member, TKeptPool& pool,
                        TKeptPool::TSlice& slice) {
    slice.offset = pool.End();
    slice.mode = member.mode;
    for (;;) {
        TArchiveReader::TBlock block;
        const TBlockResult r = reader.ReadBlock(block);
        if (r == TBlockResult::End) break;
        if (r == TBlockResult::Unsupported)
            return Failure(kWarnMethod, NamedError(member, "cannot be kept: " + reader.ErrorText()));
        if (r == TBlockResult::Damaged)
            return Failure(kErrHeaderBroken, NamedError(member, reader.ErrorText()));
        const uint64_t at = slice.offset + uint64_t(block.offset);
        if (::lseek(pool.Fd(), off_t(at), SEEK_SET) < 0 || !WriteAll(pool.Fd(), block.data, block.size))
            return Failure(kErrTmpOpen,
                           "cannot write a temporary file: " + std::string(std::strerror(errno)));
        pool.Grow(at + block.size);
    }
    slice.size = member.size;
    pool.Grow(slice.offset + slice.size);  // a member that ends in a hole
    return {};
}

// What a change writes: the members kept (a file of the same name in its place), then the new files.
TWriteResult KeptMembers(const std::string& path, const std::function<bool(const std::string&)>& keep,
                         const std::vector<TFileToAdd>& files, TKeptPool& pool, std::vector<TFileToAdd>& out,
                         std::vector<TKeptPool::TSlice>& slices) {
    static const TCabFormat format;
    TOpenFailure failure;
    auto reader = TArchiveReader::Open(path, format, {}, failure);
    if (!reader) return Failure(failure.code, failure.text);
    std::set<std::string> placed;
    TMember member;
    for (;;) {
        const TNextResult r = reader->Next(member);
        if (r == TNextResult::End) break;
        if (r != TNextResult::Member)
            return Failure(kErrHeaderBroken, NamedError(member, reader->ErrorText()));
        if (!keep(member.name)) continue;
        const auto replacing = std::find_if(files.begin(), files.end(),
                                            [&](const TFileToAdd& f) { return f.storedName == member.name; });
        if (replacing != files.end()) {
            if (placed.insert(member.name).second) out.push_back(*replacing);
            continue;
        }
        TFileToAdd kept;
        kept.storedName = member.name;
        kept.size = member.size;
        kept.writeTime = member.writeTime.seconds;
        TKeptPool::TSlice slice;
        if (TWriteResult saved = SaveMember(*reader, member, pool, slice); saved.code != kOk) return saved;
        out.push_back(std::move(kept));
        slices.resize(out.size());
        slices.back() = slice;
    }
    slices.resize(out.size());  // the files added carry no slice of the pool
    for (const TFileToAdd& f : files)
        if (!placed.count(f.storedName)) out.push_back(f);
    return {};
}

// The cabinet at path from the files (folders skipped), in place once complete: with the old
// archive's mode, owner and group when one is replaced.
TWriteResult WriteCabinet(const std::string& path, const std::vector<TFileToAdd>& files,
                          const TWriteSettings& settings, const TWriteEvents& events, const struct stat* old,
                          const TKeptPool* pool = nullptr, const TKeptSlices& kept = {}) {
    std::vector<const TFileToAdd*> stored;
    uint64_t total = 0;
    for (const TFileToAdd& file : files) {
        if (file.isFolder) continue;
        if (std::string why = Unstorable(file); !why.empty()) return Failure(kErrCannotWrite, why);
        total += file.size;
        stored.push_back(&file);
    }
    if (stored.empty())
        return Failure(kWarnNotExist, "a cabinet holds files only, and none was given: " + path);
    if (total > kCabinetLimit)
        return Failure(kErrCannotWrite, "the files are too large for one cabinet: " + path);

    g_autoptr(GCabCabinet) cabinet = gcab_cabinet_new();
    std::vector<TWriteNote> notes;
    if (TWriteResult r = Fill(cabinet, stored, settings.compress, pool, kept, notes); r.code != kOk) return r;

    TReplacementFile out;
    if (const std::error_code ec = out.Open(path))
        return Failure(kErrTmpOpen, "cannot create a temporary file for " + path + ": " + ec.message());
    // libgcab seeks back to finish its tables: the file is written through a seekable stream of
    // its own, opened on our file through /proc (it may have no name yet).
    const std::string self = "/proc/self/fd/" + std::to_string(out.Fd());
    g_autoptr(GFile) target = g_file_new_for_path(self.c_str());
    g_autoptr(GError) error = nullptr;
    g_autoptr(GFileIOStream) stream = g_file_open_readwrite(target, nullptr, &error);
    if (!stream) return Failure(kErrCannotWrite, "cannot write " + path + ": " + GErrorText(error));
    g_autoptr(GCancellable) cancellable = g_cancellable_new();
    TProgress progress{events, stored, cancellable};
    GOutputStream* output = g_io_stream_get_output_stream(G_IO_STREAM(stream));
    const gboolean written =
        gcab_cabinet_write(cabinet, output, OnFile, OnData, &progress, cancellable, &error);
    if (progress.cancelled) return {kErrUserCancel, "cancelled: " + path, true};
    if (!written) return Failure(kErrCannotWrite, "cannot write " + path + ": " + GErrorText(error));
    if (!g_io_stream_close(G_IO_STREAM(stream), nullptr, &error))
        return Failure(kErrCannotWrite, "cannot write " + path + ": " + GErrorText(error));
    TReplacementFile::TFinish finish;
    finish.mode = old ? mode_t(old->st_mode & 07777) : DefaultFileMode();
    finish.owner = old;
    if (const std::error_code ec = out.Commit(finish))
        return Failure(kErrCannotWrite, "cannot put " + path + " in place: " + ec.message());
    return {kOk, "", false, std::move(notes)};
}

}  // namespace

TWriteResult TCabWriter::Create(const TWriteJob& job) const {
    return WriteCabinet(job.path, job.files, job.settings, job.events, nullptr);
}

TWriteResult TCabWriter::Rewrite(const TRewriteJob& job) const {
    struct stat old {};
    if (::stat(job.path.c_str(), &old) != 0)
        return Failure(kErrArcFileOpen, "cannot open the archive: " + std::string(std::strerror(errno)));
    TKeptPool pool(job.path);
    if (!pool.Valid())
        return Failure(kErrTmpOpen,
                       "cannot create a temporary file beside " + job.path + ": " + std::strerror(errno));
    std::vector<TFileToAdd> all;
    std::vector<TKeptPool::TSlice> slices;
    if (TWriteResult r = KeptMembers(job.path, job.keep, job.files, pool, all, slices); r.code != kOk)
        return r;
    if (!pool.Map())
        return Failure(kErrTmpOpen,
                       "cannot read back the members kept: " + std::string(std::strerror(errno)));
    TKeptSlices kept;
    for (size_t i = 0; i < slices.size() && i < all.size(); ++i)
        if (all[i].sourcePath.empty() && !all[i].isFolder) kept[&all[i]] = slices[i];
    // Progress and the enumeration procedure hear of the job.files added, not of the members kept.
    std::set<std::string> added;
    for (const TFileToAdd& f : job.files) added.insert(f.storedName);
    TWriteEvents forwarded;
    if (job.events.beginFile)
        forwarded.beginFile = [&](const TFileToAdd& f) {
            return !added.count(f.storedName) || job.events.beginFile(f);
        };
    if (job.events.fileData)
        forwarded.fileData = [&](const TFileToAdd& f, uint64_t done) {
            return !added.count(f.storedName) || job.events.fileData(f, done);
        };
    return WriteCabinet(job.path, all, job.settings, forwarded, &old, &pool, kept);
}

}  // namespace arc
