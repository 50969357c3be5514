/*
 * Both entry points check every new name before any output exists, then have one builder send
 * members to one output file in archive order, add the end byte, and commit as the last step; each
 * early return leaves the output uncommitted. The builder turns a source's stat data and parsed
 * name into header fields, and either writes a fresh member or copies an old one byte for byte. A
 * file's header is written ahead of its data with provisional values and patched once the data is
 * known, so its length must be settled before the data starts. The parsed key, without a folder's
 * trailing slash, is what ties new names to each other and to old members.
 */
#include "LzhWriter.h"

#include <arckit/platform/FileTime.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "FileMode.h"
#include "HeaderWriter.h"
#include "LzhReader.h"
#include "OutputFile.h"
#include "StoredName.h"

namespace arc::lzh {
namespace {

using detail::TNewHeaderFields;
using detail::TOutputFile;
using detail::TStoredName;

constexpr size_t kReadChunk = 256 * 1024;
// Checked once per chunk read, so with full 256 KiB reads a Data report falls on every fourth
// chunk.
constexpr uint64_t kProgressStep = 1u << 20;
constexpr uint16_t kDosReadOnly = 0x01;
constexpr uint16_t kDosDirectory = 0x10;
constexpr uint16_t kDosArchive = 0x20;

// Reads errno, so call it straight after the failing call, before another call can overwrite it.
// In a return statement the message is built before a local TFd closes its descriptor.
TLzhStatus IoError(const std::string& what, const std::string& path) {
    return {TLzhErrorCode::Io, what + " " + path + ": " + std::strerror(errno)};
}

TLzhStatus AbortedStatus() { return {TLzhErrorCode::Aborted, "stopped by the progress callback"}; }

// Owns a descriptor until the end of the scope. A failed open's -1 may be passed in and is not
// closed; copying is deleted because two owners would close the same number twice.
class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    [[nodiscard]] int Get() const { return fd_; }

private:
    int fd_;
};

uint64_t FileTimeTicks(const struct timespec& t) {
    return arckit::FileTimeToUInt64(arckit::UnixTimeToFileTime(t.tv_sec, uint32_t(t.tv_nsec)));
}

// Clamps instead of casting, since a cast would wrap: -1, one second before 1970, would become
// 4294967295, a time in 2106.
uint32_t UnixTime32(time_t t) { return t < 0 ? 0 : t > time_t(UINT32_MAX) ? UINT32_MAX : uint32_t(t); }

// The DOS date and time (local) of levels 0/1; a time outside 1980-2107 is held at the nearer end.
uint32_t DosTime(time_t utcSeconds) {
    // The date sits in the high 16 bits as (year - 1980) << 9 | month << 5 | day, so 0x0021 is
    // year 0, month 1, day 1. The low half is hour << 11 | minute << 5 | seconds / 2, which is why
    // the latest time ends in 29, meaning 58 seconds.
    constexpr uint32_t kEarliest = (uint32_t(0x0021) << 16);  // 1980-01-01 00:00:00
    constexpr uint32_t kLatest =
        (uint32_t((127 << 9) | (12 << 5) | 31) << 16) | ((23 << 11) | (59 << 5) | 29);
    // Shifted to local time before it is split up, because DOS date fields carry no time zone.
    const arckit::FILETIME local = arckit::UnixTimeToFileTime(arckit::UtcSecondsToLocal(utcSeconds));
    arckit::WORD date = 0, time = 0;
    if (arckit::FileTimeToDosDateTime(&local, &date, &time)) return (uint32_t(date) << 16) | time;
    constexpr time_t k1980 = 315532800;  // 1980-01-01 in Unix seconds: which end it is past
    return utcSeconds < k1980 ? kEarliest : kLatest;
}

// The level-0 Unix extension has 16-bit owner fields; an id beyond them is written as the kernel's
// overflow id (nobody) rather than cut to another user's.
uint16_t OwnerId16(uint32_t id) { return id <= 0xFFFF ? uint16_t(id) : uint16_t(65534); }

// Times, mode and attributes of a source (or "now" for a folder without one).
void TakeMetadata(const struct stat& st, TNewHeaderFields& f) {
    // Every form of the time is filled in, since the header level is not known here; it is given
    // only later, to BuildHeader.
    f.unixTime = UnixTime32(st.st_mtim.tv_sec);
    f.dosTime = DosTime(st.st_mtim.tv_sec);
    f.unixUid = OwnerId16(st.st_uid);
    f.unixGid = OwnerId16(st.st_gid);
    // Linux has no creation time in stat; the modification time stands in for it.
    f.windowsTimes = std::array<uint64_t, 3>{FileTimeTicks(st.st_mtim), FileTimeTicks(st.st_mtim),
                                             FileTimeTicks(st.st_atim)};
    // The file type bits are kept with the permissions, so a 0644 file gives 0100644. Links depend
    // on this: they share "-lhd-" with folders, and the mode is what says symlink.
    f.unixMode = uint16_t(st.st_mode & 0xFFFF);
    // Only the owner's write bit counts for read-only: mode 0644 gives 0x20, mode 0444 gives 0x21.
    // Whatever is not a directory, a symlink included, takes the second branch.
    if (S_ISDIR(st.st_mode))
        f.dosAttributes = kDosDirectory;
    else
        f.dosAttributes = (st.st_mode & S_IWUSR) ? kDosArchive : uint16_t(kDosArchive | kDosReadOnly);
}

// A symlink's stored name: its own name, "|", and its target.
TStoredName LinkName(const TStoredName& name, const std::string& target) {
    // Works on a copy and leaves key alone, so duplicate checks, progress and the report still see
    // the link's own name. For "dir/a" with target "../b" the components become "dir" and
    // "a|../b": slashes in the target do not split it. The name must have at least one component.
    TStoredName link = name;
    link.components.back() += "|" + target;
    return link;
}

// An existing symlink at the archive path is followed, so that the file it points to is changed.
std::string ResolveArchivePath(const std::string& path) {
    // lstat looks at the link itself; stat would follow it and S_ISLNK could not be true.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // realpath fails when the link's target does not exist, and the path is then used as
        // given. With a null buffer it allocates the result, which must be freed.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            std::string resolved(real);
            std::free(real);
            return resolved;
        }
    }
    return path;
}

