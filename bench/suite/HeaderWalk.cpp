// header_walk ARCHIVE [OPTIONS]
// The floor for listing: libarchive in process, every header read and its data skipped, nothing
// printed but the count. OPTIONS go to archive_read_set_options ("lha:hdrcharset=CP932").
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

ArchivePtr OpenReader(const char* path, const char* options) {
    ArchivePtr reader(archive_read_new(), &archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    archive_read_support_format_raw(reader.get());  // a single .gz or .zst file, as our TAR DLL reads it
    if (options && archive_read_set_options(reader.get(), options) != ARCHIVE_OK)
        std::fprintf(stderr, "header_walk: %s\n", archive_error_string(reader.get()));
    if (archive_read_open_filename(reader.get(), path, 1 << 16) != ARCHIVE_OK) {
        std::fprintf(stderr, "header_walk: %s: %s\n", path, archive_error_string(reader.get()));
        reader.reset();
    }
    return reader;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: header_walk ARCHIVE [OPTIONS]\n");
        return 2;
    }
    // As our programs do at start: with TZ unset, every mktime in libarchive's DOS-time readers
    // (ZIP, CAB, LZH level 0/1) would read /etc/localtime again, and the floor would carry that.
    if (!std::getenv("TZ") && access("/etc/localtime", R_OK) == 0) setenv("TZ", ":/etc/localtime", 0);
    ArchivePtr reader = OpenReader(argv[1], argc > 2 ? argv[2] : nullptr);
    if (!reader) return 1;
    unsigned long long members = 0, bytes = 0;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK ||
           status == ARCHIVE_WARN) {
        ++members;
        bytes += static_cast<unsigned long long>(archive_entry_size(entry));
        archive_read_data_skip(reader.get());
    }
    if (status != ARCHIVE_EOF) {
        std::fprintf(stderr, "header_walk: %s\n", archive_error_string(reader.get()));
        return 1;
    }
    std::printf("%llu members, %llu bytes\n", members, bytes);
    return 0;
}
