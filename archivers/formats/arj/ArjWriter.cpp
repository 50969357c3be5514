/*
 * Builds ARJ archives, either from nothing or by copying an old one with members dropped, replaced
 * and added. Both ways write into a replacement file and commit it only after the end mark is
 * written. A file member goes out as a provisional header, then its data, packed or stored, and at
 * last the finished header over the provisional one, because CRC and packed size are known only
 * then. TArchiveOut tracks the end of the output, from which packed sizes are worked out, and
 * TMemberWriter appends members there. The first nonzero result code ends the job.
 */
#include "ArjWriter.h"

#include <arckit/platform/FileTime.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "ArjEncoder.h"
#include "ArjHeaders.h"
#include "FileHandle.h"
#include "FileMode.h"
#include "ReplacementFile.h"

namespace arc::arj {

namespace {

constexpr uint8_t kArchiverVersion = 11;  // as ARJ 3.10 writes
constexpr uint8_t kMinimumVersion = 1;
constexpr uint16_t kUnixRegular = 0x1000;  // ARJ's Unix file types beside the permission bits
constexpr uint16_t kUnixFolder = 0x2000;
constexpr size_t kCopyChunk = 256 * 1024;
// With full reads of 256 KiB this means one progress report every four reads.
constexpr uint64_t kProgressStep = 1 << 20;

// Low byte first; bits above the lowest 16 are dropped.
void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// The fields that differ between members; HeaderBytes fills in the rest. The defaults describe a
// stored, empty binary file, so method stays 0 unless packing pays off.
struct TNewHeader {
    uint8_t method = 0;
    uint8_t fileType = kTypeBinary;
    uint32_t stamp = 0;
    uint32_t packedSize = 0;
    uint32_t originalSize = 0;
    uint32_t crc = 0;
    uint16_t mode = 0;
    std::string name;
};

// A whole header: mark, basic header, its CRC-32 and an empty extended header chain.
std::vector<uint8_t> HeaderBytes(const TNewHeader& h) {
    std::vector<uint8_t> basic;
    // Just the 30 fixed bytes are written, without the optional position field, so the name
    // follows directly.
    basic.push_back(uint8_t(kFirstHeaderBase));
    basic.push_back(kArchiverVersion);
    basic.push_back(kMinimumVersion);
    basic.push_back(kHostUnix);
    basic.push_back(h.fileType == kTypeComment ? kFlagPathSymbol : 0);
    basic.push_back(h.method);
    basic.push_back(h.fileType);
    basic.push_back(0);
    PutLe32(basic, h.stamp);
    PutLe32(basic, h.packedSize);
    PutLe32(basic, h.originalSize);
    PutLe32(basic, h.crc);
    const size_t slash = h.name.rfind('/');
    // Where the file name starts within the path: for "a/b/c.txt" the last slash is at 3 and 4 is
    // stored; without a folder it is 0.
    PutLe16(basic, slash == std::string::npos ? 0 : uint32_t(slash + 1));
    PutLe16(basic, h.mode);
    PutLe16(basic, 0);
    basic.insert(basic.end(), h.name.begin(), h.name.end());
    basic.push_back(0);
    basic.push_back(0);  // no comment
    std::vector<uint8_t> out{0x60, 0xEA};
    // The size counts the fixed fields, the name and both NULs, but neither the mark nor the CRC:
    // "a.txt" gives 30 + 5 + 2 = 37, and the whole header takes 47 bytes.
    PutLe16(out, uint32_t(basic.size()));
    out.insert(out.end(), basic.begin(), basic.end());
    PutLe32(out, Crc32(0, basic.data(), basic.size()));
    // A zero size closes the extended header chain, so the data begins right after it.
    PutLe16(out, 0);
    return out;
}

// What we write comes from a Unix host, whose ARJ stamps are Unix seconds (as arj on Linux writes
// them), held within the 32 bits.
uint32_t StampOf(int64_t unixSeconds) {
    // Times before 1970 become 0 and times past the 32-bit range become its maximum, instead of
    // wrapping round to a wrong date.
    return uint32_t(std::clamp<int64_t>(unixSeconds, 0, std::numeric_limits<uint32_t>::max()));
}

// The last field is false here, while Cancelled sets it to true.
TWriteResult Failure(int code, std::string text) { return {code, std::move(text), false}; }

// The archive being written, appended to at its end.
class TArchiveOut {
public:
    // The descriptor is borrowed and not closed here. Counting starts at 0, so the file must be
    // empty.
    explicit TArchiveOut(int fd) : fd_(fd) {}
    [[nodiscard]] bool Append(const uint8_t* data, size_t size) {
        if (!WriteAt(end_, data, size)) return false;
        // Moved only once all bytes are written, so a failed append is not counted in End().
        end_ += size;
        return true;
    }
    [[nodiscard]] bool Append(const std::vector<uint8_t>& bytes) {
        return Append(bytes.data(), bytes.size());
    }
    // Loops over short writes and retries interrupted ones. It leaves end_ alone, which is what
    // lets AddFile go back and overwrite a header in the middle of the output.
    [[nodiscard]] bool WriteAt(uint64_t at, const uint8_t* data, size_t size) const {
        while (size > 0) {
            const ssize_t n = pwrite(fd_, data, size, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            // Zero counts as failure as well, or a write that makes no progress would loop for
            // ever.
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
            at += uint64_t(n);
        }
        return true;
    }
    [[nodiscard]] bool TruncateTo(uint64_t at) {
        end_ = at;
        return ftruncate(fd_, off_t(at)) == 0;
    }
    [[nodiscard]] uint64_t End() const { return end_; }

private:
    int fd_;
    uint64_t end_ = 0;
};

// Holds references to the output, the settings and the events, so all three must outlive it. One
// writer serves a whole job, each Add continuing where the last one ended.
class TMemberWriter {
public:
    TMemberWriter(TArchiveOut& out, const TWriteSettings& settings, const TWriteEvents& events)
        : out_(out), settings_(settings), events_(events) {}