// Writes members to the output in the order of the calls. Finish must come once, after the last
// member, and committing is left to the caller. The output, path and options are held by reference
// and must outlive the builder.
class TArchiveBuilder {
public:
    TArchiveBuilder(TOutputFile& out, const std::string& archivePath, const TWriteOptions& options,
                    TWriteReport* report)
        : out_(out), archivePath_(archivePath), options_(options), report_(report) {}

    // Copies the half-open range from..to. A short read is fine, as from advances by what arrived:
    // 600 KiB in full reads goes as 256, 256 and 88.
    TLzhStatus CopyBytes(const TByteSource& source, uint64_t from, uint64_t to) {
        std::vector<uint8_t> buffer(kReadChunk);
        while (from < to) {
            const size_t want = size_t(std::min<uint64_t>(buffer.size(), to - from));
            const int64_t n = source.ReadAt(from, buffer.data(), want);
            // Zero counts as failure too: the source ended before the range did, and the loop
            // would otherwise spin forever.
            if (n <= 0) return {TLzhErrorCode::Io, "cannot read the old archive"};
            if (auto st = out_.Write(buffer.data(), size_t(n)); !st) return st;
            from += uint64_t(n);
        }
        return {};
    }

    // Copies without decoding, so the sizes and method are known at Begin already. No Data stage
    // is reported, and the callback can stop the copy only before or after it.
    TLzhStatus CopyMember(const TByteSource& source, const TLzhMember& m) {
        TProgressInfo info = Info(TProgressStage::Begin, TMemberAction::Copy, m.name);
        info.originalSize = m.originalSize;
        info.packedSize = m.packedSize;
        info.method = m.method;
        if (Ask(info) == TProgressAnswer::Abort) return AbortedStatus();
        // Header and data are adjacent, so one range covers both: a header at 100 with 50 bytes
        // and 1000 packed bytes is copied from 100 to 1150.
        if (auto st = CopyBytes(source, m.headerOffset, m.dataOffset + m.packedSize); !st) return st;
        info.stage = TProgressStage::End;
        info.bytesDone = m.originalSize;
        if (Ask(info) == TProgressAnswer::Abort) return AbortedStatus();
        // Recorded only after End was answered with Continue, so a member aborted there is not in
        // the report.
        Record(m.name, TMemberAction::Copy, m.method, m.originalSize, m.packedSize, m.crc);
        return {};
    }

