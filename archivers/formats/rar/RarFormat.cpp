#include "RarFormat.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unarr.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FileHandle.h"
#include "LittleEndian.h"
#include "RarBlocks.h"
#include "RarFileCopy.h"

namespace arc {

namespace {

// The marker block of RAR 1.5-4.x and the signature of RAR 5; both begin with the same six bytes.
constexpr std::string_view kRar4Signature{"Rar!\x1a\x07\x00", 7};
constexpr std::string_view kRar5Signature{"Rar!\x1a\x07\x01\x00", 8};

bool IsSignatureAt(std::string_view bytes) {
    return bytes.substr(0, kRar4Signature.size()) == kRar4Signature ||
           bytes.substr(0, kRar5Signature.size()) == kRar5Signature;
}

// RAR's own tools look no further for an archive behind a stub.
constexpr int64_t kMaxStubSize = 1 << 20;

// The RAR 4 file header (technote 2.x/3.x layout): CRC 2, type 0x74 1, flags 2, size 2, packed 4,
// original 4, host 1, file CRC 4, time 4, version 1, method 1, name length 2, attributes 4,
// then with flag 0x100 the high halves of packed and original size.
constexpr size_t kRar4FileHeaderSize = 32;
constexpr uint32_t kRar4LargeFile = 0x100;

uint32_t Rar4OsType(uint8_t host) {
    switch (host) {
        case 0:  // MS-DOS
        case 1:  // OS/2
            return 'M';
        case 2:
            return 'W';
        case 3:
        case 5:  // BeOS
            return 'U';
        default:
            return 0;
    }
}

// "m0" (stored) to "m5" (best), as unrar's listing names them.
std::string Rar4Method(uint8_t method) {
    if (method < 0x30 || method > 0x35) return "";
    return std::string("m") + char('0' + (method - 0x30));
}

constexpr uint32_t kRar4Solid = 0x10;
constexpr uint32_t kRar4Window = 0xE0;  // all three bits: a folder

uint64_t PackedSize(const unsigned char* h, ssize_t n) {
    uint64_t packed = Le32(h + 7);
    if ((Le16(h + 3) & kRar4LargeFile) && n >= ssize_t(kRar4FileHeaderSize + 8))
        packed |= uint64_t(Le32(h + 32)) << 32;
    return packed;
}

// A whole file header of a solid member whose CRC (the low half of the CRC-32 after the field) is right.
bool SolidFileHeader(const unsigned char* h, ssize_t n) {
    const size_t headSize = Le16(h + 5);
    if ((Le16(h + 3) & kRar4Solid) == 0 || headSize < kRar4FileHeaderSize || headSize > size_t(n))
        return false;
    return (crc32(0, h + 2, uInt(headSize - 2)) & 0xFFFF) == Le16(h);
}

TMemberTime DosTime(uint32_t dos);

// The stored name of a whole file header, up to the NUL before its Unicode form; "" when the name
// does not fit in the header.
std::string StoredName(const unsigned char* h, ssize_t n) {
    const uint32_t flags = Le16(h + 3);
    const size_t headSize = Le16(h + 5);
    const size_t nameAt = kRar4FileHeaderSize + ((flags & kRar4LargeFile) ? 8 : 0);
    const size_t nameSize = Le16(h + 26);
    if (nameAt + nameSize > headSize || headSize > size_t(n)) return "";
    const std::string stored(reinterpret_cast<const char*>(h + nameAt), nameSize);
    return stored.substr(0, stored.find('\0'));
}

// What libarchive would have said of the member, from its whole file header at offset at.
void TakeHeaderFields(const unsigned char* h, ssize_t n, int64_t at, TMember& m) {
    const uint32_t flags = Le16(h + 3);
    m.name = StoredName(h, n);
    std::replace(m.name.begin(), m.name.end(), '\\', '/');
    m.kind = (flags & kRar4Window) == kRar4Window ? TMemberKind::Folder : TMemberKind::File;
    m.size = m.kind == TMemberKind::File
                 ? Le32(h + 11) | ((flags & kRar4LargeFile) ? uint64_t(Le32(h + 36)) << 32 : 0)
                 : 0;
    m.sizeKnown = true;
    m.writeTime = DosTime(Le32(h + 20));
    m.mode = h[15] == 3 ? Le32(h + 28) & 07777 : (m.kind == TMemberKind::Folder ? 0755 : 0644);
    m.headerOffset = at;
}

TMemberTime DosTime(uint32_t dos) {
    struct tm t {};
    t.tm_year = int((dos >> 25) & 0x7F) + 80;
    t.tm_mon = int((dos >> 21) & 0x0F) - 1;
    t.tm_mday = int((dos >> 16) & 0x1F);
    t.tm_hour = int((dos >> 11) & 0x1F);
    t.tm_min = int((dos >> 5) & 0x3F);
    t.tm_sec = int(dos & 0x1F) * 2;
    t.tm_isdst = -1;
    const time_t seconds = mktime(&t);  // DOS times are local
    if (seconds == time_t(-1)) return {};
    return {int64_t(seconds), 0, true};
}

// A solid member through unarr, which decodes the members before it as the solid stream needs.
class TUnarrData final : public TDataSource {
public:
    TUnarrData(int fd, int64_t headerOffset, uint64_t size) : remaining_(size) {
        stream_ = ar_open_file(("/proc/self/fd/" + std::to_string(fd)).c_str());
        if (stream_) archive_ = ar_open_rar_archive(stream_);
        if (!archive_) return;
        while (ar_parse_entry(archive_))
            if (ar_entry_get_offset(archive_) == headerOffset) {
                found_ = ar_entry_get_size(archive_) == size;
                return;
            }
    }
    ~TUnarrData() override {
        if (archive_) ar_close_archive(archive_);
        if (stream_) ar_close(stream_);
    }
    TUnarrData(const TUnarrData&) = delete;
    TUnarrData& operator=(const TUnarrData&) = delete;

