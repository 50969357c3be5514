/*
 * Writes a new archive front to back, then fills in its beginning. Open reserves 32 bytes for the
 * start header, the folders' packed bytes go through Pack while AddFolder gathers their
 * descriptions, and Commit appends the header, writes the start header over the reserved bytes and
 * puts the file in place. Open must succeed before anything else is called.
 */
#include "SevenZipArchiveBuilder.h"

#include <unistd.h>

#include <cstring>

#include "FileMode.h"
#include "ResultCodes.h"
#include "SevenZipHeaderWriter.h"

namespace arc::sevenzip {

namespace {

constexpr size_t kStartHeaderSize = 32;

}  // namespace

TWriteResult TArchiveBuilder::Open(const std::string& path) {
    path_ = path;
    if (const std::error_code e = file_.Open(path))
        return {kErrTmpOpen, "cannot make the new archive (" + e.message() + "): " + path, false};
    pack_ = std::make_unique<TPackOutput>(file_.Fd());
    // The start header's place; it is written last, once the header's offset is known.
    const std::string room(kStartHeaderSize, '\0');
    if (::write(file_.Fd(), room.data(), room.size()) != ssize_t(room.size())) return WriteFailure();
    return {};
}

TWriteResult TArchiveBuilder::WriteFailure() const {
    // An error kept by the pack output comes first, because errno may have been changed by later
    // calls.
    const int e = pack_ && pack_->Error() ? pack_->Error() : errno;
    return {kErrCannotWrite, std::string("cannot write the archive (") + std::strerror(e) + "): " + path_,
            false};
}

void TArchiveBuilder::AddFolder(TWriteFolder folder, std::vector<TWriteEntry> entries) {
    header_.folders.push_back(std::move(folder));
    for (TWriteEntry& e : entries) header_.entries.push_back(std::move(e));
}

TWriteResult TArchiveBuilder::Commit(const TWriteOptions& options, const std::string* password,
                                     const struct stat* old) {
    // Entries without data go first; the others keep the order of their folders, which is how a
    // reader matches them to substreams.
    std::vector<TWriteEntry> entries = std::move(emptyEntries_);
    for (TWriteEntry& e : header_.entries) entries.push_back(std::move(e));
    header_.entries = std::move(entries);
    std::string next;
    // The lambda gives the offset of the header the start header will point at, or UINT64_MAX on
    // failure.
    const uint64_t headerOffset = [&] {
        if (header_.entries.empty()) return uint64_t(0);
        next = HeaderBytes(header_);
        // Encryption needs a folder with a coder, so it packs the header even when compressHeader
        // is off.
        const bool pack = options.compressHeader || (password && options.encryptHeader);
        if (!pack) return pack_->Position();
        std::string packed;
        TWriteFolder folder;
        if (!PackHeader(next, options.encryptHeader ? password : nullptr, packed, folder)) return UINT64_MAX;
        const uint64_t packedAt = pack_->Position();
        if (!pack_->Write(packed.data(), packed.size())) return UINT64_MAX;
        // The packed header now lies among the packed streams, and a short header that says where
        // takes its place at the end.
        next = EncodedHeaderBytes(folder, packedAt);
        return pack_->Position();
    }();
    // With no write error kept, the failure was PackHeader's.
    if (headerOffset == UINT64_MAX && !pack_->Error())
        return {kErrNoMemory, "out of memory packing the header: " + path_, false};
    if (headerOffset == UINT64_MAX || !pack_->Write(next.data(), next.size()) || !pack_->Flush())
        return WriteFailure();
    const std::string start =
        header_.entries.empty() ? StartHeaderBytes(0, "") : StartHeaderBytes(headerOffset, next);
    if (::pwrite(file_.Fd(), start.data(), start.size(), 0) != ssize_t(start.size())) return WriteFailure();
    TReplacementFile::TFinish finish;
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    finish.mode = old ? (old->st_mode & 07777) : DefaultFileMode();
    finish.owner = old;
    if (const std::error_code e = file_.Commit(finish))
        return {kErrCannotWrite, "cannot put the new archive in place (" + e.message() + "): " + path_,
                false};
    return {};
}

}  // namespace arc::sevenzip
