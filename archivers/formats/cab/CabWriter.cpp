#include "CabWriter.h"

#include <fcntl.h>
#include <libgcab.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "ArchiveReader.h"
#include "CabFormat.h"
#include "FileHandle.h"
#include "OutputFile.h"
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

std::string GErrorText(const GError* error) {
    return error && error->message ? error->message : "unknown error";
}

// DOS attributes for a file on disk: read-only without any write bit, executable as libgcab's
// "run after extraction" bit, which readers of ours turn back into an executable mode.
guint32 AttributesOf(const std::string& path) {
    struct stat st {};
    guint32 attributes = GCAB_FILE_ATTRIBUTE_ARCH;
    if (::stat(path.c_str(), &st) == 0) {
        if ((st.st_mode & 0222) == 0) attributes |= GCAB_FILE_ATTRIBUTE_RDONLY;
        if ((st.st_mode & 0100) != 0) attributes |= GCAB_FILE_ATTRIBUTE_EXEC;
    }
    return attributes;
}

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
TWriteResult Fill(GCabCabinet* cabinet, const std::vector<const TFileToAdd*>& files, bool compress) {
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
        g_autoptr(GFile) source = g_file_new_for_path(file->sourcePath.c_str());
        g_autoptr(GCabFile) entry = gcab_file_new_with_file(file->storedName.c_str(), source);
        g_autoptr(GDateTime) time = g_date_time_new_from_unix_local(file->writeTime);
        if (time) gcab_file_set_date_time(entry, time);
        gcab_file_set_attributes(entry, AttributesOf(file->sourcePath));
        g_autoptr(GError) error = nullptr;
        if (!gcab_folder_add_file(folder, entry, FALSE, nullptr, &error))
            return Failure(kErrCannotWrite, file->storedName + ": " + GErrorText(error));
        inFolder += file->size;
    }
    return {};
}

// A private folder beside the archive for the members a change keeps, removed with its content.
class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& archive) {
        const std::filesystem::path parent = std::filesystem::path(archive).parent_path();
        std::string pattern = (parent.empty() ? std::string(".") : parent.string()) + "/.arckit-cab-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TScratchFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    std::string path_;
};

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

// The member's decoded bytes into a file of the scratch folder, with its time and mode, so that
// libgcab reads it as any file to add.
TWriteResult SaveMember(TArchiveReader& reader, const TMember& member, const std::string& to) {
    TFileHandle out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid())
        return Failure(kErrTmpOpen, "cannot create a temporary file: " + std::string(std::strerror(errno)));
    for (;;) {
        const void* data = nullptr;
        size_t size = 0;
        int64_t offset = 0;
        const TBlockResult r = reader.ReadBlock(data, size, offset);
        if (r == TBlockResult::End) break;
        if (r == TBlockResult::Unsupported)
            return Failure(kWarnMethod, NamedError(member, "cannot be kept: " + reader.ErrorText()));
        if (r == TBlockResult::Damaged)
            return Failure(kErrHeaderBroken, NamedError(member, reader.ErrorText()));
        if (::lseek(out.Get(), offset, SEEK_SET) < 0 || !WriteAll(out.Get(), data, size))
            return Failure(kErrTmpOpen,
                           "cannot write a temporary file: " + std::string(std::strerror(errno)));
    }
    const struct timespec times[2] = {{member.writeTime.seconds, 0}, {member.writeTime.seconds, 0}};
    (void)::futimens(out.Get(), times);
    (void)::fchmod(out.Get(), member.mode & 0777);
    return {};
}

// What a change writes: the members kept (a file of the same name in its place), then the new files.
TWriteResult KeptMembers(const std::string& path, const std::function<bool(const std::string&)>& keep,
                         const std::vector<TFileToAdd>& files, const std::string& scratch,
                         std::vector<TFileToAdd>& out) {
    static const TCabFormat format;
    TOpenFailure failure;
    auto reader = TArchiveReader::Open(path, format, {}, failure);
    if (!reader) return Failure(failure.code, failure.text);
    std::set<std::string> placed;
    TMember member;
    for (size_t index = 0;; ++index) {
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
        kept.sourcePath = scratch + "/m" + std::to_string(index);
        kept.size = member.size;
        kept.writeTime = member.writeTime.seconds;
        if (TWriteResult saved = SaveMember(*reader, member, kept.sourcePath); saved.code != kOk)
            return saved;
        out.push_back(std::move(kept));
    }
    for (const TFileToAdd& f : files)
        if (!placed.count(f.storedName)) out.push_back(f);
    return {};
}

// The cabinet at path from the files (folders skipped), in place once complete: with the old
// archive's mode, owner and group when one is replaced.
TWriteResult WriteCabinet(const std::string& path, const std::vector<TFileToAdd>& files,
                          const TWriteSettings& settings, const TWriteEvents& events,
                          const struct stat* old) {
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
    if (TWriteResult r = Fill(cabinet, stored, settings.compress); r.code != kOk) return r;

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
    finish.mode = old ? mode_t(old->st_mode & 07777) : lzh::detail::DefaultFileMode();
    finish.owner = old;
    if (const std::error_code ec = out.Commit(finish))
        return Failure(kErrCannotWrite, "cannot put " + path + " in place: " + ec.message());
    return {};
}

}  // namespace

TWriteResult TCabWriter::Create(const std::string& path, const std::vector<TFileToAdd>& files,
                                const TWriteSettings& settings, const TWriteEvents& events) const {
    return WriteCabinet(path, files, settings, events, nullptr);
}

TWriteResult TCabWriter::Rewrite(const std::string& path, const std::function<bool(const std::string&)>& keep,
                                 const std::vector<TFileToAdd>& files, const TWriteSettings& settings,
                                 const TWriteEvents& events) const {
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0)
        return Failure(kErrArcFileOpen, "cannot open the archive: " + std::string(std::strerror(errno)));
    const TScratchFolder scratch(path);
    if (scratch.Path().empty())
        return Failure(kErrTmpOpen,
                       "cannot create a temporary folder beside " + path + ": " + std::strerror(errno));
    std::vector<TFileToAdd> all;
    if (TWriteResult r = KeptMembers(path, keep, files, scratch.Path(), all); r.code != kOk) return r;
    // Progress and the enumeration procedure hear of the files added, not of the members kept.
    std::set<std::string> added;
    for (const TFileToAdd& f : files) added.insert(f.storedName);
    TWriteEvents forwarded;
    if (events.beginFile)
        forwarded.beginFile = [&](const TFileToAdd& f) {
            return !added.count(f.storedName) || events.beginFile(f);
        };
    if (events.fileData)
        forwarded.fileData = [&](const TFileToAdd& f, uint64_t done) {
            return !added.count(f.storedName) || events.fileData(f, done);
        };
    return WriteCabinet(path, all, settings, forwarded, &old);
}

}  // namespace arc