    [[nodiscard]] TWriteResult Add(const TFileToAdd& file) {
        if (events_.beginFile && !events_.beginFile(file)) return Cancelled();
        // The limit is 2600 - 30 - 2 = 2568 bytes, the 2 being the NULs after name and comment. A
        // longer name would give a basic header that ReadHeaderAt refuses.
        if (file.storedName.empty() || file.storedName.size() > kMaxBasicHeader - kFirstHeaderBase - 2)
            return Failure(kErrUnsafeName, "a name ARJ cannot store: " + file.storedName);
        // Names are stored up to their NUL, so one inside would cut the name short and turn the
        // rest into the comment.
        if (file.storedName.find('\0') != std::string::npos)
            return Failure(kErrUnsafeName, "a name ARJ cannot store: " + file.storedName);
        return file.isFolder ? AddFolder(file) : AddFile(file);
    }

private:
    static TWriteResult Cancelled() { return {kErrUserCancel, "cancelled", true}; }

    TWriteResult AddFolder(const TFileToAdd& file) {
        TNewHeader h;
        h.fileType = kTypeFolder;
        h.name = file.storedName;
        struct stat st {};
        // A folder may have no source path, or one that is gone; it then gets mode 0755 and the
        // write time given with the entry.
        const bool known = !file.sourcePath.empty() && ::stat(file.sourcePath.c_str(), &st) == 0;
        h.mode = uint16_t(kUnixFolder | (known ? st.st_mode & 0777 : 0755));
        h.stamp = StampOf(known ? st.st_mtime : file.writeTime);
        // A folder is a header alone: its sizes and CRC stay 0 and no data follows.
        if (!out_.Append(HeaderBytes(h))) return WriteFailure();
        return {};
    }