    // A link target decides first, whatever isFolder says.
    TLzhStatus AddMember(const TNewMember& m, const TStoredName& name, TMemberAction action) {
        if (!m.linkTarget.empty()) return AddLink(m, name, action);
        return m.isFolder ? AddFolder(m, name, action) : AddFile(m, name, action);
    }

    TLzhStatus Finish() {
        const uint8_t end = 0;
        return out_.Write(&end, 1);
    }

private:
    // The result holds views, not copies: the string behind name must live as long as the info is
    // used. The archive path is the one the caller gave, even where a symlink was followed.
    TProgressInfo Info(TProgressStage stage, TMemberAction action, std::string_view name) const {
        TProgressInfo info;
        info.stage = stage;
        info.action = action;
        info.name = name;
        info.archivePath = archivePath_;
        return info;
    }

    TProgressAnswer Ask(const TProgressInfo& info) const {
        return options_.progress ? options_.progress(info) : TProgressAnswer::Continue;
    }

    void Record(const std::string& name, TMemberAction action, const std::string& method, uint64_t original,
                uint64_t packed, uint16_t crc) {
        if (report_) report_->members.push_back({name, action, method, original, packed, crc});
    }

    // Leaves the built header in bytes, so that AddFile can compare its length with the final one.
    TLzhStatus WriteHeader(const TNewHeaderFields& f, std::vector<uint8_t>& bytes) {
        if (auto st = detail::BuildHeader(options_.headerLevel, f, bytes); !st) return st;
        return out_.Write(bytes.data(), bytes.size());
    }

    TLzhStatus AddFolder(const TNewMember& m, const TStoredName& name, TMemberAction action) {
        TNewHeaderFields f;
        f.method = "-lhd-";
        if (!m.sourcePath.empty()) {
            struct stat st {};
            // stat follows links, so a sourcePath that is a link to a directory is accepted and
            // gives that directory's times and mode.
            if (::stat(m.sourcePath.c_str(), &st) != 0) return IoError("cannot read", m.sourcePath);
            if (!S_ISDIR(st.st_mode)) return {TLzhErrorCode::Io, m.sourcePath + " is not a folder"};
            TakeMetadata(st, f);
        } else {
            // A made-up stat record lets a folder without a source go through the same
            // TakeMetadata as a real one, with mode 040755 and this process's user and group.
            struct stat st {};
            st.st_mode = S_IFDIR | 0755;
            st.st_uid = ::getuid();
            st.st_gid = ::getgid();
            ::clock_gettime(CLOCK_REALTIME, &st.st_mtim);
            st.st_atim = st.st_mtim;
            TakeMetadata(st, f);
        }
        detail::EncodeStoredName(name, true, options_.nameEncoding, f);
        // Kept in a named string because info only views it; a temporary would be gone before the
        // callback runs.
        const std::string display = name.key + "/";
        TProgressInfo info = Info(TProgressStage::Begin, action, display);
        info.method = f.method;
        if (Ask(info) == TProgressAnswer::Abort) return AbortedStatus();
        std::vector<uint8_t> header;
        if (auto st = WriteHeader(f, header); !st) return st;
        info.stage = TProgressStage::End;
        if (Ask(info) == TProgressAnswer::Abort) return AbortedStatus();
        Record(display, action, f.method, 0, 0, 0);
        return {};
    }

