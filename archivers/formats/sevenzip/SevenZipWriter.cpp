/*
 * Writes 7z archives, either new or by carrying an old one over with members dropped, replaced or
 * added. Create and Rewrite build one TContext per job, open a TArchiveBuilder, put entries and
 * blocks into it and finish with Commit; an error or a cancel returns before Commit. Data flows
 * through a TOpenBlock: StartBlock opens its writer, the members' bytes and CRCs go in, and
 * EndBlock hands folder and entries to the builder. Rewrite copies old folders left whole as
 * packed bytes and decodes only the members of folders that lose something. Sizes, CRCs and
 * entries are appended together, because entries find their data by order alone.
 */
#include "SevenZipWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include "FileHandle.h"
#include "ResultCodes.h"
#include "SevenZipArchiveBuilder.h"
#include "SevenZipFolder.h"
#include "SevenZipOldArchive.h"
#include "Utf8Locale.h"

namespace arc {

namespace {

using sevenzip::TArchiveBuilder;
using sevenzip::TFolderMethod;
using sevenzip::TFolderWriter;
using sevenzip::TOldEntry;
using sevenzip::TPlannedFile;
using sevenzip::TWriteEntry;
using sevenzip::TWriteFolder;
using sevenzip::TWriteOptions;

constexpr size_t kBlock = 1 << 20;  // read size, and the progress step

// Strips repeated slashes, so "docs//" becomes "docs", but leaves a lone "/" as it is rather than
// making the name empty.
std::string WithoutTrailingSlash(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

// The code is kOk with the cancelled flag set, so a caller that can receive this has to test both;
// testing the code alone would carry on to Commit.
TWriteResult Cancelled() { return {kOk, "", true}; }

// The password, wiped when the writing ends.
class TSecret {
public:
    // An absent, not given or empty password leaves text_ empty, which Get reports as null.
    explicit TSecret(const TPassword* password) {
        if (password && password->Given()) {
            text_.reserve(std::strlen(password->CStr()));
            text_.assign(password->CStr());
        }
    }
    ~TSecret() { explicit_bzero(text_.data(), text_.size()); }
    // A copy would be a second buffer holding the password, so copying is ruled out. Contexts only
    // point at text_, which means the TSecret has to outlive them.
    TSecret(const TSecret&) = delete;
    TSecret& operator=(const TSecret&) = delete;
    [[nodiscard]] const std::string* Get() const { return text_.empty() ? nullptr : &text_; }

private:
    std::string text_;
};

// What each step of one job needs. The pointers are borrowed from the locals and the job of Create
// or Rewrite; password is null when there is none, while events is dereferenced unchecked and so
// has to be set.
struct TContext {
    TWriteOptions options;
    const std::string* password = nullptr;
    sevenzip::TAesKeyCache* keys = nullptr;
    const TWriteEvents* events = nullptr;
};

uint32_t AttributesOf(mode_t mode) {
    // The whole Unix mode, type bits included, goes into the high half. A regular file with 0644
    // has mode 0x81A4 and gives 0x81A48020; a folder with 0755 has 0x41ED and gives 0x41ED8010.
    uint32_t a = sevenzip::kAttributeUnixExtension | (uint32_t(mode) << 16);
    a |= S_ISDIR(mode) ? sevenzip::kAttributeDirectory : sevenzip::kAttributeArchive;
    // Only the owner's write bit counts for read-only: 0444 sets it, 0644 does not.
    if (!(mode & S_IWUSR)) a |= sevenzip::kAttributeReadOnly;
    return a;
}

// The entry of a file to add, from what is on disk now (st null: nothing known).
TWriteEntry EntryFor(const TFileToAdd& file, const struct stat* st, const TWriteOptions& options) {
    TWriteEntry e;
    e.name = WithoutTrailingSlash(file.storedName);
    e.isDirectory = file.isFolder;
    // writeTime has whole seconds only. The nanoseconds on disk are added just when the seconds
    // agree, as otherwise they would belong to another moment than the one the caller gave.
    const int64_t nanos = st && st->st_mtim.tv_sec == file.writeTime ? st->st_mtim.tv_nsec : 0;
    e.mtime = sevenzip::FileTime(file.writeTime, nanos);
    // Without a stat the mode falls back to 0755 for a folder and 0644 for a file.
    mode_t mode = file.isFolder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    // Permission bits come from the disk but the type comes from the job, so the entry's type
    // agrees with how its content is stored.
    if (st) mode = (st->st_mode & 07777) | (file.isFolder ? S_IFDIR : file.isLink ? S_IFLNK : S_IFREG);
    e.attributes = AttributesOf(mode);
    if (st && options.creationTimes) e.ctime = sevenzip::FileTime(st->st_ctim.tv_sec, st->st_ctim.tv_nsec);
    if (st && options.accessTimes) e.atime = sevenzip::FileTime(st->st_atim.tv_sec, st->st_atim.tv_nsec);
    return e;
}

// dataSize is the expected unpacked size of the block and caps the dictionary: level 5 asks for 32
// MiB, but a block of 10 MiB gets 10 MiB. At level 0 the filter is dropped, so the data is stored
// as it is; the LZMA settings are still filled in, since LzmaSettingsFor treats 0 as 1.
TFolderMethod MethodFor(const TContext& c, sevenzip::TBranchFilter filter, uint64_t dataSize) {
    TFolderMethod m;
    m.copy = c.options.level == 0;
    m.lzma = sevenzip::LzmaSettingsFor(c.options.level, dataSize);
    m.dataSize = dataSize;
    m.filter = m.copy ? sevenzip::TBranchFilter::None : filter;
    m.password = c.password;
    m.keys = c.keys;
    return m;
}

// One block being filled: its writer, and the substreams and entries so far.
struct TOpenBlock {
    // Null means no block is open; EndBlock and the loops that carry old members rely on that.
    std::unique_ptr<TFolderWriter> writer;
    TWriteFolder folder;
    // Grows in step with the folder's substreamSizes and substreamCrcs, one of each per member; a
    // missing or extra item would shift the data of the entries after it.
    std::vector<TWriteEntry> entries;
};

// Discards whatever block held, so an open block has to go through EndBlock first. The path serves
// only the error message.
TWriteResult StartBlock(TArchiveBuilder& builder, const TFolderMethod& method, TOpenBlock& block,
                        const std::string& path) {
    block = {};
    block.writer = TFolderWriter::Open(method, builder.Pack());
    if (!block.writer) return {kErrNoMemory, "cannot set up the compression (out of memory): " + path, false};
    return {};
}

TWriteResult EndBlock(TArchiveBuilder& builder, TOpenBlock& block) {
    // Nothing open counts as success, so loops can call this before their first block and after
    // their last without asking.
    if (!block.writer) return {};
    if (!block.writer->Finish(block.folder)) return builder.WriteFailure();
    builder.AddFolder(std::move(block.folder), std::move(block.entries));
    // Folder and entries have been moved from, and the reset also clears the writer, so that a
    // second EndBlock adds nothing.
    block = {};
    return {};
}

// A file's content into the block, as it is when read: one that changes meanwhile fails the
// change (0x800D), as the archive would hold neither the old nor the new content.
TWriteResult AddFileData(TArchiveBuilder& builder, TOpenBlock& block, const TFileToAdd& file,
                         const TContext& c) {
    if (c.events->beginFile && !c.events->beginFile(file)) return Cancelled();
    if (file.isLink) {
        // A link's data is its target text from the job, stored as one substream; the disk is
        // asked only whether a link is still there, and for its times.
        struct stat st {};
        if (::lstat(file.sourcePath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return {kWarnFileOpen, "the symlink is gone or changed: " + file.sourcePath, false};
        // The permission bits of a link are set to 0777 whatever lstat reported, so links are
        // recorded alike.
        st.st_mode = S_IFLNK | 0777;
        if (!block.writer->Write(file.linkTarget.data(), file.linkTarget.size()))
            return builder.WriteFailure();
        block.folder.substreamSizes.push_back(file.linkTarget.size());
        block.folder.substreamCrcs.push_back(uint32_t(
            crc32(0, reinterpret_cast<const Bytef*>(file.linkTarget.data()), uInt(file.linkTarget.size()))));
        TWriteEntry e = EntryFor(file, &st, c.options);
        e.hasStream = true;
        block.entries.push_back(std::move(e));
        return {};
    }
    // Non-blocking: a pipe put where the file was found must not hang the open; it is refused below.
    TFileHandle fd(::open(file.sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // Type, size and times are taken from the open descriptor, not from the path, so they describe
    // the very file that is read even if the name is given to another one meanwhile.
    struct stat before {};
    if (!fd.Valid() || ::fstat(fd.Get(), &before) != 0 || !S_ISREG(before.st_mode))
        return {kWarnFileOpen,
                "cannot read the file (" + std::string(std::strerror(errno)) + "): " + file.sourcePath,
                false};
    std::vector<char> buffer(kBlock);
    uint64_t done = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        // A read interrupted by a signal has moved no data and is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {kWarnFileOpen, "cannot read the file: " + file.sourcePath, false};
        if (n == 0) break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(n));
        if (!block.writer->Write(buffer.data(), size_t(n))) return builder.WriteFailure();
        done += uint64_t(n);
        // A file that keeps growing, such as a log, could otherwise be followed without end. One
        // byte beyond the first size is enough to stop, and the comparison below then refuses the
        // file.
        if (done > uint64_t(before.st_size)) break;
        if (c.events->fileData && !c.events->fileData(file, done)) return Cancelled();
    }
    struct stat after {};
    // The count read catches growing and shrinking, and the second fstat catches a rewrite in
    // place that kept the length but moved the modification time, compared down to the nanosecond.
    if (done != uint64_t(before.st_size) || ::fstat(fd.Get(), &after) != 0 ||
        after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return {kWarnFileOpen,
                "the file changed while it was read, the archive was not changed: " + file.sourcePath, false};
    // Recorded only after the checks, so a refused file leaves no substream without an entry. Its
    // bytes are already in the writer by then, which is why callers give up the whole job instead
    // of going on to the next file.
    block.folder.substreamSizes.push_back(done);
    block.folder.substreamCrcs.push_back(uint32_t(crc));
    TWriteEntry e = EntryFor(file, &before, c.options);
    e.hasStream = true;
    block.entries.push_back(std::move(e));
    return {};
}

// A folder, or a file that is empty now: an entry without data.
TWriteResult AddWithoutData(TArchiveBuilder& builder, const TFileToAdd& file, const TContext& c) {
    if (c.events->beginFile && !c.events->beginFile(file)) return Cancelled();
    struct stat st {};
    // A folder may come without a source path or be gone from disk; it is then entered with the
    // default mode and the job's time. A file gets no such leniency and has to be a regular file
    // at this moment.
    const bool known = !file.sourcePath.empty() && ::lstat(file.sourcePath.c_str(), &st) == 0;
    if (!file.isFolder && !(known && S_ISREG(st.st_mode)))
        return {kWarnFileOpen, "cannot read the file: " + file.sourcePath, false};
    builder.AddEntryWithoutData(EntryFor(file, known ? &st : nullptr, c.options));
    return {};
}

// The first bytes of a file, for the branch filter's choice.
std::string HeadOf(const TFileToAdd& file) {
    // A link stores its target text and not the content of the file it leads to, so that file's
    // header must not pick the filter.
    if (file.isLink) return {};
    TFileHandle fd(::open(file.sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // FilterFor sees only these bytes: a PE header is recognised when it starts at offset 1018 or
    // before, and beyond that the file's extension decides.
    std::string head(1024, '\0');
    const ssize_t n = fd.Valid() ? ::pread(fd.Get(), head.data(), head.size(), 0) : -1;
    // A file that cannot be opened or read gives an empty head and no error here; AddFileData
    // opens it again and reports the failure.
    head.resize(n > 0 ? size_t(n) : 0);
    return head;
}

// The files added: those without data as entries, the others in solid blocks.
TWriteResult AddFiles(TArchiveBuilder& builder, const std::vector<const TFileToAdd*>& files,
                      const TContext& c, const std::string& path) {
    std::vector<TPlannedFile> planned;
    for (size_t i = 0; i < files.size(); ++i) {
        const TFileToAdd& f = *files[i];
        struct stat st {};
        // When stat fails the file does not count as empty: it is planned with size 0, and
        // AddFileData then meets the error and names the file. Entries without data go to the
        // builder at once, ahead of the blocks.
        const bool empty =
            f.isFolder ||
            (f.isLink ? f.linkTarget.empty() : ::stat(f.sourcePath.c_str(), &st) == 0 && st.st_size == 0);
        if (empty) {
            if (TWriteResult r = AddWithoutData(builder, f, c); r.code != kOk || r.cancelled) return r;
            continue;
        }
        const uint64_t size = f.isLink ? f.linkTarget.size() : uint64_t(st.st_size);
        // i leads back from the sorted plan to the job's file. The size only serves to cut blocks
        // and choose settings; the size stored is the one counted while reading.
        planned.push_back({i, f.storedName, size, sevenzip::FilterFor(f.storedName, HeadOf(f))});
    }
    for (const auto& blockFiles : sevenzip::SolidBlocks(std::move(planned), c.options)) {
        uint64_t size = 0;
        // The sum can pass the solid limit, because SolidBlocks compares before it adds a file.
        // With a 64 MiB limit, files of 60 and 30 MiB share a block of 90 MiB and the next file
        // starts a new one.
        for (const TPlannedFile& p : blockFiles) size += p.size;
        TOpenBlock block;
        // One filter holds for the block, and the first file's will do because SolidBlocks never
        // mixes filters. Starting and ending a block ask no callback, so testing the code is
        // enough here.
        if (TWriteResult r = StartBlock(builder, MethodFor(c, blockFiles.front().filter, size), block, path);
            r.code != kOk)
            return r;
        for (const TPlannedFile& p : blockFiles)
            if (TWriteResult r = AddFileData(builder, block, *files[p.index], c);
                r.code != kOk || r.cancelled)
                return r;
        if (TWriteResult r = EndBlock(builder, block); r.code != kOk) return r;
    }
    return {};
}

TContext ContextOf(const TWriteSettings& settings, const TSecret& secret, sevenzip::TAesKeyCache& keys,
                   const TWriteEvents& events) {
    TContext c;
    // Compression switched off becomes level 0, plain copying, whatever level is set; a negative
    // level becomes 5 in ReadWriteOptions.
    const int level = !settings.compress ? 0 : settings.compressionLevel;
    c.options = sevenzip::ReadWriteOptions(level, settings.formatOptions);
    // Only addresses are kept, so secret, keys and events have to live as long as the context.
    c.password = secret.Get();
    c.keys = &keys;
    c.events = &events;
    return c;
}

// Lets the reader be freed on each of the many early returns of EncodeAgain.
struct TReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using TReadPtr = std::unique_ptr<archive, TReadFree>;

// The members of the folders a change touches, decoded by libarchive in the archive's order and
// encoded again into new blocks. wanted: the old entries' indices to carry.
TWriteResult EncodeAgain(TArchiveBuilder& builder, const std::string& path, const sevenzip::TOldArchive& old,
                         const std::set<size_t>& wanted, const TContext& c) {
    if (wanted.empty()) return {};
    // Checked for all wanted members before anything is decoded. Rewrite sends encrypted members
    // here only when it has no password.
    for (size_t i : wanted)
        if (old.folders[size_t(old.entries[i].folder)].encrypted)
            return {kWarnPassword,
                    "password needed: the encrypted member cannot be kept, the archive was not changed: " +
                        old.entries[i].entry.name,
                    false};
    TReadPtr in(archive_read_new());
    if (!in) return {kErrNoMemory, "out of memory: " + path, false};
    archive_read_support_format_7zip(in.get());
    if (archive_read_open_filename(in.get(), path.c_str(), 128 * 1024) != ARCHIVE_OK)
        return {kErrHeaderBroken,
                std::string("cannot read the archive (") + archive_error_string(in.get()) + "): " + path,
                false};
    // Zero in non-solid mode, where the test further down starts a new block for each member
    // anyway.
    const uint64_t limit = c.options.solid ? sevenzip::SolidBlockBytes(c.options) : 0;
    TOpenBlock block;
    uint64_t used = 0;
    std::vector<char> buffer;
    // Counts the headers libarchive returns and is used as an index into old.entries, so both have
    // to list the entries in the same order. The set is sorted, so one forward pass meets all
    // wanted members, and the loop ends after the last of them.
    size_t index = 0;
    for (auto next = wanted.begin(); next != wanted.end(); ++index) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        // The end of the archive lands here too: a wanted member that never turned up is treated
        // as damage.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return {kErrHeaderBroken, "damaged archive, not changed: " + path, false};
        if (index != *next) continue;
        ++next;
        const TWriteEntry& kept = old.entries[index].entry;
        const char* name = archive_entry_pathname_utf8(entry);
        // Guards the index match: should the two readers disagree on the order, data would
        // otherwise be stored under another member's name.
        if (!name || WithoutTrailingSlash(name) != kept.name)
            return {kErrHeaderBroken, "damaged archive, not changed: " + path, false};
        // The limit is tested before a member is added, so a member is never split between blocks.
        // Members that join later share the filter and settings chosen for the first one.
        if (!block.writer || used >= limit || !c.options.solid) {
            if (TWriteResult e = EndBlock(builder, block); e.code != kOk) return e;
            // The unpacked size of the whole old folder is an upper bound for what this folder can
            // contribute, not the size the new block will have.
            const uint64_t size = old.folders[size_t(old.entries[index].folder)].folder.UnpackSize();
            if (TWriteResult e =
                    StartBlock(builder, MethodFor(c, sevenzip::FilterFor(kept.name, ""), size), block, path);
                e.code != kOk)
                return e;
            used = 0;
        }
        uLong crc = crc32(0, nullptr, 0);
        int64_t written = 0;
        for (;;) {
            const void* data = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int d = archive_read_data_block(in.get(), &data, &size, &offset);
            if (d == ARCHIVE_EOF) break;
            // 7z has no holes: a block anywhere but right after the last one is damage too.
            if (d != ARCHIVE_OK || offset != written)
                return {kWarnFileCrc, "the member is damaged, the archive was not changed: " + kept.name,
                        false};
            crc = crc32(crc, static_cast<const Bytef*>(data), uInt(size));
            if (size > 0 && !block.writer->Write(data, size)) return builder.WriteFailure();
            written += int64_t(size);
        }
        const auto& oldFolder = old.folders[size_t(old.entries[index].folder)].folder;
        const size_t sub = old.entries[index].substream;
        // The length is always compared, the CRC only where the old archive recorded one. The new
        // block gets a CRC in either case.
        if (uint64_t(written) != oldFolder.substreamSizes[sub] ||
            (oldFolder.substreamCrcs[sub] && *oldFolder.substreamCrcs[sub] != uint32_t(crc)))
            return {kWarnFileCrc, "the member is damaged, the archive was not changed: " + kept.name, false};
        used += uint64_t(written);
        block.folder.substreamSizes.push_back(uint64_t(written));
        block.folder.substreamCrcs.push_back(uint32_t(crc));
        // The old entry is carried as it was read, so its times and attributes stay what they
        // were.
        block.entries.push_back(kept);
    }
    return EndBlock(builder, block);
}

// Reads exactly size bytes of a decoded folder into the block (or nowhere), with their CRC.
bool ReadDecoded(sevenzip::TStage& stage, uint64_t size, TFolderWriter* into, std::vector<char>& buffer,
                 uint32_t& crcOut) {
    uLong crc = crc32(0, nullptr, 0);
    // A size of 0 reads nothing and succeeds with CRC 0. The stage may return less than asked, so
    // the loop goes on until the count is full; a read of 0 before that means the folder ended
    // early.
    for (uint64_t done = 0; done < size;) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), size - done));
        const size_t n = stage.Read(reinterpret_cast<uint8_t*>(buffer.data()), want);
        if (n == 0) return false;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), uInt(n));
        // Thrown instead of returned, so that DecryptAgain can tell a failed write from bad input,
        // which is reported as false.
        if (into && !into->Write(buffer.data(), n)) throw std::runtime_error("write");
        done += n;
    }
    crcOut = uint32_t(crc);
    return true;
}

// The members of encrypted folders a change touches, decoded by our own reader with the password
// (libarchive decrypts no 7z), checked against their CRCs and encoded again into new blocks,
// encrypted under the same password with a new IV. wanted: the old entries' indices to carry.
TWriteResult DecryptAgain(TArchiveBuilder& builder, int fd, const sevenzip::TOldArchive& old,
                          const std::set<size_t>& wanted, const TContext& c) {
    if (wanted.empty()) return {};
    // Grouping by folder lets each one be opened and decoded once, and the sorted inner map gives
    // the substreams in the order they come out of the decoder.
    std::map<size_t, std::map<size_t, size_t>> byFolder;  // folder: substream: entry
    for (size_t i : wanted) byFolder[size_t(old.entries[i].folder)][old.entries[i].substream] = i;
    // Dereferenced without a test: wanted has members only when Rewrite found a password.
    sevenzip::TKeyCache keys(*c.password);
    const uint64_t limit = c.options.solid ? sevenzip::SolidBlockBytes(c.options) : 0;
    TOpenBlock block;
    uint64_t used = 0;
    std::vector<char> buffer(kBlock);
    for (const auto& [f, entryOf] : byFolder) {
        const sevenzip::TOldFolder& oldFolder = old.folders[f];
        const std::string& firstName = old.entries[entryOf.begin()->second].entry.name;
        // One answer for all failures of decoding, because a wrong password and damaged data both
        // show up as bytes that do not decode or do not match.
        const TWriteResult refused{
            kWarnPassword, "wrong password or a damaged member, the archive was not changed: " + firstName,
            false};
        try {
            sevenzip::TStagePtr stage =
                sevenzip::OpenFolder(fd, old.model, old.model.streams.folders[f], keys);
            const auto& sizes = oldFolder.folder.substreamSizes;
            const size_t last = entryOf.rbegin()->first;
            // A solid folder can only be decoded from its start, so members before a wanted one
            // are read and thrown away. With substreams 1 and 3 wanted out of five, 0 and 2 are
            // decoded into nowhere, 1 and 3 go into the block, and 4 is never reached.
            for (size_t sub = 0; sub <= last && sub < sizes.size(); ++sub) {
                const auto carried = entryOf.find(sub);
                if (carried != entryOf.end() && (!block.writer || used >= limit || !c.options.solid)) {
                    if (TWriteResult e = EndBlock(builder, block); e.code != kOk) return e;
                    const TWriteEntry& kept = old.entries[carried->second].entry;
                    if (TWriteResult e = StartBlock(
                            builder,
                            MethodFor(c, sevenzip::FilterFor(kept.name, ""), oldFolder.folder.UnpackSize()),
                            block, firstName);
                        e.code != kOk)
                        return e;
                    used = 0;
                }
                uint32_t crc = 0;
                TFolderWriter* into = carried != entryOf.end() ? block.writer.get() : nullptr;
                if (!ReadDecoded(*stage, sizes[sub], into, buffer, crc)) return refused;
                const auto& want = oldFolder.folder.substreamCrcs[sub];
                // Skipped members are checked as well, so damage ahead of a wanted member also
                // refuses the change.
                if (want && *want != crc) return refused;
                if (!into) continue;
                // Neither this count nor the block is reset between old folders, so in solid mode
                // members of several folders can share a new block.
                used += sizes[sub];
                block.folder.substreamSizes.push_back(sizes[sub]);
                block.folder.substreamCrcs.push_back(crc);
                block.entries.push_back(old.entries[carried->second].entry);
            }
        } catch (const sevenzip::TDataDamage&) {
            return refused;
        } catch (const sevenzip::TCannotDecode&) {
            return refused;
        } catch (const std::runtime_error&) {
            // Reached by the exception ReadDecoded throws when the block's writer fails.
            return builder.WriteFailure();
        }
    }
    return EndBlock(builder, block);
}

// A folder left whole: its packed streams copied byte for byte, its description carried.
TWriteResult CopyFolder(TArchiveBuilder& builder, int fd, const sevenzip::TOldFolder& folder,
                        std::vector<TWriteEntry> entries, const std::string& path) {
    // Nothing is decoded, so an encrypted folder can be carried without its password, and its
    // sizes, CRCs and coder properties stay right because the bytes do. The entries have to come
    // in the order of the folder's substreams.
    std::vector<char> buffer(kBlock);
    for (uint64_t done = 0; done < folder.packBytes;) {
        const size_t want = size_t(std::min<uint64_t>(buffer.size(), folder.packBytes - done));
        // Reads at explicit offsets, so the position of the shared descriptor plays no part.
        const ssize_t n = ::pread(fd, buffer.data(), want, off_t(folder.packOffset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {kErrHeaderBroken, "the archive is cut short, not changed: " + path, false};
        if (!builder.Pack().Write(buffer.data(), size_t(n))) return builder.WriteFailure();
        done += uint64_t(n);
    }
    builder.AddFolder(folder.folder, std::move(entries));
    return {};
}

}  // namespace

// Names are compared exactly, case included; an empty name is accepted as well.
bool TSevenZipWriter::Encrypts(const std::string& encryption) const {
    return encryption.empty() || encryption == "AES256" || encryption == "7zAES";
}

TWriteResult TSevenZipWriter::Create(const TWriteJob& job) const {
    // Declared ahead of the builder and so destroyed after it: the password and the key cache are
    // still there while the builder is torn down.
    const TSecret secret(job.settings.password);
    sevenzip::TAesKeyCache keys;
    const TContext c = ContextOf(job.settings, secret, keys, job.events);
    TArchiveBuilder builder;
    if (TWriteResult r = builder.Open(job.path); r.code != kOk) return r;
    std::vector<const TFileToAdd*> all;
    for (const TFileToAdd& f : job.files) all.push_back(&f);
    if (TWriteResult r = AddFiles(builder, all, c, job.path); r.code != kOk || r.cancelled) return r;
    return builder.Commit(c.options, c.password, nullptr);
}

TWriteResult TSevenZipWriter::Rewrite(const TRewriteJob& job) const {
    TScopedUtf8Locale locale;  // libarchive's names in UTF-8
    const TSecret secret(job.settings.password);
    sevenzip::TAesKeyCache keys;
    const TContext c = ContextOf(job.settings, secret, keys, job.events);
    TFileHandle fd(::open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat oldStat {};
    if (!fd.Valid() || ::fstat(fd.Get(), &oldStat) != 0)
        return {kErrArcFileOpen, std::string("cannot open (") + std::strerror(errno) + "): " + job.path,
                false};
    sevenzip::TOldArchive old;
    switch (sevenzip::ReadOldArchive(fd.Get(), old, c.password)) {
        case sevenzip::TOldArchiveStatus::Ok:
            break;
        case sevenzip::TOldArchiveStatus::HeaderEncrypted:
            return {kWarnPassword, "the archive's header is encrypted: it cannot be changed: " + job.path,
                    false};
        case sevenzip::TOldArchiveStatus::WrongPassword:
            return {kWarnPassword,
                    "wrong password: the archive's header does not decrypt with it: " + job.path, false};
        case sevenzip::TOldArchiveStatus::Damaged:
            return {kErrHeaderBroken, "damaged archive, not changed: " + job.path, false};
    }
    // Keyed without trailing slashes, so that a job folder stored as "docs/" finds the old entry
    // "docs".
    std::map<std::string, const TFileToAdd*> byName;
    for (const TFileToAdd& f : job.files) byName.emplace(WithoutTrailingSlash(f.storedName), &f);
    // What stays of each old entry: dropped (not kept, or replaced by a file), or carried.
    std::vector<bool> carried(old.entries.size());
    // Job folders whose old entry stays. They are left out of the files added below, as the
    // archive would otherwise list the folder twice.
    std::set<const TFileToAdd*> replacedFolders;
    // True while no entry of the old folder is dropped. Of three members in one folder, replacing
    // one clears the flag, and the other two have to be decoded and encoded again.
    std::vector<bool> folderWhole(old.folders.size(), true);
    for (size_t i = 0; i < old.entries.size(); ++i) {
        const TOldEntry& e = old.entries[i];
        const auto replacement = byName.find(e.entry.name);
        bool stays = job.keep(e.entry.name);
        // A folder entry holds nothing to replace: the old one stays.
        if (stays && replacement != byName.end()) {
            if (e.entry.isDirectory && replacement->second->isFolder)
                replacedFolders.insert(replacement->second);
            else
                stays = false;
        }
        carried[i] = stays;
        // A negative folder index marks an entry without data, which belongs to no folder.
        if (!stays && e.folder >= 0) folderWhole[size_t(e.folder)] = false;
    }
    TArchiveBuilder builder;
    if (TWriteResult r = builder.Open(job.path); r.code != kOk) return r;
    std::vector<std::vector<TWriteEntry>> folderEntries(old.folders.size());
    std::set<size_t> encodeAgain, decryptAgain;
    // A second pass is needed because a later entry can still clear the flag of a folder that an
    // earlier one lies in. Going in archive order also keeps each folder's entries in line with
    // its substreams.
    for (size_t i = 0; i < old.entries.size(); ++i) {
        if (!carried[i]) continue;
        const TOldEntry& e = old.entries[i];
        if (e.folder < 0)
            builder.AddEntryWithoutData(e.entry);
        else if (folderWhole[size_t(e.folder)])
            folderEntries[size_t(e.folder)].push_back(e.entry);
        else if (old.folders[size_t(e.folder)].encrypted && c.password)
            decryptAgain.insert(i);
        else
            encodeAgain.insert(i);
    }
    for (size_t f = 0; f < old.folders.size(); ++f)
        if (folderWhole[f] && !folderEntries[f].empty())
            if (TWriteResult r =
                    CopyFolder(builder, fd.Get(), old.folders[f], std::move(folderEntries[f]), job.path);
                r.code != kOk)
                return r;
    // Old members go in before new files. These two steps ask no callback and cannot be cancelled,
    // so only the code is tested; AddFiles can return a cancel with kOk.
    if (TWriteResult r = DecryptAgain(builder, fd.Get(), old, decryptAgain, c); r.code != kOk) return r;
    // Opens the archive by its path once more while the builder is already at work, so the old
    // file has to stay in place until Commit.
    if (TWriteResult r = EncodeAgain(builder, job.path, old, encodeAgain, c); r.code != kOk) return r;
    std::vector<const TFileToAdd*> added;
    for (const TFileToAdd& f : job.files)
        if (!replacedFolders.count(&f)) added.push_back(&f);
    if (TWriteResult r = AddFiles(builder, added, c, job.path); r.code != kOk || r.cancelled) return r;
    // A header that was hidden stays hidden.
    TWriteOptions options = c.options;
    options.encryptHeader = options.encryptHeader || old.headerEncrypted;
    return builder.Commit(options, c.password, &oldStat);
}

}  // namespace arc
