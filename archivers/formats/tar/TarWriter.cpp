#include "TarWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <arckit/platform/CodePage.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "CompressorThreads.h"
#include "FileHandle.h"
#include "FileMode.h"
#include "ReplacementFile.h"
#include "ResultCodes.h"
#include "Utf8Locale.h"

namespace arc {

namespace {

// 262144 bytes, so four full reads make up one kProgressStep of 1048576.
constexpr size_t kChunk = 256 * 1024;
constexpr uint64_t kProgressStep = 1 << 20;

// A Linux name is bytes: one that is no UTF-8 goes in as they are, and libarchive marks its pax
// header hdrcharset=BINARY, so that every tar reader gives the same bytes back.
void SetPathname(struct archive_entry* entry, const std::string& name) {
    // ASCII is the same bytes in the locale's form: libarchive then converts nothing per member.
    if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        archive_entry_copy_pathname(entry, name.c_str());
    else if (arckit::IsValidUtf8(name))
        archive_entry_set_pathname_utf8(entry, name.c_str());
    else
        archive_entry_copy_pathname(entry, name.c_str());
}

// archive_write_free also closes an archive that is still open, which can push out buffered data.
// Its result is dropped here, so Commit closes explicitly first to see write errors.
struct TWriteFree {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
// Frees the reader but leaves the descriptor given to archive_read_open_fd open; Rewrite holds
// that one in its own handle.
struct TReadFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
// For entries made with archive_entry_new. The entry that archive_read_next_header hands out
// belongs to the reader and must not be wrapped in this.
struct TEntryFree {
    void operator()(struct archive_entry* e) const { archive_entry_free(e); }
};
using TWritePtr = std::unique_ptr<struct archive, TWriteFree>;
using TReadPtr = std::unique_ptr<struct archive, TReadFree>;
using TEntryPtr = std::unique_ptr<struct archive_entry, TEntryFree>;

TWriteResult Failure(int code, const std::string& text) { return {code, text, false}; }
// A cancel carries kOk, so a caller that tests the code alone would take it for success; Ends
// tests both.
TWriteResult Cancelled() { return {kOk, "", true}; }

// Gives a folder one key however it is spelled: "docs/" from a tar and "docs" from a caller both
// become "docs". The size check keeps a lone "/" from turning into an empty name.
std::string WithoutTrailingSlash(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Where libarchive's output goes: the replacement file, and how much of it the kernel was told to
// start writing back.
struct TSink {
    int fd = -1;
    off_t written = 0;
    off_t writebackFrom = 0;
};

// Starts the disk writing what is done, every few MiB, while the archive is still being made: the
// fsync before the rename then waits for the tail only instead of the whole archive. A hint: where
// the file system has no such call the fsync does it all, as before.
void StartWriteback(TSink& sink) {
    constexpr off_t kWritebackStep = 8 << 20;
    if (sink.written - sink.writebackFrom < kWritebackStep) return;
    (void)::sync_file_range(sink.fd, sink.writebackFrom, sink.written - sink.writebackFrom,
                            SYNC_FILE_RANGE_WRITE);
    sink.writebackFrom = sink.written;
}

// libarchive writes into the replacement file, never a file of its own.
la_ssize_t WriteToFd(struct archive* a, void* client, const void* buffer, size_t length) {
    TSink& sink = *static_cast<TSink*>(client);
    const int fd = sink.fd;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            archive_set_error(a, errno, "%s", std::strerror(errno));
            return -1;
        }
        done += size_t(n);
    }
    sink.written += off_t(length);
    StartWriteback(sink);
    return la_ssize_t(length);
}

// The header a new archive's members get. libarchive's pax writer copies every header record
// it is given (a third of writing small files); its ustar writer does not, and writes the same
// bytes for a member that fits a ustar header. Ustar is only tried where every member fits, and a
// member found not to fit at its turn (a size, time or owner out of range) starts the archive again
// with pax headers.
enum class THeaders { Pax, Ustar };

constexpr size_t kUstarName = 100;                      // a longer name would be split or need a pax header
constexpr uint64_t kUstarNumber12 = uint64_t(1) << 33;  // 11 octal digits: size and time
constexpr uint64_t kUstarNumber8 = uint64_t(1) << 21;   // 7 octal digits: uid and gid

bool IsAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool NameFitsUstar(const std::string& name) { return name.size() <= kUstarName && IsAscii(name); }

// What a ustar header holds for every file of the list, as far as the list knows.
bool ListFitsUstar(const std::vector<TFileToAdd>& files) {
    return std::all_of(files.begin(), files.end(), [](const TFileToAdd& f) {
        const size_t folderSlash = f.isFolder ? 1 : 0;
        return f.storedName.size() + folderSlash <= kUstarName && IsAscii(f.storedName) &&
               (!f.isLink || NameFitsUstar(f.linkTarget));
    });
}

bool NumbersFitUstar(uint64_t size, int64_t mtime, uint64_t uid, uint64_t gid) {
    return size < kUstarNumber12 && mtime >= 0 && uint64_t(mtime) < kUstarNumber12 && uid < kUstarNumber8 &&
           gid < kUstarNumber8;
}

// One new archive being written, from the first header to the rename that puts it in place.
class TTarOutput {
public:
    TTarOutput(const std::string& path, const TWriteSettings& settings, const TWriteEvents& events,
               THeaders headers = THeaders::Pax)
        : path_(path), settings_(settings), events_(events), headers_(headers) {}