    // Packs the file first if asked, and reads it a second time to store it when packing did not
    // make it smaller. The size and CRC of what was read are checked against the file's size at
    // opening and between both passes, so a file changing meanwhile is refused rather than stored
    // with a header that does not fit.
    TWriteResult AddFile(const TFileToAdd& file) {
        TFileHandle source(::open(file.sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (!source.Valid() || fstat(source.Get(), &st) != 0)
            return Failure(kWarnFileOpen, "cannot read " + file.sourcePath + ": " + std::strerror(errno));
        // The size fields have 32 bits, so 4,294,967,295 bytes is the largest file accepted.
        if (uint64_t(st.st_size) > std::numeric_limits<uint32_t>::max())
            return Failure(kErrCannotWrite, "ARJ cannot hold a file over 4 GiB: " + file.sourcePath);
        TNewHeader h;
        h.name = file.storedName;
        h.mode = uint16_t(kUnixRegular | (st.st_mode & 0777));
        h.stamp = StampOf(st.st_mtime);
        h.originalSize = uint32_t(st.st_size);
        const uint64_t headerAt = out_.End();
        // A header's length depends only on the name, so the finished one fits exactly over this
        // one. The name must not change in between.
        const std::vector<uint8_t> placeholder = HeaderBytes(h);
        if (!out_.Append(placeholder)) return WriteFailure();
        const uint64_t dataAt = out_.End();
        uint64_t size = 0;
        uint32_t crc = 0;
        if (settings_.compress && st.st_size > 0) {
            TWriteResult r = Pack(source.Get(), file, size, crc);
            if (r.code) return r;
            // Packed data is kept only when smaller than the source: 100 bytes packed to 99 become
            // method 4, packed to 100 they are stored instead.
            if (size == uint64_t(st.st_size) && out_.End() - dataAt < size) h.method = 4;
        }
        if (h.method == 0) {
            // Drops the packed attempt, so that the stored bytes start right behind the header.
            // Without one, the end is already here.
            if (!out_.TruncateTo(dataAt)) return WriteFailure();
            uint64_t storedSize = 0;
            uint32_t storedCrc = 0;
            TWriteResult r = Store(source.Get(), file, storedSize, storedCrc);
            if (r.code) return r;
            // The two passes must have seen the same bytes, which is judged by length and CRC.
            if (settings_.compress && st.st_size > 0 && (storedSize != size || storedCrc != crc))
                return Failure(kWarnFileOpen, "the file changed while it was read: " + file.sourcePath);
            size = storedSize;
            crc = storedCrc;
        }
        // originalSize was taken from fstat before reading, so it holds only if just as many bytes
        // were read.
        if (size != uint64_t(st.st_size))
            return Failure(kWarnFileOpen, "the file changed while it was read: " + file.sourcePath);
        h.crc = crc;
        // Measured from the output, so it is right for both methods. It fits 32 bits, as the data
        // is never longer than the source here.
        h.packedSize = uint32_t(out_.End() - dataAt);
        const std::vector<uint8_t> header = HeaderBytes(h);
        if (!out_.WriteAt(headerAt, header.data(), header.size())) return WriteFailure();
        return {};
    }

    // Reads the whole file from its start through consume; the size read and its CRC-32.
    template <typename TConsume>
    TWriteResult ReadAll(int fd, const TFileToAdd& file, uint64_t& size, uint32_t& crc, TConsume consume) {
        std::vector<uint8_t> chunk(kCopyChunk);
        size = 0;
        crc = 0;
        uint64_t nextReport = kProgressStep;
        for (;;) {
            // Reading by position leaves the descriptor's own offset alone, so a second pass
            // starts at the beginning without a seek.
            const ssize_t n = pread(fd, chunk.data(), chunk.size(), off_t(size));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                return Failure(kWarnFileOpen, "cannot read " + file.sourcePath + ": " + std::strerror(errno));
            if (n == 0) return {};
            // The CRC covers the file's own bytes, before any packing, as the header needs it.
            crc = Crc32(crc, chunk.data(), size_t(n));
            size += uint64_t(n);
            // The check in AddFile saw only the size at opening; this one catches a file that
            // grows while it is read.
            if (size > std::numeric_limits<uint32_t>::max())
                return Failure(kErrCannotWrite, "ARJ cannot hold a file over 4 GiB: " + file.sourcePath);
            if (!consume(chunk.data(), size_t(n))) return WriteFailure();
            if (size >= nextReport && events_.fileData) {
                if (!events_.fileData(file, size)) return Cancelled();
                // Counted from the size just reported, so a long read does not set off several
                // reports in a row. Each pass counts from zero.
                nextReport = size + kProgressStep;
            }
        }
    }

    // The size and CRC handed back are those of the source; the caller gets the packed length from
    // the output's end.
    TWriteResult Pack(int fd, const TFileToAdd& file, uint64_t& size, uint32_t& crc) {
        TFixedCodeEncoder encoder([this](const uint8_t* p, size_t n) { return out_.Append(p, n); });
        TWriteResult r = ReadAll(fd, file, size, crc,
                                 [&encoder](const uint8_t* p, size_t n) { return encoder.Write(p, n); });
        if (r.code) return r;
        // The encoder still holds uncoded bytes and an unfinished last byte; without this call the
        // end of the member would be lost.
        if (!encoder.Finish()) return WriteFailure();
        return {};
    }

    TWriteResult Store(int fd, const TFileToAdd& file, uint64_t& size, uint32_t& crc) {
        return ReadAll(fd, file, size, crc, [this](const uint8_t* p, size_t n) { return out_.Append(p, n); });
    }

    static TWriteResult WriteFailure() {
        // Takes its reason from errno, so it has to be called before anything else can change
        // that.
        return Failure(kErrCannotWrite, std::string("cannot write the archive: ") + std::strerror(errno));
    }

    TArchiveOut& out_;
    const TWriteSettings& settings_;
    const TWriteEvents& events_;
};

std::vector<uint8_t> MainHeader(const std::string& path) {
    TNewHeader h;
    h.fileType = kTypeComment;
    const size_t slash = path.rfind('/');
    // Only the file name goes into the main header, not the folders leading to it.
    h.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (h.name.size() > 255) h.name.resize(255);
    h.stamp = StampOf(std::time(nullptr));
    return HeaderBytes(h);
}

// A mark with a basic size of 0, which ReadHeaderAt reports as End.
const std::vector<uint8_t> kEndMark{0x60, 0xEA, 0x00, 0x00};

// Copies [from, to) of the old archive as it is.
bool CopyRange(const TByteSource& source, uint64_t from, uint64_t to, TArchiveOut& out) {
    std::vector<uint8_t> chunk(kCopyChunk);
    while (from < to) {
        const size_t n = size_t(std::min<uint64_t>(to - from, chunk.size()));
        // A short read fails the copy, since going on would shift everything after it.
        if (source.ReadAt(from, chunk.data(), n) != int64_t(n) || !out.Append(chunk.data(), n)) return false;
        from += n;
    }
    return true;
}

// The name under which a stored member is offered to job.keep: in UTF-8, with a folder always
// ending in "/", so a stored "docs" becomes "docs/".
std::string KeyOf(const TArjHeader& h) {
    std::string name = MemberName(h);
    if (h.fileType == kTypeFolder && !name.empty() && name.back() != '/') name += '/';
    return name;
}

// "docs/" becomes "docs", while a lone "/" stays, so a name does not become empty here.
std::string StripSlash(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

class TArjWriter final : public TArchiveWriter {
public:
    bool BackslashSeparatesFolders() const override { return true; }
    TWriteResult Create(const TWriteJob& job) const override {
        TReplacementFile file;
        if (const auto ec = file.Open(job.path))
            return Failure(kErrCannotWrite, "cannot write " + job.path + ": " + ec.message());
        TArchiveOut out(file.Fd());
        if (!out.Append(MainHeader(job.path))) return Failure(kErrCannotWrite, "cannot write " + job.path);
        TMemberWriter writer(out, job.settings, job.events);
        for (const auto& f : job.files)
            if (TWriteResult r = writer.Add(f); r.code) return r;
        if (!out.Append(kEndMark)) return Failure(kErrCannotWrite, "cannot write " + job.path);
        struct stat existing {};
        TReplacementFile::TFinish finish;
        // An archive already at this path passes its permission bits and owner on to the new one.
        // finish.owner points at this local, which therefore has to live until Commit.
        if (::stat(job.path.c_str(), &existing) == 0) {
            finish.mode = existing.st_mode & 07777;
            finish.owner = &existing;
        } else {
            finish.mode = DefaultFileMode();
        }
        if (const auto ec = file.Commit(finish))
            return Failure(kErrCannotWrite, "cannot write " + job.path + ": " + ec.message());
        return {};
    }

    // Walks the old archive header by header and copies what stays byte for byte, so kept members
    // are neither unpacked nor packed again. A new file takes the place of a kept member of the
    // same name; the others follow at the end.
    TWriteResult Rewrite(const TRewriteJob& job) const override {
        TFileHandle old(::open(job.path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat oldStat {};
        if (!old.Valid() || fstat(old.Get(), &oldStat) != 0)
            return Failure(kErrArcFileOpen, "cannot open " + job.path + ": " + std::strerror(errno));
        lzh::TFdByteSource source(old.Get());
        // The main header must stand at the very start; an archive that begins further in is
        // reported as damaged.
        const auto main = ReadMainHeaderAt(source, 0);
        if (!main) return Failure(kErrHeaderBroken, "the ARJ archive is damaged: " + job.path);
        TReplacementFile file;
        if (const auto ec = file.Open(job.path))
            return Failure(kErrCannotWrite, "cannot write " + job.path + ": " + ec.message());
        TArchiveOut out(file.Fd());
        uint64_t at = main->dataOffset + main->packedSize;
        // The old main header is taken over unchanged, with its name, comment and stamp.
        if (!CopyRange(source, 0, at, out)) return Failure(kErrCannotWrite, "cannot write " + job.path);
        TMemberWriter writer(out, job.settings, job.events);
        // Marks the files already written in place of an old member, so that the loop after the
        // walk does not add them again.
        std::vector<bool> placed(job.files.size(), false);
        for (;;) {
            const THeaderRead read = ReadHeaderAt(source, at);
            if (read.result == TReadResult::End) break;
            if (read.result == TReadResult::Damaged)
                return Failure(kErrHeaderBroken, read.error + ": " + job.path);
            // A volume's members are parts of a set: rewriting one volume alone breaks the set.
            if ((main->flags & kFlagVolume) || (read.header.flags & (kFlagVolume | kFlagExtFile)))
                return Failure(kErrNotSupport,
                               "a volume of an ARJ volume set cannot be changed: " + job.path);
            const uint64_t next = read.header.dataOffset + read.header.packedSize;
            const std::string key = KeyOf(read.header);
            // Types 0, 1 and 3 are members. Others, such as volume labels, are copied without
            // asking job.keep and are not replaced.
            const bool member = read.header.fileType <= kTypeFolder && read.header.fileType != kTypeComment;
            // A member that is not kept is simply skipped. A new file of the same name is then
            // still unplaced and goes to the end.
            if (!member || job.keep(key)) {
                const size_t replacement = Replacing(job.files, key);
                if (member && replacement < job.files.size()) {
                    placed[replacement] = true;
                    if (TWriteResult r = writer.Add(job.files[replacement]); r.code) return r;
                } else if (!CopyRange(source, at, next, out)) {
                    return Failure(kErrCannotWrite, "cannot write " + job.path);
                }
            }
            // Always moves forward, as a header is at least 30 bytes long, so the walk comes to an
            // end.
            at = next;
        }
        for (size_t i = 0; i < job.files.size(); ++i)
            if (!placed[i])
                if (TWriteResult r = writer.Add(job.files[i]); r.code) return r;
        // The walk stopped at the old end mark without copying it, so new members could still be
        // added before this one.
        if (!out.Append(kEndMark)) return Failure(kErrCannotWrite, "cannot write " + job.path);
        TReplacementFile::TFinish finish;
        finish.mode = oldStat.st_mode & 07777;
        finish.owner = &oldStat;
        if (const auto ec = file.Commit(finish))
            return Failure(kErrCannotWrite, "cannot write " + job.path + ": " + ec.message());
        return {};
    }

private:
    // Index of the first file with this name, or files.size() when there is none. Closing slashes
    // are ignored on both sides, so "docs" and "docs/" are the same folder.
    static size_t Replacing(const std::vector<TFileToAdd>& files, const std::string& key) {
        const std::string bare = StripSlash(key);
        for (size_t i = 0; i < files.size(); ++i)
            if (StripSlash(files[i].storedName) == bare) return i;
        return files.size();
    }
};

// Has no state of its own, so one object serves all callers; everything a run needs comes with its
// job.
const TArjWriter writer;

}  // namespace

const TArchiveWriter& ArjWriter() { return writer; }

}  // namespace arc::arj