    int64_t Read(void* buffer, size_t size) override {
        if (!found_) return -1;
        const size_t n = size_t(std::min<uint64_t>(size, remaining_));
        if (n == 0) return 0;
        if (!ar_entry_uncompress(archive_, buffer, n)) return -1;  // broken data or a CRC mismatch
        remaining_ -= n;
        return int64_t(n);
    }
    std::string ErrorText() const override {
        return found_ ? "the member's data is damaged" : "unarr does not find the member";
    }

private:
    ar_stream* stream_ = nullptr;
    ar_archive* archive_ = nullptr;
    bool found_ = false;
    uint64_t remaining_;
};

std::unique_ptr<TDataSource> OpenSolidDecoder(int fd, const TMember& member) {
    if (member.kind != TMemberKind::File || member.headerOffset < 0) return nullptr;
    return std::make_unique<TUnarrData>(fd, member.headerOffset, member.size);
}

constexpr uint32_t kRar4SplitBefore = 0x01;
constexpr uint32_t kRar4SplitAfter = 0x02;

// The path of the file open on fd, "" when it cannot be told.
std::string OpenPath(int fd) {
    char path[4096] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    return n > 0 && path[0] == '/' ? std::string(path, size_t(n)) : std::string();
}

// The volume after this one: "a.part1.rar" -> "a.part2.rar" (the number's width kept),
// "a.rar" -> "a.r00", "a.r00" -> "a.r01"; "" after the last name the scheme has.
std::string NextVolumePath(const std::string& path) {
    constexpr size_t kMaxDigits = 6;
    const size_t slash = path.rfind('/') + 1;
    const std::string folder = path.substr(0, slash);
    const std::string name = path.substr(slash);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    const std::string extension = name.substr(dot);
    const size_t part = name.rfind(".part", dot);
    if (part != std::string::npos && part + 5 < dot && dot - part - 5 <= kMaxDigits && extension == ".rar") {
        std::string number = name.substr(part + 5, dot - part - 5);
        if (number.find_first_not_of("0123456789") == std::string::npos) {
            const std::string next = std::to_string(std::stoul(number) + 1);
            number = std::string(number.size() > next.size() ? number.size() - next.size() : 0, '0') + next;
            return folder + name.substr(0, part + 5) + number + extension;
        }
    }
    if (extension == ".rar") return folder + name.substr(0, dot) + ".r00";
    if (extension.size() == 4 && std::isdigit(static_cast<unsigned char>(extension[2])) &&
        std::isdigit(static_cast<unsigned char>(extension[3]))) {
        const int next = (extension[2] - '0') * 10 + (extension[3] - '0') + 1;
        if (next < 100)
            return folder + name.substr(0, dot + 2) + char('0' + next / 10) + char('0' + next % 10);
    }
    return "";
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the file's main header marks it as a volume of a set (RAR 4 flag 0x0001 after the
// marker; RAR 5 archive flag 0x0001 of the main header, the first after the signature).
bool IsVolume(int fd) {
    unsigned char h[64] = {};
    const ssize_t n = pread(fd, h, sizeof h, 0);
    const std::string_view bytes(reinterpret_cast<const char*>(h), n > 0 ? size_t(n) : 0);
    if (bytes.substr(0, kRar4Signature.size()) == kRar4Signature)
        return n >= 12 && h[9] == 0x73 && (Le16(h + 10) & 0x0001) != 0;
    if (bytes.substr(0, kRar5Signature.size()) != kRar5Signature) return false;
    // CRC 4, then header size, type (1: main), header flags, [extra area size], archive flags.
    size_t at = kRar5Signature.size() + 4;
    const auto vint = [&](uint64_t& value) {
        value = 0;
        for (int shift = 0; at < size_t(n) && shift < 64; shift += 7) {
            const unsigned char byte = h[at++];
            value |= uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    };
    uint64_t size = 0, type = 0, headerFlags = 0, extra = 0, archiveFlags = 0;
    if (!vint(size) || !vint(type) || type != 1 || !vint(headerFlags)) return false;
    if ((headerFlags & 0x0001) && !vint(extra)) return false;
    return vint(archiveFlags) && (archiveFlags & 0x0001) != 0;
}

// Whether the name is that of a set's first volume: "a.rar" or "a.part1.rar" (any width).
bool IsFirstVolumeName(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".rar") != 0) return false;
    const size_t dot = name.size() - 4;
    const size_t part = name.rfind(".part", dot);
    if (part == std::string::npos || part + 5 >= dot) return true;
    const std::string number = name.substr(part + 5, dot - part - 5);
    if (number.find_first_not_of("0123456789") != std::string::npos) return true;
    return number.find_first_not_of('0') == number.size() - 1 && number.back() == '1';
}

// The volumes after the first one of a set, opened while they are there (a regular file, a
// volume of RAR), and where each one starts in the stream the set reads as.
class TVolumeSetFiles {
public:
    TVolumeSetFiles(int firstFd, size_t maxVolumes) {
        struct stat st {};
        if (fstat(firstFd, &st) != 0) return;
        ranges_.push_back({firstFd, 0, st.st_size});
        const std::string first = OpenPath(firstFd);
        if (first.empty() || !IsFirstVolumeName(first) || !IsVolume(firstFd)) return;
        names_.push_back(FileName(first));
        std::string path = NextVolumePath(first);
        for (; !path.empty() && files_.size() + 1 < maxVolumes; path = NextVolumePath(path)) {
            TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
            if (!file.Valid() || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || !IsVolume(file.Get()))
                break;
            const TRange& last = ranges_.back();
            ranges_.push_back({file.Get(), last.begin + last.size, st.st_size});
            forLibarchive_.push_back(PaddedCopy(file.Get(), st.st_size));
            files_.push_back(std::move(file));
            names_.push_back(FileName(path));
        }
        notOpened_ = FileName(path);
    }