    // A member did not fit a ustar header: this output is to be given up for one with pax headers.
    [[nodiscard]] bool NeedsPax() const { return needsPax_; }
    // Members already reported by an output given up are written again without a word.
    void Quiet(bool begin, bool data) {
        quietBegin_ = begin;
        quietData_ = data;
    }

    TWriteResult Open() {
        if (const std::error_code ec = out_.Open(path_); ec)
            return Failure(kErrTmpOpen, "cannot make the new archive (" + ec.message() + "): " + path_);
        sink_.fd = out_.Fd();
        archive_.reset(archive_write_new());
        entry_.reset(archive_entry_new());
        if (!archive_ || !entry_) return Failure(kErrNoMemory, "out of memory: " + path_);
        struct archive* a = archive_.get();
        const int format = headers_ == THeaders::Ustar ? archive_write_set_format_ustar(a)
                                                       : archive_write_set_format_pax_restricted(a);
        if (format != ARCHIVE_OK || !SetCompression() ||
            archive_write_set_bytes_per_block(a, int(kChunk)) != ARCHIVE_OK || !PadOnlyPlainTar() ||
            archive_write_open(a, &sink_, nullptr, WriteToFd, nullptr) != ARCHIVE_OK)
            return LibarchiveFailure("cannot start the archive");
        return {};
    }

    // Copies the member the reader is at, holes written as zeros.
    TWriteResult CopyMember(struct archive* reader, struct archive_entry* entry) {
        // archive_read_data delivers holes as zero bytes, so the data goes out at full length. The
        // hole map has to go, or the header would describe a layout that the data doesn't have.
        archive_entry_sparse_clear(entry);
        // Libarchive's codes are negative and fall with severity: ARCHIVE_WARN still means the
        // header was written, while anything below it means this member failed.
        if (archive_write_header(archive_.get(), entry) < ARCHIVE_WARN)
            return LibarchiveFailure("cannot copy " + std::string(archive_entry_pathname(entry)));
        std::vector<char>& buffer = buffer_;
        for (;;) {
            // Zero is the end of this member, not of the archive. A negative result is the old
            // archive's fault, so the text comes from the reader and not from the writer.
            const la_ssize_t n = archive_read_data(reader, buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0)
                return Failure(kErrHeaderBroken, std::string("cannot read the old archive (") +
                                                     archive_error_string(reader) + "): " + path_);
            if (archive_write_data(archive_.get(), buffer.data(), size_t(n)) != n)
                return LibarchiveFailure("cannot write the archive");
        }
        return {};
    }