    TLzhStatus AddLink(const TNewMember& m, const TStoredName& name, TMemberAction action) {
        struct stat st {};
        // lstat reads the link's own times and mode. The type is checked again because the path
        // may have changed since the caller found a link there; the target stored is the caller's.
        if (::lstat(m.sourcePath.c_str(), &st) != 0) return IoError("cannot read", m.sourcePath);
        if (!S_ISLNK(st.st_mode))
            return {TLzhErrorCode::SourceChanged, m.sourcePath + " is no longer a symlink"};
        TNewHeaderFields f;
        f.method = "-lhd-";
        TakeMetadata(st, f);
        // Encoded as a non-folder name although the method is "-lhd-", since the entry is a link.
        detail::EncodeStoredName(LinkName(name, m.linkTarget), false, options_.nameEncoding, f);
        TProgressInfo info = Info(TProgressStage::Begin, action, name.key);
        info.method = f.method;
        if (Ask(info) == TProgressAnswer::Abort) return AbortedStatus();
        std::vector<uint8_t> header;
        if (auto status = WriteHeader(f, header); !status) return status;
        info.stage = TProgressStage::End;
        if (Ask(info) == TProgressAnswer::Abort) return AbortedStatus();
        Record(name.key, action, f.method, 0, 0, 0);
        return {};
    }

