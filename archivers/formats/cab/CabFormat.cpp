#include "CabFormat.h"

#include <archive.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "CabDirectory.h"
#include "CabMspack.h"

namespace arc {

namespace {

// A start is only a candidate; libarchive decides. Enough for any file with a few stubs in front.
constexpr size_t kMaxStarts = 16;
constexpr int64_t kStubSearch = 128 * 1024;

// What libarchive decodes; libmspack decodes Quantum.
bool Decodable(uint16_t typeCompress) {
    const cab::TCompression c = cab::TCompression(typeCompress & 0x000F);
    return c == cab::TCompression::None || c == cab::TCompression::Mszip || c == cab::TCompression::Lzx;
}

// Unix permission bits from the DOS attributes: libarchive gives every file 0777.
uint32_t ModeOf(uint16_t attributes) {
    uint32_t mode = (attributes & cab::kAttrExec) != 0 ? 0755 : 0644;
    if ((attributes & kDosReadOnly) != 0) mode &= ~0222u;
    return mode;
}

TMemberTime DosTime(uint16_t date, uint16_t time) {
    struct tm t {};
    t.tm_year = ((date >> 9) & 0x7F) + 80;
    t.tm_mon = ((date >> 5) & 0x0F) - 1;
    t.tm_mday = date & 0x1F;
    t.tm_hour = (time >> 11) & 0x1F;
    t.tm_min = (time >> 5) & 0x3F;
    t.tm_sec = (time & 0x1F) * 2;
    t.tm_isdst = -1;
    const time_t seconds = mktime(&t);  // DOS times are local
    if (seconds == time_t(-1)) return {};
    return {int64_t(seconds), 0, true};
}

// The file table's entries, taken one by one in the order libarchive reads the members. Every
// member must be the entry of its place, with the same size: else the cabinet reads two ways.
// libmspack decodes what libarchive cannot (Quantum; LZX streams libarchive refuses): once
// libarchive has failed on a member's data its stream is lost, and the members after it are taken
// from the file table and decoded by libmspack too.
class TCabDetails final : public TMemberDetails {
public:
    // alone: the file table is the listing, without libarchive beside it.
    TCabDetails(int fd, int64_t base, int64_t fileSize, std::optional<cab::TCabinet> cabinet,
                bool alone = false)
        : fd_(fd), base_(base), fileSize_(fileSize), cabinet_(std::move(cabinet)), alone_(alone) {}

    bool ReadsAlone() const override { return alone_; }

    bool Complete(TMember& member) const override {
        if (!cabinet_ || next_ >= cabinet_->files.size()) return false;
        current_ = next_;
        const cab::TFileEntry& e = cabinet_->files[next_++];
        if (member.kind != TMemberKind::File || (member.sizeKnown && member.size != e.size)) return false;
        FillFromEntry(e, member);
        return true;
    }

    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const override {
        if (!cabinet_ || current_ >= cabinet_->files.size()) return nullptr;
        // A member libarchive was to decode: it has failed on it, and its stream with it.
        if (member.decodable) handedOver_ = true;
        if (!mspack_) mspack_ = cab::OpenMspackCabinet(fd_, base_);
        return cab::OpenMspackMember(mspack_, current_, member.size);
    }

    TOwnHeader ReadNextHeader() const override {
        TOwnHeader own;
        if (!(handedOver_ || alone_) || !cabinet_ || next_ >= cabinet_->files.size()) return own;
        current_ = next_;
        const cab::TFileEntry& e = cabinet_->files[next_++];
        own.member.kind = TMemberKind::File;
        own.member.size = e.size;
        own.member.sizeKnown = true;
        own.member.writeTime = DosTime(e.dosDate, e.dosTime);
        FillFromEntry(e, own.member);
        if (!alone_) own.member.decodable = false;  // libarchive has lost its stream
        own.found = true;
        own.next = NextHeaderOffset();
        own.endFollows = next_ >= cabinet_->files.size();
        return own;
    }

    // Past the end of the file: libarchive is not opened again inside the cabinet, which only
    // reads from its start.
    int64_t NextHeaderOffset() const override { return handedOver_ || alone_ ? fileSize_ : -1; }

    bool ArchiveEndsAt(int64_t offset) const override {
        return (handedOver_ || alone_) && offset == fileSize_ && cabinet_ && next_ >= cabinet_->files.size();
    }

private:
    void FillFromEntry(const cab::TFileEntry& e, TMember& member) const {
        const cab::TFolder* folder = FolderOf(e);
        member.name = e.name;
        member.method = folder ? cab::MethodName(folder->typeCompress) : "?";
        member.packedSize = folder ? PackedShare(*folder, e.size) : 0;
        member.crc = 0;  // cabinets checksum their data blocks, not their files
        member.mode = ModeOf(e.attributes);
        member.dosAttributes = (e.attributes & (kDosReadOnly | kDosHidden | kDosSystem | kDosArchive));
        member.decodable = folder && Decodable(folder->typeCompress);
        member.headerOffset = base_ + e.entryOffset;
    }