    TWriteResult AddLink(const TFileToAdd& file) {
        struct stat st {};
        if (::lstat(file.sourcePath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return Failure(kWarnFileOpen, "the symlink is gone or changed: " + file.sourcePath);
        TEntryPtr& entry = FreshEntry();
        SetPathname(entry.get(), file.storedName);
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        if (arckit::IsValidUtf8(file.linkTarget))
            archive_entry_set_symlink_utf8(entry.get(), file.linkTarget.c_str());
        else
            archive_entry_copy_symlink(entry.get(), file.linkTarget.c_str());
        archive_entry_set_size(entry.get(), 0);
        archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
        archive_entry_set_uid(entry.get(), st.st_uid);
        archive_entry_set_gid(entry.get(), st.st_gid);
        if (headers_ == THeaders::Ustar && !NumbersFitUstar(0, st.st_mtim.tv_sec, st.st_uid, st.st_gid))
            return PaxNeeded(file);
        if (archive_write_header(archive_.get(), entry.get()) < ARCHIVE_WARN)
            return LibarchiveFailure("cannot add " + file.storedName);
        return {};
    }

    TWriteResult AddFile(const TFileToAdd& file) {
        if (!quietBegin_ && events_.beginFile && !events_.beginFile(file)) return Cancelled();
        if (file.isLink) return AddLink(file);
        TEntryPtr& entry = FreshEntry();
        struct stat st {};
        int fd = -1;
        if (!file.sourcePath.empty()) {
            fd = ::open(file.sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                const int error = errno;
                if (fd >= 0) ::close(fd);
                return Failure(kWarnFileOpen,
                               std::string("cannot read (") + std::strerror(error) + "): " + file.sourcePath);
            }
        }
        const TFileHandle source(fd);
        if (fd >= 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            return Failure(kWarnFileOpen, "not a regular file or folder: " + file.sourcePath);
        const bool folder = file.isFolder || (fd >= 0 && S_ISDIR(st.st_mode));
        if (folder)
            SetPathname(entry.get(), file.storedName + "/");
        else
            SetPathname(entry.get(), file.storedName);
        archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
        // Permission bits only: set-id bits of the files added mean nothing to whoever extracts them.
        archive_entry_set_perm(entry.get(), fd >= 0 ? (st.st_mode & 0777) : (folder ? 0755 : 0644));
        const uint64_t size = folder ? 0 : (fd >= 0 ? uint64_t(st.st_size) : 0);
        archive_entry_set_size(entry.get(), la_int64_t(size));
        if (fd >= 0) {
            archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
            archive_entry_set_uid(entry.get(), st.st_uid);
            archive_entry_set_gid(entry.get(), st.st_gid);
        } else {
            archive_entry_set_mtime(entry.get(), file.writeTime, 0);
        }
        if (headers_ == THeaders::Ustar &&
            (file.storedName.size() + (folder ? 1 : 0) > kUstarName ||
             !NumbersFitUstar(size, fd >= 0 ? st.st_mtim.tv_sec : file.writeTime, fd >= 0 ? st.st_uid : 0,
                              fd >= 0 ? st.st_gid : 0)))
            return PaxNeeded(file);
        if (archive_write_header(archive_.get(), entry.get()) < ARCHIVE_WARN)
            return LibarchiveFailure("cannot add " + file.storedName);
        if (folder || size == 0) return {};
        return CopyData(file, source.Get(), size);
    }

    TWriteResult Commit(const struct stat* old) {
        if (archive_write_close(archive_.get()) != ARCHIVE_OK)
            return LibarchiveFailure("cannot write the archive");
        TReplacementFile::TFinish finish;
        finish.mode = old ? (old->st_mode & 07777) : DefaultFileMode();
        finish.owner = old;
        if (const std::error_code ec = out_.Commit(finish); ec)
            return Failure(kErrCannotWrite,
                           "cannot put the new archive in place (" + ec.message() + "): " + path_);
        return {};
    }

private:
    // One buffer for every file: filling a fresh one for each cost a sixth of writing small files.
    std::vector<char> buffer_ = std::vector<char>(kChunk);
    // One header record for every file, emptied for each: no allocation of its own per file.
    TEntryPtr entry_;

    TEntryPtr& FreshEntry() {
        archive_entry_clear(entry_.get());
        return entry_;
    }

    // A plain tar ends padded to whole 10 KiB records as tar writes it (the writes themselves are
    // larger); padding behind a compressed stream would be garbage to the decompressor (zstd refuses
    // the file).
    bool PadOnlyPlainTar() {
        constexpr int kTarRecord = 10240;
        const bool plain = TarCompressionFor(path_, settings_.compression) == "none";
        return archive_write_set_bytes_in_last_block(archive_.get(), plain ? kTarRecord : 1) == ARCHIVE_OK;
    }

    bool SetCompression() {
        struct archive* a = archive_.get();
        const std::string kind = TarCompressionFor(path_, settings_.compression);
        const int level = settings_.compressionLevel;
        int r = ARCHIVE_OK;
        if (kind == "gzip") {
            r = archive_write_add_filter_gzip(a);
            // Without a level gzip's own 6; the timestamp of gzip's header says nothing useful.
            if (r == ARCHIVE_OK)
                r = archive_write_set_filter_option(a, "gzip", "compression-level",
                                                    std::to_string(level > 0 ? level : 6).c_str());
        } else if (kind == "bzip2") {
            r = archive_write_add_filter_bzip2(a);
            if (r == ARCHIVE_OK && level > 0)
                r = archive_write_set_filter_option(a, "bzip2", "compression-level",
                                                    std::to_string(level).c_str());
        } else if (kind == "xz") {
            r = archive_write_add_filter_xz(a);
            if (r == ARCHIVE_OK && level > 0)
                r = archive_write_set_filter_option(a, "xz", "compression-level",
                                                    std::to_string(level).c_str());
            if (r == ARCHIVE_OK) r = UseCompressorThreads(a, "xz");
        } else if (kind == "lzma") {
            r = archive_write_add_filter_lzma(a);
            if (r == ARCHIVE_OK && level > 0)
                r = archive_write_set_filter_option(a, "lzma", "compression-level",
                                                    std::to_string(level).c_str());
        } else if (kind == "lz4") {
            r = archive_write_add_filter_lz4(a);
            if (r == ARCHIVE_OK && level > 0)
                r = archive_write_set_filter_option(a, "lz4", "compression-level",
                                                    std::to_string(level).c_str());
        } else if (kind == "zstd") {
            r = archive_write_add_filter_zstd(a);
            if (r == ARCHIVE_OK && level > 0)
                r = archive_write_set_filter_option(a, "zstd", "compression-level",
                                                    std::to_string(level).c_str());
            if (r == ARCHIVE_OK) r = UseCompressorThreads(a, "zstd");
        }
        return r == ARCHIVE_OK;
    }

    // xz and zstd compress on the CPUs this process may use, as xz -T0 and zstd -T0 do; the streams
    // stay standard ones that any decoder reads. A libarchive without the option (a warning, not a
    // failure) compresses on one thread as before.
    int UseCompressorThreads(struct archive* a, const char* filter) const {
        const int level = settings_.compressionLevel > 0 ? settings_.compressionLevel : -1;
        const unsigned threads = std::string_view(filter) == "xz" ? XzThreads(level) : ZstdThreads();
        const int r = archive_write_set_filter_option(a, filter, "threads", std::to_string(threads).c_str());
        return r == ARCHIVE_WARN ? ARCHIVE_OK : r;
    }

    TWriteResult CopyData(const TFileToAdd& file, int fd, uint64_t size) {
        std::vector<char>& buffer = buffer_;
        uint64_t done = 0, reported = 0;
        while (done < size) {
            const size_t want = size_t(std::min<uint64_t>(buffer.size(), size - done));
            const ssize_t n = ::read(fd, buffer.data(), want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                return Failure(kWarnFileOpen,
                               std::string("cannot read (") + std::strerror(errno) + "): " + file.sourcePath);
            // The header already holds the size: a file that shrank cannot be stored as it was.
            if (n == 0)
                return Failure(kWarnFileOpen, "the file changed while it was read: " + file.sourcePath);
            if (archive_write_data(archive_.get(), buffer.data(), size_t(n)) != n)
                return LibarchiveFailure("cannot write the archive");
            done += uint64_t(n);
            if (!quietData_ && events_.fileData && (done - reported >= kProgressStep || done == size)) {
                reported = done;
                if (!events_.fileData(file, done)) return Cancelled();
            }
        }
        return {};
    }

    TWriteResult PaxNeeded(const TFileToAdd& file) {
        needsPax_ = true;
        return Failure(kErrCannotWrite, "no ustar header holds " + file.storedName + ": " + path_);
    }

    // Turns the writer's last error into a result. Out of memory has its own code, and everything
    // else counts as a write failure.
    TWriteResult LibarchiveFailure(const std::string& what) {
        const char* why = archive_ ? archive_error_string(archive_.get()) : nullptr;
        const int error = archive_ ? archive_errno(archive_.get()) : 0;
        const int code = error == ENOMEM ? kErrNoMemory : kErrCannotWrite;
        return Failure(code, what + " (" + (why ? why : "libarchive") + "): " + path_);
    }

    const std::string& path_;
    const TWriteSettings& settings_;
    const TWriteEvents& events_;
    THeaders headers_;
    bool needsPax_ = false;
    bool quietBegin_ = false, quietData_ = false;
    TReplacementFile out_;
    TSink sink_;
    TWritePtr archive_;  // freed before out_ is discarded: it writes to out_'s descriptor
};

// True when the run must stop, for a failure as well as for a cancel.
bool Ends(const TWriteResult& r) { return r.code != kOk || r.cancelled; }

// reported: how many files a given-up output already began (and wrote, but for the last), whose
// events are not sent again; stopped: where this output stopped.
TWriteResult AddAll(TTarOutput& output, const std::vector<TFileToAdd>& files,
                    const std::map<std::string, size_t>& skip, size_t reported = 0,
                    size_t* stopped = nullptr) {
    for (size_t i = 0; i < files.size(); ++i) {
        if (!skip.empty() && skip.count(WithoutTrailingSlash(files[i].storedName))) continue;
        output.Quiet(i < reported, i + 1 < reported);
        if (TWriteResult r = output.AddFile(files[i]); Ends(r)) {
            if (stopped) *stopped = i;
            return r;
        }
    }
    return {};
}

}  // namespace

namespace {

// The compression an archive's name says, "none" when it says none.
std::string CompressionOfName(const std::string& path) {
    struct TSuffix {
        std::string_view suffix, compression;
    };
    // Rows that can match the same name agree on the compression, so their order doesn't matter.
    // The 19 must equal the number of rows: a spare row would have an empty suffix, which every
    // path ends in.
    static constexpr std::array<TSuffix, 19> kSuffixes{{{".tar.gz", "gzip"},
                                                        {".tgz", "gzip"},
                                                        {".taz", "gzip"},
                                                        {".gz", "gzip"},
                                                        {".tar.bz2", "bzip2"},
                                                        {".tbz", "bzip2"},
                                                        {".tbz2", "bzip2"},
                                                        {".bz2", "bzip2"},
                                                        {".tar.xz", "xz"},
                                                        {".txz", "xz"},
                                                        {".xz", "xz"},
                                                        {".tar.zst", "zstd"},
                                                        {".tzst", "zstd"},
                                                        {".zst", "zstd"},
                                                        {".tar.lzma", "lzma"},
                                                        {".tlz", "lzma"},
                                                        {".lzma", "lzma"},
                                                        {".tar.lz4", "lz4"},
                                                        {".lz4", "lz4"}}};
    for (const TSuffix& s : kSuffixes)
        if (EndsWith(path, s.suffix)) return std::string(s.compression);
    return "none";
}

}  // namespace

// For "a.tar.xz", an empty request or "gzip" gives "xz", while "bzip2" gives "bzip2". For "a.tar",
// "gzip" stays "gzip".
std::string TarCompressionFor(const std::string& path, const std::string& asked) {
    const std::string byName = CompressionOfName(path);
    if (asked.empty()) return byName;
    // The compressed-tar driver sends "-z" for every archive it makes: a name that says another
    // compression is what the user asked for (a.tar.xz holding gzip is no xz file).
    if (asked == "gzip" && byName != "none") return byName;
    return asked;
}

TWriteResult TTarWriter::Create(const TWriteJob& job) const {
    TScopedUtf8Locale locale;
    size_t reported = 0;
    if (ListFitsUstar(job.files)) {
        TTarOutput output(job.path, job.settings, job.events, THeaders::Ustar);
        if (TWriteResult r = output.Open(); Ends(r)) return r;
        size_t stopped = 0;
        TWriteResult r = AddAll(output, job.files, {}, 0, &stopped);
        if (!output.NeedsPax()) return Ends(r) ? r : output.Commit(nullptr);
        reported = stopped + 1;  // the member that did not fit was begun, not written
    }
    TTarOutput output(job.path, job.settings, job.events);
    if (TWriteResult r = output.Open(); Ends(r)) return r;
    if (TWriteResult r = AddAll(output, job.files, {}, reported); Ends(r)) return r;
    return output.Commit(nullptr);
}

TWriteResult TTarWriter::Rewrite(const TRewriteJob& job) const {
    TScopedUtf8Locale locale;
    const TFileHandle oldFile(::open(job.path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat oldStat {};
    if (!oldFile.Valid() || ::fstat(oldFile.Get(), &oldStat) != 0)
        return Failure(kErrArcFileOpen,
                       std::string("cannot open (") + std::strerror(errno) + "): " + job.path);
    TReadPtr reader(archive_read_new());
    if (!reader) return Failure(kErrNoMemory, "out of memory: " + job.path);
    // The compressions our reader takes, each through its library: libarchive's "all" would also
    // run outside programs (lrzip, lzop, grzip) chosen by the file's content.
    for (const auto enable :
         {archive_read_support_filter_gzip, archive_read_support_filter_bzip2, archive_read_support_filter_xz,
          archive_read_support_filter_lzma, archive_read_support_filter_compress,
          archive_read_support_filter_zstd, archive_read_support_filter_lz4})
        enable(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    if (archive_read_open_fd(reader.get(), oldFile.Get(), 64 * 1024) != ARCHIVE_OK)
        return Failure(kErrNotSupport, "only tar archives can be changed: " + job.path);
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < job.files.size(); ++i) byName[WithoutTrailingSlash(job.files[i].storedName)] = i;
    TTarOutput output(job.path, job.settings, job.events);
    if (TWriteResult r = output.Open(); Ends(r)) return r;
    std::map<std::string, size_t> written;
    struct archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const std::string name = utf8 ? utf8 : archive_entry_pathname(entry);
        if (!job.keep(name)) continue;
        const std::string bare = WithoutTrailingSlash(name);
        const auto replacement = byName.find(bare);
        // A file of the same name replaces the member in its place.
        TWriteResult step = replacement == byName.end() || written.count(bare)
                                ? output.CopyMember(reader.get(), entry)
                                : output.AddFile(job.files[replacement->second]);
        if (Ends(step)) return step;
        if (replacement != byName.end()) written[bare] = replacement->second;
    }
    if (r != ARCHIVE_EOF)
        return Failure(kErrHeaderBroken, std::string("cannot read the old archive (") +
                                             archive_error_string(reader.get()) + "): " + job.path);
    if (TWriteResult step = AddAll(output, job.files, written); Ends(step)) return step;
    return output.Commit(&oldStat);
}

}  // namespace arc