    // Reads the whole source once, feeding every chunk to consume; reports Data progress.
    template <class TConsume>
    TLzhStatus ReadSource(int fd, const std::string& path, TProgressInfo& info, uint64_t& size, uint16_t& crc,
                          TConsume&& consume) {
        // AddFile may read the same descriptor twice; without the rewind the second pass would
        // start where the first stopped.
        if (::lseek(fd, 0, SEEK_SET) != 0) return IoError("cannot read", path);
        std::vector<uint8_t> buffer(kReadChunk);
        // These refer to the caller's variables and restart with each pass, so a caller that needs
        // the earlier values must save them first.
        size = 0;
        crc = 0;
        // Continues from the last reported size, even one from an earlier pass over this file, so
        // bytesDone does not run backwards. If the first pass last reported 3 MiB, the second
        // stays silent until 4 MiB.
        uint64_t nextReport = reported_ + kProgressStep;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) {
                // A signal interrupted the read before any data came; nothing is lost by trying
                // again.
                if (errno == EINTR) continue;
                return IoError("cannot read", path);
            }
            if (n == 0) return {};
            crc = UpdateCrc16(crc, buffer.data(), size_t(n));
            size += uint64_t(n);
            bool more = true;
            if (auto st = consume(buffer.data(), size_t(n), more); !st) return st;
            if (size >= nextReport) {
                reported_ = size;
                nextReport = size + kProgressStep;
                info.stage = TProgressStage::Data;
                info.bytesDone = size;
                if (Ask(info) == TProgressAnswer::Abort) return AbortedStatus();
            }
            // Stopping early still counts as success, but size and crc then cover only the part
            // read so far.
            if (!more) return {};
        }
    }

    TLzhStatus AddFile(const TNewMember& m, const TStoredName& name, TMemberAction action) {
        // Opened once and examined with fstat, so the metadata and both passes belong to one file
        // even if the path is renamed over meanwhile.
        TFd fd(::open(m.sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0) return IoError("cannot open", m.sourcePath);
        struct stat st {};
        if (::fstat(fd.Get(), &st) != 0) return IoError("cannot read", m.sourcePath);
        if (!S_ISREG(st.st_mode)) return {TLzhErrorCode::Io, m.sourcePath + " is not a regular file"};
        const uint64_t statSize = uint64_t(st.st_size);

        TNewHeaderFields f;
        TakeMetadata(st, f);
        detail::EncodeStoredName(name, false, options_.nameEncoding, f);
        // Provisional; the final method may be "-lh0-", which is also five bytes and so does not
        // change the header's length.
        f.method = "-lh5-";
        f.largeSizes = statSize > 0xFFFFFFFFu;     // decided now: the header keeps its length
        f.packedSize = f.originalSize = statSize;  // so that a level that cannot hold it says so now

        TProgressInfo info = Info(TProgressStage::Begin, action, name.key);
        info.originalSize = statSize;
        if (Ask(info) == TProgressAnswer::Abort) return AbortedStatus();
        reported_ = 0;

        // Two positions are remembered: where the header is patched at the end, and where the data
        // restarts if compression is given up.
        const uint64_t headerAt = out_.Position();
        std::vector<uint8_t> header;
        if (auto s = WriteHeader(f, header); !s) return s;
        const uint64_t dataAt = out_.Position();

        uint64_t size = 0, packed = 0;
        uint16_t crc = 0;
        bool compressed = false, firstPassComplete = false;
        // An empty file skips compression and ends up as "-lh0-" with no data, since nothing can
        // be smaller than zero bytes.
        if (options_.compress && statSize > 0) {
            // The encoder's sink can only answer true or false, so the real output error is kept
            // here and returned in place of the general "encoder failed".
            TLzhStatus writeStatus;
            TLh5Encoder encoder(
                [&](const uint8_t* p, size_t n) {
                    writeStatus = out_.Write(p, n);
                    return writeStatus.Ok();
                },
                options_.encoder);
            bool hopeless = false;  // already as large as the source: storing wins anyway
            auto st1 = ReadSource(
                fd.Get(), m.sourcePath, info, size, crc, [&](const uint8_t* p, size_t n, bool& more) {
                    if (!encoder.Write(p, n))
                        return writeStatus.Ok() ? TLzhStatus{TLzhErrorCode::Io, "encoder failed"}
                                                : writeStatus;
                    // Checked after each chunk, against the size from fstat; once the output has
                    // reached it, the rest of the pass is skipped.
                    hopeless = encoder.BytesOut() >= statSize;
                    more = !hopeless;
                    return TLzhStatus{};
                });
            if (!st1) return st1;
            if (!hopeless) {
                if (!encoder.Finish())
                    return writeStatus.Ok() ? TLzhStatus{TLzhErrorCode::Io, "encoder failed"} : writeStatus;
                packed = encoder.BytesOut();
                // Must be strictly smaller than the bytes actually read: 1000 bytes that pack to
                // 1000 are stored instead.
                compressed = packed < size;
                firstPassComplete = true;
            }
        }
        // Reached when compression is off, the file is empty, the encoder was stopped early, or
        // its result was not smaller.
        if (!compressed) {
            // Drops whatever compressed bytes were written but keeps the header before them;
            // without it the stored data would follow the compressed data.
            if (auto s = out_.TruncateTo(dataAt); !s) return s;
            const uint64_t firstSize = size;
            const uint16_t firstCrc = crc;
            auto st2 = ReadSource(fd.Get(), m.sourcePath, info, size, crc,
                                  [&](const uint8_t* p, size_t n, bool&) { return out_.Write(p, n); });
            if (!st2) return st2;
            // Two full passes must agree in size and CRC. After a pass cut short the values cover
            // only a prefix, so there is nothing to compare.
            if (firstPassComplete && (size != firstSize || crc != firstCrc))
                return {TLzhErrorCode::SourceChanged, m.sourcePath + " changed while it was being archived"};
            packed = size;
        }

        f.method = compressed ? "-lh5-" : "-lh0-";
        f.packedSize = packed;
        f.originalSize = size;
        f.crc = crc;
        std::vector<uint8_t> final;
        // The patch overwrites the provisional header in place, so a longer one would run into the
        // data and a shorter one leave a gap. largeSizes still holds the choice made from the
        // fstat size, even if more bytes were read since.
        if (!detail::BuildHeader(options_.headerLevel, f, final) || final.size() != header.size())
            return {TLzhErrorCode::SourceChanged,
                    m.sourcePath + " grew past 4 GiB while it was being archived"};
        if (auto s = out_.PatchAt(headerAt, final.data(), final.size()); !s) return s;

        info.stage = TProgressStage::End;
        info.originalSize = size;
        info.bytesDone = size;
        info.packedSize = packed;
        info.method = f.method;
        if (Ask(info) == TProgressAnswer::Abort) return AbortedStatus();
        Record(name.key, action, f.method, size, packed, crc);
        return {};
    }

    TOutputFile& out_;
    const std::string& archivePath_;
    const TWriteOptions& options_;
    TWriteReport* report_;
    // The size last reported for the current file; AddFile resets it once per file, not per pass.
    uint64_t reported_ = 0;
};