    // Continued files name the first or last folder of the cabinet.
    const cab::TFolder* FolderOf(const cab::TFileEntry& e) const {
        const auto& folders = cabinet_->folders;
        if (folders.empty()) return nullptr;
        if (e.folder == cab::kContinuedFromPrev || e.folder == cab::kContinuedPrevAndNext)
            return &folders.front();
        if (e.folder == cab::kContinuedToNext) return &folders.back();
        return e.folder < folders.size() ? &folders[e.folder] : nullptr;
    }

    // The file's share of its folder's packed bytes, by its share of the folder's content.
    static uint64_t PackedShare(const cab::TFolder& folder, uint32_t size) {
        if (folder.Compression() == cab::TCompression::None) return size;
        if (folder.unpackedBytes == 0) return 0;
        return uint64_t((static_cast<unsigned __int128>(folder.packedBytes) * size) / folder.unpackedBytes);
    }

    int fd_;
    int64_t base_;
    int64_t fileSize_;
    std::optional<cab::TCabinet> cabinet_;
    mutable size_t next_ = 0;
    mutable size_t current_ = 0;  // the entry of the member last completed or read
    mutable bool handedOver_ = false;
    mutable std::shared_ptr<cab::TMspackCabinet> mspack_;
    const bool alone_ = false;
};

int64_t FileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

}  // namespace

void TCabFormat::ConfigureReader(struct archive* reader) const {
    archive_read_support_format_cab(reader);
    // Names come from our own reading of the file table; libarchive's must only never fail on a
    // name, which with CP932 it does not (an unconvertible name is a warning).
    archive_read_set_format_option(reader, "cab", "hdrcharset", "CP932");
}

std::vector<int64_t> TCabFormat::FindArchiveStarts(int fd, int64_t fileSize) const {
    std::vector<int64_t> starts;
    std::vector<char> buffer(1 << 20);
    constexpr int64_t kOverlap = 3;  // "MSCF" across two reads
    for (int64_t at = 0; at < fileSize && starts.size() < kMaxStarts;
         at += int64_t(buffer.size()) - kOverlap) {
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), at);
        if (n < 4) break;
        for (ssize_t i = 0; i + 4 <= n && starts.size() < kMaxStarts; ++i)
            if (std::memcmp(buffer.data() + i, "MSCF", 4) == 0 && at + i > 0 &&
                cab::CabinetHeaderAt(fd, at + i) && (starts.empty() || starts.back() != at + i))
                starts.push_back(at + i);
        if (n < ssize_t(buffer.size())) break;
    }
    return starts;
}

std::unique_ptr<TMemberDetails> TCabFormat::ReadDetails(int fd, int64_t archiveOffset) const {
    const int64_t size = FileSize(fd);
    int64_t at = archiveOffset;
    // libarchive finds a cabinet behind a Windows stub by itself, within its first 128 KiB.
    if (!cab::CabinetHeaderAt(fd, at))
        for (int64_t start : FindArchiveStarts(fd, std::min<int64_t>(size, archiveOffset + kStubSearch)))
            if (start > archiveOffset) {
                at = start;
                break;
            }
    return std::make_unique<TCabDetails>(fd, at, size, cab::ReadCabinet(fd, at, size));
}

std::unique_ptr<TMemberDetails> TCabFormat::ReadListing(int fd, int64_t archiveOffset) const {
    // Only a cabinet of its own standing where the file starts: a stub in front, a file table
    // that does not read, or files continued from or into another cabinet are read beside
    // libarchive.
    const int64_t size = FileSize(fd);
    if (!cab::CabinetHeaderAt(fd, archiveOffset)) return nullptr;
    std::optional<cab::TCabinet> cabinet = cab::ReadCabinet(fd, archiveOffset, size);
    if (!cabinet || cabinet->files.empty()) return nullptr;
    for (const cab::TFileEntry& e : cabinet->files)
        if (e.folder == cab::kContinuedFromPrev || e.folder == cab::kContinuedToNext ||
            e.folder == cab::kContinuedPrevAndNext || e.folder >= cabinet->folders.size())
            return nullptr;
    return std::make_unique<TCabDetails>(fd, archiveOffset, size, std::move(cabinet), true);
}

bool TCabFormat::LooksLikeArchiveStart(int fd) const {
    unsigned char magic[4] = {};
    return pread(fd, magic, sizeof magic, 0) == ssize_t(sizeof magic) && std::memcmp(magic, "MSCF", 4) == 0;
}

}  // namespace arc
