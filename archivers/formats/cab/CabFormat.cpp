#include "CabFormat.h"

#include <archive.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "CabDirectory.h"

namespace arc {

namespace {

// A start is only a candidate; libarchive decides. Enough for any file with a few stubs in front.
constexpr size_t kMaxStarts = 16;
constexpr int64_t kStubSearch = 128 * 1024;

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

// The file table's entries, taken one by one in the order libarchive reads the members. Every
// member must be the entry of its place, with the same size: else the cabinet reads two ways.
class TCabDetails final : public TMemberDetails {
public:
    TCabDetails(int64_t base, std::optional<cab::TCabinet> cabinet)
        : base_(base), cabinet_(std::move(cabinet)) {}

    bool Complete(TMember& member) const override {
        if (!cabinet_ || next_ >= cabinet_->files.size()) return false;
        const cab::TFileEntry& e = cabinet_->files[next_++];
        if (member.kind != TMemberKind::File || (member.sizeKnown && member.size != e.size)) return false;
        const cab::TFolder* folder = FolderOf(e);
        member.name = e.name;
        member.method = folder ? cab::MethodName(folder->typeCompress) : "?";
        member.packedSize = folder ? PackedShare(*folder, e.size) : 0;
        member.crc = 0;  // cabinets checksum their data blocks, not their files
        member.mode = ModeOf(e.attributes);
        member.dosAttributes = (e.attributes & (kDosReadOnly | kDosHidden | kDosSystem | kDosArchive));
        member.decodable = folder && Decodable(folder->typeCompress);
        member.headerOffset = base_ + e.entryOffset;
        return true;
    }

    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember&) const override { return nullptr; }

private:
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

    int64_t base_;
    std::optional<cab::TCabinet> cabinet_;
    mutable size_t next_ = 0;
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
    return std::make_unique<TCabDetails>(at, cab::ReadCabinet(fd, at, size));
}

bool TCabFormat::LooksLikeArchiveStart(int fd) const {
    unsigned char magic[4] = {};
    return pread(fd, magic, sizeof magic, 0) == ssize_t(sizeof magic) && std::memcmp(magic, "MSCF", 4) == 0;
}

}  // namespace arc