// Whether the chosen header level can hold the name (the sizes are checked with each source).
TLzhStatus CheckNameFits(const TStoredName& name, bool isFolder, const TWriteOptions& options) {
    // Builds a trial header in memory and throws it away; only BuildHeader's verdict is used. The
    // sizes are not set, so this says nothing about whether they fit.
    TNewHeaderFields f;
    f.method = isFolder ? "-lhd-" : "-lh5-";
    f.unixMode = 0;
    detail::EncodeStoredName(name, isFolder, options.nameEncoding, f);
    std::vector<uint8_t> header;
    return detail::BuildHeader(options.headerLevel, f, header);
}

// Checks the header level, every new name, and that no two are the same.
TLzhStatus PrepareNames(const std::vector<TNewMember>& members, const TWriteOptions& options,
                        std::vector<TStoredName>& names) {
    if (auto st = detail::CheckHeaderLevel(options.headerLevel); !st) return st;
    names.resize(members.size());
    std::set<std::string> seen;
    for (size_t i = 0; i < members.size(); ++i) {
        if (auto st = detail::ParseNewName(members[i].name, names[i]); !st) return st;
        // Compares keys rather than the names as given. UpdateArchive relies on this: a key can
        // match at most one new member.
        if (!seen.insert(names[i].key).second)
            return {TLzhErrorCode::InvalidName, "the name \"" + names[i].key + "\" is given twice"};
        const bool link = !members[i].linkTarget.empty();
        // The name and target are joined by "|", so a name "a|b" with target "c" would be stored
        // as "a|b|c", where the end of the name is no longer clear.
        if (link && (members[i].linkTarget.find('\0') != std::string::npos ||
                     names[i].key.find('|') != std::string::npos))
            return {TLzhErrorCode::InvalidName, "a symlink LZH cannot store: " + names[i].key};
        const TStoredName stored = link ? LinkName(names[i], members[i].linkTarget) : names[i];
        // Checked with the target joined on, because that longer name is what the header must
        // hold.
        if (auto st = CheckNameFits(stored, members[i].isFolder, options); !st) return st;
    }
    return {};
}