    // What is wrong with the set as a whole, "" when nothing: the first volume cut before its end
    // block, or the volume the last one says follows it when that one was not there.
    [[nodiscard]] std::string Problem() const {
        if (names_.empty()) return {};
        for (size_t i = 0; i < ranges_.size(); ++i) {
            const rar::TEndBlock end = rar::ReadEndBlock(ranges_[i].fd, 0);
            if (!end.reached) return "the volume " + names_[i] + " is cut short";
            if (i + 1 == ranges_.size() && end.goesOn)
                return "the volume " + (notOpened_.empty() ? "after " + names_[i] : notOpened_) +
                       " is missing";
        }
        return {};
    }

    [[nodiscard]] std::vector<int> Following() const {
        std::vector<int> fds;
        for (size_t i = 0; i < files_.size(); ++i)
            fds.push_back(forLibarchive_[i].Valid() ? forLibarchive_[i].Get() : files_[i].Get());
        return fds;
    }

    // Reads at offset in the set's stream, never across a volume's end.
    ssize_t ReadAt(int64_t offset, void* buffer, size_t size) const {
        for (const TRange& range : ranges_)
            if (offset >= range.begin && offset < range.begin + range.size)
                return pread(range.fd, buffer,
                             size_t(std::min<int64_t>(int64_t(size), range.begin + range.size - offset)),
                             offset - range.begin);
        return 0;
    }

private:
    struct TRange {
        int fd;
        int64_t begin;
        int64_t size;
    };
    static std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    // libarchive 3.6.2 looks for a RAR 5 volume's signature only with 512 bytes to read ahead, at
    // every end block: a shorter volume is shown to it as an in-memory copy followed by 512 zero
    // bytes, in which it finds no signature and ends. Invalid (no copy) for every other volume.
    static TFileHandle PaddedCopy(int fd, int64_t size) {
        constexpr int64_t kReadAhead = 512;
        static const char kRar5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
        char signature[8] = {};
        if (size >= kReadAhead || pread(fd, signature, 8, 0) != 8 || std::memcmp(signature, kRar5, 8) != 0)
            return {};
        std::string bytes(size_t(size + kReadAhead), '\0');
        if (pread(fd, bytes.data(), size_t(size), 0) != ssize_t(size)) return {};
        TFileHandle copy(memfd_create("arckit-rar5-volume", MFD_CLOEXEC));
        if (!copy.Valid() || ::write(copy.Get(), bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            return {};
        return copy;
    }

    std::vector<TRange> ranges_;
    std::vector<TFileHandle> files_;
    std::vector<TFileHandle> forLibarchive_;  // per file: its padded copy, where it needs one
    std::vector<std::string> names_;          // of the volumes opened, the first too, when it is a set
    std::string notOpened_;                   // the name after the last volume opened
};

// A member that goes on in the next volumes, read by a libarchive reader of its own over this
// volume and every one after it that exists; when its data ends in a missing volume, that one is
// named.
class TVolumeSetData final : public TDataSource {
public:
    TVolumeSetData(int fd, const std::string& name, uint64_t size)
        : reader_(archive_read_new()), remaining_(size) {
        std::string volume = OpenPath(fd);
        // Regular files only: libarchive would wait for ever on a FIFO put in a volume's place.
        for (size_t i = 0; i < kMaxVolumes && !volume.empty() && IsRegularFile(volume); ++i) {
            volumes_.push_back(volume);
            volume = NextVolumePath(volume);
        }
        missing_ = volume.empty() ? "after the last one" : volume.substr(volume.rfind('/') + 1);
        std::vector<const char*> paths;
        for (const auto& v : volumes_) paths.push_back(v.c_str());
        paths.push_back(nullptr);
        archive_read_support_format_rar(reader_.get());
        if (volumes_.empty() ||
            archive_read_open_filenames(reader_.get(), paths.data(), 64 * 1024) != ARCHIVE_OK)
            return;
        struct archive_entry* entry = nullptr;
        while (archive_read_next_header(reader_.get(), &entry) == ARCHIVE_OK) {
            const char* stored = archive_entry_pathname_utf8(entry);
            if (!stored) stored = archive_entry_pathname(entry);
            if (stored && name == stored) {
                found_ = true;
                return;
            }
        }
    }

    int64_t Read(void* buffer, size_t size) override {
        if (!found_) return -1;
        const la_ssize_t n = archive_read_data(reader_.get(), buffer, size);
        // libarchive ends a member quietly at the last volume it was given.
        if (n < 0 || (n == 0 && remaining_ > 0)) return -1;
        remaining_ -= std::min<uint64_t>(remaining_, uint64_t(n));
        return int64_t(n);
    }
    std::string ErrorText() const override {
        if (!found_) return "the member is not found across the volumes";
        return "the member's data is damaged, or goes on in the volume " + missing_ + ", which is missing";
    }

private:
    struct TReaderFree {
        void operator()(struct archive* a) const { archive_read_free(a); }
    };
    static constexpr size_t kMaxVolumes = 1000;
    std::unique_ptr<struct archive, TReaderFree> reader_;
    std::vector<std::string> volumes_;
    std::string missing_;  // the first volume after the last one there
    bool found_ = false;
    uint64_t remaining_;
};

// What libarchive reports, completed from the RAR 4 file header where the member's header is one.
// libarchive's readers must move forward from header to header: one that reads the same header
// again (RAR 5 folders with data make it do so) would walk forever, so that is damage.
class TRarDetails final : public TMemberDetails {
public:
    TRarDetails(int fd, int64_t regionBase, int64_t archiveOffset)
        : fd_(fd),
          regionBase_(regionBase),
          archiveOffset_(archiveOffset),
          rar5_(rar::IsRar5At(fd, archiveOffset)),
          set_(fd, kMaxVolumes) {}

    std::vector<int> FollowingVolumes() const override { return set_.Following(); }

    // A member of a set that ends short most likely needed the volume that is missing or cut.
    std::string VolumeSetProblem() const override { return set_.Problem(); }

    // Every volume read, the last one too, ends in its end-of-archive block (one that says the set
    // goes on is one too); a file without it was cut.
    std::string DamageAtEnd() const override {
        return EndMarkMissing() ? "the archive is damaged: it ends before its end-of-archive mark" : "";
    }
    bool EndMarkMissing() const {
        if (archiveOffset_ < 0) return false;
        if (!rar::ReachesEndBlock(fd_, archiveOffset_)) return true;
        for (int volume : set_.Following())
            if (!rar::ReachesEndBlock(volume, 0)) return true;
        return false;
    }

    bool Complete(TMember& member) const override {
        if (member.headerOffset <= lastHeader_) return false;
        solidOwn_ = false;
        repeatedName_ = false;
        lastHeader_ = member.headerOffset;
        unsigned char h[kRar4FileHeaderSize + 8 + 1024] = {};
        int64_t at = member.headerOffset;
        split_ = 0;
        if (rar5_) return CompleteRar5(member);
        const ssize_t n = ReadFileHeader(at, h, sizeof h);
        if (n < ssize_t(kRar4FileHeaderSize)) return true;
        const uint32_t flags = Le16(h + 3);
        // libarchive takes a member named as the one before it for that one's next piece (in the
        // next volume), split flags or not, and reports it without name, size or time.
        const std::string stored = StoredName(h, n);
        if (!stored.empty() && stored == lastStoredName_ && (flags & kRar4SplitBefore) == 0) {
            TakeHeaderFields(h, n, at, member);
            member.decodable = false;
            repeatedName_ = true;
        }
        lastStoredName_ = stored;
        const uint64_t packed = PackedSize(h, n);
        nextHeader_ = at + int64_t(Le16(h + 5)) + int64_t(packed);
        member.packedSize = member.kind == TMemberKind::File ? int64_t(packed) : 0;
        member.osType = Rar4OsType(h[15]);
        member.crc = Le32(h + 16);
        member.method = Rar4Method(h[25]);
        const uint32_t dosBits = Le32(h + 28) & (kDosReadOnly | kDosHidden | kDosSystem | kDosArchive);
        if (member.osType == 'M' || member.osType == 'W')
            member.dosAttributes = dosBits | (member.kind == TMemberKind::Folder ? kDosDirectory : 0);
        // libarchive reads one file: the piece in this volume would pass for the whole member.
        split_ = flags & (kRar4SplitBefore | kRar4SplitAfter);
        if (split_ && member.kind == TMemberKind::File) member.decodable = false;
        return true;
    }

    // After a solid member that libarchive refuses, the rest of the archive is ours to walk.
    TOwnHeader ReadNextHeader() const override {
        TOwnHeader own;
        unsigned char h[kRar4FileHeaderSize + 8 + 1024] = {};
        int64_t at = nextHeader_;
        const ssize_t n = ReadFileHeader(at, h, sizeof h);
        if (n < ssize_t(kRar4FileHeaderSize) || !SolidFileHeader(h, n)) return own;
        const uint32_t flags = Le16(h + 3);
        const size_t headSize = Le16(h + 5);
        const size_t nameAt = kRar4FileHeaderSize + ((flags & kRar4LargeFile) ? 8 : 0);
        const size_t nameSize = Le16(h + 26);
        if (nameAt + nameSize > headSize || headSize > size_t(n)) return own;
        TMember& m = own.member;
        TakeHeaderFields(h, n, at, m);
        if (!Complete(m)) return own;
        m.decodable = false;  // libarchive refuses solid members: unarr decodes them
        solidOwn_ = true;
        own.found = true;
        own.next = nextHeader_;
        own.endFollows = ArchiveEndsAt(nextHeader_);
        return own;
    }

    int64_t NextHeaderOffset() const override { return nextHeader_; }

    bool ArchiveEndsAt(int64_t offset) const override {
        unsigned char h[7] = {};
        // The end of the file is no end: a RAR archive closes with its end block.
        const ssize_t n = set_.ReadAt(offset, h, sizeof h);
        return n == ssize_t(sizeof h) && h[2] == 0x7B;
    }

    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember& member) const override {
        if (copyTarget_)
            return rar::OpenFileCopy(fd_, regionBase_, member.headerOffset, *copyTarget_, member.size);
        // unarr only where libarchive gives nothing: the solid members it refused and a member named
        // as the one before it. For any other its view would merely stand beside libarchive's (and
        // it logs to the host's stderr).
        if (repeatedName_ || (!split_ && solidOwn_)) return OpenSolidDecoder(fd_, member);
        if (!split_) return nullptr;
        if (split_ & kRar4SplitBefore)
            return std::make_unique<TRefusedData>(
                "the member starts in the previous volume: volume sets are not read");
        return std::make_unique<TVolumeSetData>(fd_, member.name, member.size);
    }

private:
    // libarchive takes a file copy for a hard link, which has no data of its own: extracted alone,
    // without its target, or into memory it would give nothing. It is a file of its own, whose
    // data is the target's.
    bool CompleteRar5(TMember& member) const {
        copyTarget_.reset();
        if (member.kind != TMemberKind::File && member.kind != TMemberKind::Hardlink) return true;
        const auto header = rar::ReadRar5FileHeader(fd_, member.headerOffset);
        if (header && header->encrypted) member.encrypted = true;
        if (header && header->redirect && header->redirect->type == rar::kRedirectFileCopy) {
            copyTarget_ = header->redirect->target;
            member.kind = TMemberKind::File;
            member.linkTarget.clear();
            member.size = header->size;
            member.sizeKnown = true;
            member.decodable = false;
        }
        return true;
    }

    // libarchive's position is where its reading of the member began: the marker, the main header
    // or a service block may stand before the file header. Walks a few RAR 4 blocks to it; 0 when
    // none is found (RAR 5, or damage that libarchive reports itself).
    ssize_t ReadFileHeader(int64_t& at, unsigned char* h, size_t size) const {
        for (int block = 0; block < kMaxBlocksBefore && at >= 0; ++block) {
            const ssize_t n = set_.ReadAt(at, h, size);
            if (n < 7) return 0;
            if (h[2] == 0x74) return n;
            const uint32_t blockSize = Le16(h + 5);
            if (blockSize < 7) return 0;
            uint64_t next = uint64_t(at) + blockSize;
            if ((Le16(h + 3) & 0x8000) && n >= 11) next += Le32(h + 7);  // the block's data
            at = int64_t(next);
        }
        return 0;
    }

    static constexpr int kMaxBlocksBefore = 8;
    static constexpr size_t kMaxVolumes = 1000;
    int fd_;
    int64_t regionBase_;     // where libarchive's stream starts
    int64_t archiveOffset_;  // where the signature stands, -1 when it is not known
    bool rar5_;
    TVolumeSetFiles set_;
    mutable int64_t lastHeader_ = -1;
    mutable uint32_t split_ = 0;         // of the member last completed
    mutable int64_t nextHeader_ = -1;    // the block after the member last completed
    mutable bool solidOwn_ = false;      // it is a solid member that this reader found
    mutable bool repeatedName_ = false;  // it has the name of the member before it (unarr reads it)
    mutable std::string lastStoredName_;
    mutable std::optional<std::string> copyTarget_;  // the member last completed is a copy of this one
};

}  // namespace

void TRarFormat::ConfigureReader(struct archive* reader) const {
    archive_read_support_format_rar(reader);
    archive_read_support_format_rar5(reader);
}

std::vector<int64_t> TRarFormat::FindArchiveStarts(int fd, int64_t fileSize) const {
    std::vector<int64_t> starts;
    std::array<char, 64 * 1024> block{};
    const int64_t limit = std::min(fileSize, kMaxStubSize);
    // Blocks overlap by a signature's length, so one across a block boundary is found too.
    const int64_t step = int64_t(block.size() - kRar5Signature.size());
    for (int64_t at = 0; at < limit; at += step) {
        const ssize_t n = pread(fd, block.data(), block.size(), at);
        if (n <= 0) break;
        const std::string_view bytes(block.data(), size_t(n));
        for (size_t i = bytes.find("Rar!"); i != std::string_view::npos; i = bytes.find("Rar!", i + 1)) {
            const int64_t offset = at + int64_t(i);
            if (offset > 0 && offset < limit && IsSignatureAt(bytes.substr(i)) &&
                std::find(starts.begin(), starts.end(), offset) == starts.end())
                starts.push_back(offset);
        }
        if (n < ssize_t(block.size())) break;
    }
    return starts;
}

std::unique_ptr<TMemberDetails> TRarFormat::ReadDetails(int fd, int64_t regionBase) const {
    int64_t archiveOffset = regionBase;
    // libarchive finds an archive behind a stub of its own: the signature is then further on.
    unsigned char magic[kRar5Signature.size()] = {};
    const ssize_t n = pread(fd, magic, sizeof magic, archiveOffset);
    if (n <= 0 || !IsSignatureAt(std::string_view(reinterpret_cast<const char*>(magic), size_t(n)))) {
        struct stat st {};
        const std::vector<int64_t> starts =
            fstat(fd, &st) == 0 ? FindArchiveStarts(fd, st.st_size) : std::vector<int64_t>{};
        const auto later =
            std::find_if(starts.begin(), starts.end(), [&](int64_t s) { return s > archiveOffset; });
        archiveOffset = later == starts.end() ? -1 : *later;
    }
    return std::make_unique<TRarDetails>(fd, regionBase, archiveOffset);
}

bool TRarFormat::HeadersEncrypted(int fd) const {
    unsigned char h[kRar5Signature.size() + 16] = {};
    const ssize_t n = pread(fd, h, sizeof h, 0);
    const std::string_view bytes(reinterpret_cast<const char*>(h), n > 0 ? size_t(n) : 0);
    // RAR 4: the main header (type 0x73) follows the 7-byte marker; flag 0x80 hides the headers.
    if (bytes.substr(0, kRar4Signature.size()) == kRar4Signature)
        return n >= 12 && h[9] == 0x73 && (Le16(h + 10) & 0x80) != 0;
    // RAR 5: CRC 4, header size (a vint), type 4 is the archive encryption header.
    if (bytes.substr(0, kRar5Signature.size()) != kRar5Signature) return false;
    size_t i = kRar5Signature.size() + 4;
    while (i < size_t(n) && (h[i] & 0x80)) ++i;
    return i + 1 < size_t(n) && h[i + 1] == 4;
}

bool TRarFormat::LooksLikeArchiveStart(int fd) const {
    char magic[8] = {};
    const ssize_t n = pread(fd, magic, sizeof magic, 0);
    return n > 0 && IsSignatureAt(std::string_view(magic, size_t(n)));
}

}  // namespace arc
