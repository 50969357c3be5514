#include "TarFormat.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "InProcessFilters.h"
#include "Utf8Locale.h"

namespace arc {

namespace {

// The code of a compression on its own (a single compressed file), 0 for none, -1 for one we have
// no code for.
int BareCompressionCode(int filterCode) {
    switch (filterCode) {
        case ARCHIVE_FILTER_NONE:
            return 0;
        case ARCHIVE_FILTER_GZIP:
            return 4;
        case ARCHIVE_FILTER_COMPRESS:
            return 5;
        case ARCHIVE_FILTER_BZIP2:
            return 7;
        case ARCHIVE_FILTER_LZMA:
            return 10;
        case ARCHIVE_FILTER_XZ:
            return 11;
        case ARCHIVE_FILTER_ZSTD:
            return 13;
        case ARCHIVE_FILTER_LZ4:
            return 15;
        default:
            return -1;
    }
}

// The compression that the stream's data is under: the filter nearest the format that is one
// (an rpm file's lead and headers are a filter too, but no compression).
int CompressionFilter(struct archive* reader) {
    const int count = archive_filter_count(reader);
    for (int i = 0; i < count; ++i) {
        const int code = archive_filter_code(reader, i);
        if (code != ARCHIVE_FILTER_NONE && code != ARCHIVE_FILTER_RPM) return code;
    }
    return ARCHIVE_FILTER_NONE;
}

// The file name of the archive open on fd, as the kernel knows it.
std::string FileNameOf(int fd) {
    std::array<char, PATH_MAX> buffer{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    const std::string_view path(buffer.data(), size_t(n));
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The one member of a single compressed file is the file without its compression's extension.
// Without one it gets ".out": never the archive's own name, which extracting beside the archive
// would replace while it is being read.
std::string MemberNameOfCompressedFile(const std::string& fileName) {
    static constexpr std::array<std::string_view, 8> kSuffixes{".gz", ".bz2", ".xz",  ".lzma",
                                                               ".Z",  ".z",   ".zst", ".lz4"};
    for (std::string_view suffix : kSuffixes)
        if (EndsWith(fileName, suffix)) return fileName.substr(0, fileName.size() - suffix.size());
    return (fileName.empty() ? std::string("data") : fileName) + ".out";
}

// The size of the content as the stream states it. gzip's trailer holds it modulo 4 GiB, of the
// last member only: for a listing (as gzip -l shows it), never a size the data must have.
struct TStatedSize {
    uint64_t size = 0;
    bool exact = false;
};

std::optional<TStatedSize> GzipStatedSize(int fd, int64_t offset, int64_t fileSize) {
    unsigned char trailer[4];
    if (fileSize - offset < 18 || pread(fd, trailer, 4, fileSize - 4) != 4) return std::nullopt;
    return TStatedSize{uint64_t(trailer[0]) | uint64_t(trailer[1]) << 8 | uint64_t(trailer[2]) << 16 |
                           uint64_t(trailer[3]) << 24,
                       false};
}

// xz's index: exact, when one stream fills the file from offset to its end.
std::optional<TStatedSize> XzStatedSize(int fd, int64_t offset, int64_t fileSize) {
    constexpr int64_t kHeader = LZMA_STREAM_HEADER_SIZE;
    unsigned char footer[LZMA_STREAM_HEADER_SIZE];
    if (fileSize - offset < 2 * kHeader || pread(fd, footer, kHeader, fileSize - kHeader) != kHeader)
        return std::nullopt;
    lzma_stream_flags flags{};
    if (lzma_stream_footer_decode(&flags, footer) != LZMA_OK) return std::nullopt;
    const int64_t indexSize = int64_t(flags.backward_size);
    if (indexSize <= 0 || indexSize > fileSize - offset - 2 * kHeader || indexSize > 64 * 1024 * 1024)
        return std::nullopt;
    std::vector<uint8_t> index(static_cast<size_t>(indexSize));
    if (pread(fd, index.data(), index.size(), fileSize - kHeader - indexSize) != indexSize)
        return std::nullopt;
    lzma_index* decoded = nullptr;
    uint64_t memoryLimit = 256 * 1024 * 1024;
    size_t position = 0;
    if (lzma_index_buffer_decode(&decoded, &memoryLimit, nullptr, index.data(), &position, index.size()) !=
        LZMA_OK)
        return std::nullopt;
    const uint64_t size = lzma_index_uncompressed_size(decoded);
    const bool whole = int64_t(lzma_index_total_size(decoded)) + 2 * kHeader + indexSize == fileSize - offset;
    lzma_index_end(decoded, nullptr);
    if (!whole) return std::nullopt;
    return TStatedSize{size, true};
}

std::optional<TStatedSize> StatedSize(int filterCode, int fd, int64_t offset) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    if (filterCode == ARCHIVE_FILTER_GZIP) return GzipStatedSize(fd, offset, st.st_size);
    if (filterCode == ARCHIVE_FILTER_XZ) return XzStatedSize(fd, offset, st.st_size);
    return std::nullopt;
}

// The data of an empty member.
class TNoData final : public TDataSource {
public:
    int64_t Read(void*, size_t) override { return 0; }
    std::string ErrorText() const override { return {}; }
};

// A single compressed file: libarchive's raw reader calls its member "data" and knows no size.
class TCompressedFileDetails final : public TMemberDetails {
public:
    // rawOnly: libarchive would take the content for a tar, which it is not (see below).
    TCompressedFileDetails(std::string name, bool rawOnly, bool empty, std::optional<TStatedSize> size,
                           int64_t packedSize)
        : name_(std::move(name)), rawOnly_(rawOnly), empty_(empty), size_(size), packedSize_(packedSize) {}
    bool Complete(TMember& member) const override {
        member.name = name_;
        member.packedSize = uint64_t(packedSize_);
        member.sizeStated = size_.has_value();
        if (size_) {
            member.size = size_->size;
            member.sizeKnown = size_->exact;
        }
        return true;
    }
    std::unique_ptr<TDataSource> OpenFallbackDecoder(const TMember&) const override {
        return empty_ ? std::make_unique<TNoData>() : nullptr;
    }
    bool ConfigureReader(struct archive* reader) const override {
        if (!rawOnly_ && !empty_) return false;
        EnableInProcessFilters(reader);
        if (empty_)
            archive_read_support_format_empty(reader);
        else
            archive_read_support_format_raw(reader);
        return true;
    }
    bool MemberOfEmptyStream(TMember& member) const override {
        if (!empty_) return false;
        member = TMember{};
        member.decodable = false;  // no entry of libarchive's to read it from
        if (!Complete(member)) return false;
        member.size = 0;
        member.sizeKnown = member.sizeStated = true;
        return true;
    }

private:
    std::string name_;
    bool rawOnly_;
    bool empty_;  // the content is empty: libarchive gives no entry at all
    std::optional<TStatedSize> size_;
    int64_t packedSize_;
};

struct TArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};

// An empty tar is its end blocks and the padding of its last record: zeros, and no more than the
// largest record tar writes by default (-b 128).
constexpr int64_t kLongestEmptyTar = 64 * 1024;

// Whether the decompressed content at offset holds anything but what an empty tar is: a disk
// image or any file that starts with 512 NUL bytes, which libarchive's tar reader takes for the
// end of an empty archive.
bool HoldsMoreThanAnEmptyTar(int fd, int64_t offset) {
    if (lseek(fd, offset, SEEK_SET) != offset) return false;
    std::unique_ptr<struct archive, TArchiveFree> reader(archive_read_new());
    if (!reader) return false;
    EnableInProcessFilters(reader.get());
    archive_read_support_format_raw(reader.get());
    struct archive_entry* entry = nullptr;
    if (archive_read_open_fd(reader.get(), fd, 64 * 1024) != ARCHIVE_OK ||
        archive_read_next_header(reader.get(), &entry) < ARCHIVE_WARN)
        return false;
    int64_t total = 0;
    std::array<char, 16 * 1024> buffer{};
    for (;;) {
        const la_ssize_t n = archive_read_data(reader.get(), buffer.data(), buffer.size());
        if (n <= 0) return false;  // damage is for the real reading to report
        total += n;
        for (la_ssize_t i = 0; i < n; ++i)
            if (buffer[size_t(i)] != 0) return true;
        if (total > kLongestEmptyTar) return true;
    }
}

enum class TSingleFile { No, Yes, YesNotTar, Empty };

// Whether the stream at offset is a compression of nothing (gzip, xz and zstd make such files of
// an empty one): libarchive's readers all refuse it.
bool CompressesNothing(int fd, int64_t offset) {
    if (lseek(fd, offset, SEEK_SET) != offset) return false;
    std::unique_ptr<struct archive, TArchiveFree> reader(archive_read_new());
    if (!reader) return false;
    EnableInProcessFilters(reader.get());
    archive_read_support_format_empty(reader.get());
    struct archive_entry* entry = nullptr;
    return archive_read_open_fd(reader.get(), fd, 64 * 1024) == ARCHIVE_OK &&
           archive_read_next_header(reader.get(), &entry) == ARCHIVE_EOF &&
           archive_filter_count(reader.get()) == 2 &&
           (archive_format(reader.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_EMPTY;
}

struct TSingleFileCheck {
    TSingleFile verdict = TSingleFile::No;
    int filterCode = ARCHIVE_FILTER_NONE;
};

// Whether the stream at offset is read by libarchive's raw reader: a single compressed file.
TSingleFileCheck SingleCompressedFile(const TTarFormat& format, int fd, int64_t offset) {
    if (lseek(fd, offset, SEEK_SET) != offset) return {};
    TScopedUtf8Locale locale;
    std::unique_ptr<struct archive, TArchiveFree> reader(archive_read_new());
    if (!reader) return {};
    format.ConfigureReader(reader.get());
    if (archive_read_open_fd(reader.get(), fd, 64 * 1024) != ARCHIVE_OK)
        return CompressesNothing(fd, offset) ? TSingleFileCheck{TSingleFile::Empty, ARCHIVE_FILTER_NONE}
                                             : TSingleFileCheck{};
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_FATAL && CompressesNothing(fd, offset)) return {TSingleFile::Empty, ARCHIVE_FILTER_NONE};
    const int kind = archive_format(reader.get()) & ARCHIVE_FORMAT_BASE_MASK;
    const int filter = archive_filter_count(reader.get()) == 2 ? archive_filter_code(reader.get(), 0)
                                                               : int(ARCHIVE_FILTER_NONE);
    // A compressed "empty tar" of real content is the single file it is.
    if (r == ARCHIVE_EOF && kind == ARCHIVE_FORMAT_TAR && archive_filter_count(reader.get()) > 1 &&
        HoldsMoreThanAnEmptyTar(fd, offset))
        return {TSingleFile::YesNotTar, filter};
    if (r < ARCHIVE_WARN || kind != ARCHIVE_FORMAT_RAW) return {};
    return {TSingleFile::Yes, filter};
}

}  // namespace

int TarKindCode(int archiveFormat, int filterCode) {
    const int bare = BareCompressionCode(filterCode);
    if (bare < 0) return 0;
    switch (archiveFormat & ARCHIVE_FORMAT_BASE_MASK) {
        case ARCHIVE_FORMAT_TAR: {
            // tar under each compression: 1 tar, 2 tar.gz, 3 tar.Z, 6 tar.bz2, 8 tar.lzma, ...
            static constexpr std::array<int, 16> kTarCodes{1, 0, 0, 0, 2, 3, 0, 6, 0, 0, 8, 9, 0, 12, 0, 14};
            return kTarCodes[size_t(bare)];
        }
        case ARCHIVE_FORMAT_RAW:
        case ARCHIVE_FORMAT_EMPTY:  // a compression of an empty file
            return bare;            // a plain file without compression is no archive
        case ARCHIVE_FORMAT_CPIO:
            return 32 + bare;
        case ARCHIVE_FORMAT_AR:
            return 48 + bare;
        default:
            return 0;
    }
}

void TTarFormat::ConfigureReader(struct archive* reader) const {
    EnableInProcessFilters(reader);
    archive_read_support_format_tar(reader);
    archive_read_support_format_gnutar(reader);
    archive_read_support_format_cpio(reader);
    archive_read_support_format_ar(reader);
    // A single compressed file; StreamTypeCode turns away a plain file that only this reader takes.
    archive_read_support_format_raw(reader);
}

std::unique_ptr<TMemberDetails> TTarFormat::ReadDetails(int fd, int64_t archiveOffset) const {
    const TSingleFileCheck single = SingleCompressedFile(*this, fd, archiveOffset);
    if (single.verdict == TSingleFile::No) return nullptr;
    struct stat st {};
    const int64_t packed = fstat(fd, &st) == 0 ? st.st_size - archiveOffset : 0;
    return std::make_unique<TCompressedFileDetails>(
        MemberNameOfCompressedFile(FileNameOf(fd)), single.verdict == TSingleFile::YesNotTar,
        single.verdict == TSingleFile::Empty, StatedSize(single.filterCode, fd, archiveOffset), packed);
}

int TTarFormat::StreamTypeCode(struct archive* reader) const {
    return TarKindCode(archive_format(reader), CompressionFilter(reader));
}

namespace {

// "./a.txt" and "././a.txt" as "a.txt"; "./" itself stays (the archive's own folder).
void DropCurrentFolderPrefix(std::string& name) {
    size_t from = 0;
    while (name.compare(from, 2, "./") == 0 && name.size() > from + 2) from += 2;
    if (from > 0) name.erase(0, from);
}

}  // namespace

void TTarFormat::TidyMember(TMember& member) const {
    DropCurrentFolderPrefix(member.name);
    // A hard link names another member, by the name that member is stored under.
    if (member.kind == TMemberKind::Hardlink) DropCurrentFolderPrefix(member.linkTarget);
}

bool TTarFormat::PassesOver(const TMember& member) const {
    return member.kind == TMemberKind::Folder && (member.name == "./" || member.name == ".");
}

bool TTarFormat::LooksLikeArchiveStart(int fd) const {
    // A tar header's magic, or the magic of a compression: such a file that does not read is a
    // damaged archive, not some other file.
    std::array<unsigned char, 512> head{};
    const ssize_t n = pread(fd, head.data(), head.size(), 0);
    if (n < 6) return false;
    const auto starts = [&](std::string_view magic) {
        return std::memcmp(head.data(), magic.data(), magic.size()) == 0;
    };
    if (n >= 263 && std::memcmp(head.data() + 257, "ustar", 5) == 0) return true;
    return starts("\x1f\x8b") || starts("BZh") ||
           starts(
               "\xfd"
               "7zXZ") ||
           starts("\x28\xb5\x2f\xfd") || starts("\x04\x22\x4d\x18") || starts("\x1f\x9d") ||
           starts("070707") || starts("07070") || starts("!<arch>\n") || starts("\xed\xab\xee\xdb");
}

}  // namespace arc
