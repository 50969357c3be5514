/*
 * Serves the content of a file copy by decoding the member it names, with a libarchive reader
 * separate from the caller's. The constructor makes two passes over the archive: one to find the
 * target's index, one to stop a new reader at that member, from which Read then takes the data.
 * Both readers draw on one stream object that keeps its own position. Any failure drops the reader
 * and leaves a reason, so later reads fail with the same text.
 */
#include "RarFileCopy.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace arc::rar {

namespace {

struct TReaderFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using TReader = std::unique_ptr<struct archive, TReaderFree>;

// The archive from its signature to the end of the file, as libarchive's client stream.
struct TArchiveStream {
    // Borrowed: it must stay open as long as the data source is used, and nothing here closes it.
    int fd;
    int64_t base;
    int64_t position = 0;
    std::vector<char> buffer = std::vector<char>(64 * 1024);

    static la_ssize_t Read(struct archive*, void* client, const void** block) {
        auto* s = static_cast<TArchiveStream*>(client);
        // pread leaves the descriptor's own file position alone, so other users of the same
        // descriptor are not disturbed. At the end of the file it returns 0, which libarchive
        // takes as the end of the stream.
        const ssize_t n = pread(s->fd, s->buffer.data(), s->buffer.size(), s->base + s->position);
        if (n < 0) return -1;
        s->position += n;
        *block = s->buffer.data();
        return n;
    }
};

class TFileCopyData final : public TDataSource {
public:
    TFileCopyData(int fd, int64_t archiveOffset, int64_t copyHeader, std::string target, uint64_t size)
        : stream_{fd, archiveOffset}, target_(std::move(target)) {
        // First the last member of that name before the copy, then a fresh reader to it.
        const int index = FindTarget(copyHeader);
        if (index < 0) {
            reason_ = "it is a copy of " + target_ + ", which does not come before it in the archive";
            return;
        }
        // The search has moved the shared stream forward. The new reader must begin at the
        // signature again.
        stream_.position = 0;
        reader_ = OpenReader();
        struct archive_entry* entry = nullptr;
        // The index counts from 0, so index 2 takes three header reads. The entry then describes
        // the target, and the reader stands at its data.
        for (int i = 0; reader_ && i <= index; ++i)
            if (archive_read_next_header(reader_.get(), &entry) != ARCHIVE_OK) {
                reader_.reset();
                break;
            }
        if (!reader_) {
            reason_ = "it is a copy of " + target_ + ", which cannot be read";
        } else if (!archive_entry_size_is_set(entry) || uint64_t(archive_entry_size(entry)) != size) {
            reason_ = "it is a copy of " + target_ + ", whose size is not the copy's";
            reader_.reset();
        }
    }

    int64_t Read(void* buffer, size_t size) override {
        if (!reader_) return -1;
        const la_ssize_t n = archive_read_data(reader_.get(), buffer, size);
        if (n < 0) {
            // The text belongs to the reader, so it is copied into the reason before the reader is
            // freed.
            const char* text = archive_error_string(reader_.get());
            reason_ = "it is a copy of " + target_ + ", whose data is damaged" +
                      (text ? std::string(": ") + text : "");
            reader_.reset();
            return -1;
        }
        return int64_t(n);
    }
    std::string ErrorText() const override { return reason_; }

private:
    TReader OpenReader() {
        TReader reader(archive_read_new());
        if (!reader) return nullptr;
        archive_read_support_format_rar5(reader.get());
        archive_read_set_read_callback(reader.get(), TArchiveStream::Read);
        // libarchive keeps this pointer, so stream_ must not move while a reader exists. It is
        // declared before reader_ and therefore outlives it on destruction.
        archive_read_set_callback_data(reader.get(), &stream_);
        if (archive_read_open1(reader.get()) != ARCHIVE_OK) return nullptr;
        return reader;
    }

    int FindTarget(int64_t copyHeader) {
        TReader reader = OpenReader();
        int found = -1;
        struct archive_entry* entry = nullptr;
        // Every header is counted, folders and other names too, so that the second pass can reach
        // the member by counting alone. A later match replaces an earlier one: matches at 1 and 4
        // give 4.
        for (int i = 0; reader && archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK; ++i) {
            // libarchive counts positions from the start of the stream, copyHeader from the start
            // of the file. With base 1000, position 200 means 1200.
            if (stream_.base + archive_read_header_position(reader.get()) >= copyHeader) break;
            const char* name = archive_entry_pathname_utf8(entry);
            if (!name) name = archive_entry_pathname(entry);
            // A Unix host's mode may carry no file type: that is a file too.
            const auto type = archive_entry_filetype(entry);
            if (name && target_ == name && (type == AE_IFREG || type == 0)) found = i;
        }
        return found;
    }

    TArchiveStream stream_;
    std::string target_;
    TReader reader_;
    std::string reason_;
};

}  // namespace

// The search runs here, in the constructor, but its failure shows only at the first Read; the
// pointer returned is not null.
std::unique_ptr<TDataSource> OpenFileCopy(int fd, int64_t archiveOffset, int64_t copyHeader,
                                          const std::string& target, uint64_t size) {
    return std::make_unique<TFileCopyData>(fd, archiveOffset, copyHeader, target, size);
}

}  // namespace arc::rar