// Brings an old member's name into the form of TStoredName's key: "docs/" becomes "docs".
std::string MemberKey(const TLzhMember& m) {
    std::string key = m.name;
    if (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

}  // namespace

TLzhStatus CreateArchive(const std::string& archivePath, const std::vector<TNewMember>& members,
                         const TWriteOptions& options, TWriteReport* report) {
    std::vector<TStoredName> names;
    if (auto st = PrepareNames(members, options, names); !st) return st;
    // Cleared only once the names are accepted; a refused name leaves the caller's report as it
    // was.
    if (report) report->members.clear();
    const std::string finalPath = ResolveArchivePath(archivePath);
    TOutputFile out;
    if (auto st = out.Create(finalPath); !st) return st;
    TArchiveBuilder builder(out, archivePath, options, report);
    for (size_t i = 0; i < members.size(); ++i)
        if (auto st = builder.AddMember(members[i], names[i], TMemberAction::Add); !st) return st;
    if (auto st = builder.Finish(); !st) return st;
    // A file replaced keeps its owner, group and mode; a new one gets this process's defaults.
    struct stat existing {};
    // Looked up after all members are written, so a file that appeared at the path meanwhile is
    // also treated as the one replaced. The mask drops the file type bits: 0100644 becomes 0644.
    if (::stat(finalPath.c_str(), &existing) == 0) return out.Commit(existing.st_mode & 07777, &existing);
    return out.Commit(DefaultFileMode());
}

TLzhStatus UpdateArchive(const std::string& archivePath, const TArchiveUpdate& update,
                         const TWriteOptions& options, TWriteReport* report) {
    std::vector<TStoredName> names;
    if (auto st = PrepareNames(update.add, options, names); !st) return st;
    if (report) report->members.clear();
    const std::string finalPath = ResolveArchivePath(archivePath);
    // Stays open until the function returns, since the reader and every raw copy read the old
    // archive through it while the new one is being written.
    TFd oldFd(::open(finalPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (oldFd.Get() < 0) return IoError("cannot open", archivePath);
    struct stat oldStat {};
    if (::fstat(oldFd.Get(), &oldStat) != 0) return IoError("cannot read", archivePath);
    TFdByteSource source(oldFd.Get());

    // All headers are read before the output is created, so an error in any of them ends the
    // update with nothing written.
    TLzhReader reader(source);
    std::vector<TLzhMember> members;
    for (TLzhMember m;;) {
        const auto step = reader.Next(m);
        if (step == TLzhReader::TStep::Error) return reader.Status();
        if (step == TLzhReader::TStep::End) break;
        members.push_back(m);
    }

    // Which new member replaces which old one: the first kept member of that name; later members
    // of the same name go, since the name now means the new file.
    std::vector<int> replacement(members.size(), -1);
    std::vector<bool> placed(update.add.size(), false);
    std::set<std::string> replacedKeys;
    // With old members a, b, a and one new a, replacement becomes 0, -1, -2: the new a takes the
    // first place, b is copied and the second a is left out.
    for (size_t i = 0; i < members.size(); ++i) {
        // keep is asked here and again in the writing loop, and must answer the same both times.
        // If it changed to false for a replaced member, the new one would already count as placed
        // and be written nowhere.
        if (update.keep && !update.keep(members[i])) continue;
        const std::string key = MemberKey(members[i]);
        for (size_t j = 0; j < names.size(); ++j) {
            if (names[j].key != key) continue;
            if (!placed[j]) {
                replacement[i] = int(j);
                placed[j] = true;
            } else {
                replacement[i] = -2;  // a later duplicate of a replaced name
            }
            break;
        }
    }

    TOutputFile out;
    if (auto st = out.Create(finalPath); !st) return st;
    TArchiveBuilder builder(out, archivePath, options, report);
    // The range is empty when the archive starts at offset 0.
    if (auto st = builder.CopyBytes(source, 0, reader.ArchiveStart()); !st)
        return st;  // a self-extractor stub
    for (size_t i = 0; i < members.size(); ++i) {
        if (update.keep && !update.keep(members[i])) continue;
        TLzhStatus st;
        // A value of -2 matches neither branch; st stays a success and the old member is dropped.
        if (replacement[i] >= 0)
            st = builder.AddMember(update.add[size_t(replacement[i])], names[size_t(replacement[i])],
                                   TMemberAction::Replace);
        else if (replacement[i] == -1)
            st = builder.CopyMember(source, members[i]);
        if (!st) return st;
    }
    // This includes new members whose old namesake was refused by keep: they go to the end and are
    // reported as Add, not Replace.
    for (size_t j = 0; j < update.add.size(); ++j)
        if (!placed[j])
            if (auto st = builder.AddMember(update.add[j], names[j], TMemberAction::Add); !st) return st;
    if (auto st = builder.Finish(); !st) return st;
    // Uses the mode and owner read from the old archive's descriptor at the start, not a fresh
    // look at the path.
    return out.Commit(oldStat.st_mode & 07777, &oldStat);
}

}  // namespace arc::lzh
