#include "SevenZipWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "FileHandle.h"
#include "ResultCodes.h"
#include "SevenZipOutput.h"
#include "Utf8Locale.h"

namespace arc {

namespace {

constexpr size_t kBlock = 1 << 20;  // read size, and the progress step

struct TEntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using TEntryPtr = std::unique_ptr<archive_entry, TEntryFree>;
struct TReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using TReadPtr = std::unique_ptr<archive, TReadFree>;

std::string WithoutTrailingSlash(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

TWriteResult Cancelled() { return {kOk, "", true}; }

// The entry of a file or folder to add, from what is on disk now.
TEntryPtr EntryFor(const TFileToAdd& file, const struct stat* st) {
    TEntryPtr entry(archive_entry_new());
    if (!entry) return entry;
    archive_entry_set_pathname_utf8(entry.get(), WithoutTrailingSlash(file.storedName).c_str());
    archive_entry_set_filetype(entry.get(), file.isFolder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), st ? (st->st_mode & 0777) : (file.isFolder ? 0755 : 0644));
    archive_entry_set_mtime(entry.get(), time_t(file.writeTime), 0);
    archive_entry_set_size(entry.get(), file.isFolder || !st ? 0 : st->st_size);
    return entry;
}

TWriteResult AddFolder(sevenzip::TOutput& out, const TFileToAdd& file, const TWriteEvents& events) {
    if (events.beginFile && !events.beginFile(file)) return Cancelled();
    struct stat st {};
    const bool known = !file.sourcePath.empty() && ::stat(file.sourcePath.c_str(), &st) == 0;
    TEntryPtr entry = EntryFor(file, known ? &st : nullptr);
    if (!entry) return {kErrNoMemory, "out of memory: " + file.storedName, false};
    if (archive_write_header(out.Get(), entry.get()) != ARCHIVE_OK)
        return out.Failure("cannot add " + file.storedName);
    return {};
}

// A file's content, as it is when read: one that changes meanwhile fails the change (0x800D),
// as the archive would hold neither the old nor the new content.
TWriteResult AddFile(sevenzip::TOutput& out, const TFileToAdd& file, const TWriteEvents& events) {
    if (events.beginFile && !events.beginFile(file)) return Cancelled();
    // Non-blocking: a pipe put where the file was found must not hang the open; it is refused below.
    TFileHandle fd(::open(file.sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat before {};
    if (!fd.Valid() || ::fstat(fd.Get(), &before) != 0 || !S_ISREG(before.st_mode))
        return {kWarnFileOpen,
                "cannot read the file (" + std::string(std::strerror(errno)) + "): " + file.sourcePath,
                false};
    TEntryPtr entry = EntryFor(file, &before);
    if (!entry) return {kErrNoMemory, "out of memory: " + file.storedName, false};
    if (archive_write_header(out.Get(), entry.get()) != ARCHIVE_OK)
        return out.Failure("cannot add " + file.storedName);
    std::vector<char> buffer(kBlock);
    uint64_t done = 0;
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {kWarnFileOpen, "cannot read the file: " + file.sourcePath, false};
        if (n == 0) break;
        if (archive_write_data(out.Get(), buffer.data(), size_t(n)) < 0)
            return out.Failure("cannot add " + file.storedName);
        done += uint64_t(n);
        if (done > uint64_t(before.st_size)) break;
        if (events.fileData && !events.fileData(file, done)) return Cancelled();
    }
    struct stat after {};
    if (done != uint64_t(before.st_size) || ::fstat(fd.Get(), &after) != 0 ||
        after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        return {kWarnFileOpen,
                "the file changed while it was read, the archive was not changed: " + file.sourcePath, false};
    return {};
}

// A symlink as 7zz -snl stores one: the target as the data, S_IFLNK in the attributes' high bits
// (libarchive's writer does both for a link entry).
TWriteResult AddLink(sevenzip::TOutput& out, const TFileToAdd& file, const TWriteEvents& events) {
    if (events.beginFile && !events.beginFile(file)) return Cancelled();
    struct stat st {};
    if (::lstat(file.sourcePath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return {kWarnFileOpen, "the symlink is gone or changed: " + file.sourcePath, false};
    TEntryPtr entry(archive_entry_new());
    if (!entry) return {kErrNoMemory, "out of memory: " + file.storedName, false};
    archive_entry_set_pathname_utf8(entry.get(), file.storedName.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFLNK);
    archive_entry_set_perm(entry.get(), 0777);
    archive_entry_set_symlink_utf8(entry.get(), file.linkTarget.c_str());
    archive_entry_set_mtime(entry.get(), st.st_mtim.tv_sec, 0);
    if (archive_write_header(out.Get(), entry.get()) != ARCHIVE_OK)
        return out.Failure("cannot add " + file.storedName);
    return {};
}

TWriteResult AddOne(sevenzip::TOutput& out, const TFileToAdd& file, const TWriteEvents& events) {
    if (file.isLink) return AddLink(out, file, events);
    return file.isFolder ? AddFolder(out, file, events) : AddFile(out, file, events);
}

// A kept member, decoded from the old archive and written again.
TWriteResult CopyKept(archive* in, archive_entry* entry, sevenzip::TOutput& out, const std::string& name) {
    if (archive_entry_is_encrypted(entry))
        return {kWarnPassword,
                "password needed: the encrypted member cannot be kept, the archive was not changed: " + name,
                false};
    // The reader spells a folder "sub/"; 7z stores folder names without the slash.
    TEntryPtr copy(archive_entry_clone(entry));
    if (!copy) return {kErrNoMemory, "out of memory: " + name, false};
    archive_entry_set_pathname_utf8(copy.get(), WithoutTrailingSlash(name).c_str());
    if (archive_write_header(out.Get(), copy.get()) != ARCHIVE_OK) return out.Failure("cannot keep " + name);
    int64_t written = 0;
    for (;;) {
        const void* data = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(in, &data, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        // 7z has no holes: a block anywhere but right after the last one is damage too.
        if (r != ARCHIVE_OK || offset != written)
            return {kWarnFileCrc, "the member is damaged, the archive was not changed: " + name, false};
        if (size > 0 && archive_write_data(out.Get(), data, size) < 0)
            return out.Failure("cannot keep " + name);
        written += int64_t(size);
    }
    if (archive_entry_size_is_set(entry) && archive_entry_filetype(entry) == AE_IFREG &&
        written != archive_entry_size(entry))
        return {kWarnFileCrc, "the member is damaged, the archive was not changed: " + name, false};
    return {};
}

// The files by the stored name they would replace.
std::map<std::string, const TFileToAdd*> ByStoredName(const std::vector<TFileToAdd>& files) {
    std::map<std::string, const TFileToAdd*> byName;
    for (const TFileToAdd& file : files) byName.emplace(WithoutTrailingSlash(file.storedName), &file);
    return byName;
}

// The old archive's members in their order: kept ones copied (or replaced in their place by the
// file of the same name), the others left out. placed receives the files written.
TWriteResult CopyMembers(const std::string& path, const std::function<bool(const std::string&)>& keep,
                         const std::map<std::string, const TFileToAdd*>& replacements,
                         std::map<const TFileToAdd*, bool>& placed, sevenzip::TOutput& out,
                         const TWriteEvents& events) {
    TReadPtr in(archive_read_new());
    if (!in) return {kErrNoMemory, "out of memory: " + path, false};
    archive_read_support_format_7zip(in.get());
    if (archive_read_open_filename(in.get(), path.c_str(), 128 * 1024) != ARCHIVE_OK)
        return {kErrHeaderBroken,
                std::string("cannot read the archive (") + archive_error_string(in.get()) + "): " + path,
                false};
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) return {};
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return {kErrHeaderBroken, "damaged archive, not changed: " + path, false};
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const std::string name =
            utf8 ? utf8 : (archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "");
        if (!keep(name)) continue;
        const auto it = replacements.find(WithoutTrailingSlash(name));
        if (it != replacements.end() && !placed.count(it->second)) {
            placed[it->second] = true;
            // A folder entry holds nothing to replace: the old one stays.
            const TWriteResult result = it->second->isFolder ? CopyKept(in.get(), entry, out, name)
                                                             : AddOne(out, *it->second, events);
            if (result.code != kOk || result.cancelled) return result;
            continue;
        }
        if (const TWriteResult result = CopyKept(in.get(), entry, out, name); result.code != kOk)
            return result;
    }
}

}  // namespace

TWriteResult TSevenZipWriter::Create(const std::string& path, const std::vector<TFileToAdd>& files,
                                     const TWriteSettings& settings, const TWriteEvents& events) const {
    TScopedUtf8Locale locale;
    sevenzip::TOutput out;
    if (TWriteResult r = out.Open(path, settings); r.code != kOk) return r;
    for (const TFileToAdd& file : files)
        if (TWriteResult r = AddOne(out, file, events); r.code != kOk || r.cancelled) return r;
    return out.Commit(nullptr);
}

TWriteResult TSevenZipWriter::Rewrite(const std::string& path,
                                      const std::function<bool(const std::string&)>& keep,
                                      const std::vector<TFileToAdd>& files, const TWriteSettings& settings,
                                      const TWriteEvents& events) const {
    TScopedUtf8Locale locale;
    struct stat old {};
    if (::stat(path.c_str(), &old) != 0)
        return {kErrArcFileOpen, std::string("cannot open (") + std::strerror(errno) + "): " + path, false};
    sevenzip::TOutput out;
    if (TWriteResult r = out.Open(path, settings); r.code != kOk) return r;
    std::map<const TFileToAdd*, bool> placed;
    const TWriteResult copied = CopyMembers(path, keep, ByStoredName(files), placed, out, events);
    if (copied.code != kOk || copied.cancelled) return copied;
    // New members go to the end.
    for (const TFileToAdd& file : files)
        if (!placed.count(&file))
            if (TWriteResult r = AddOne(out, file, events); r.code != kOk || r.cancelled) return r;
    return out.Commit(&old);
}

}  // namespace arc
