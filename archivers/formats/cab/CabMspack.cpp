/*
 * Decodes single members of a cabinet with libmspack and hands their bytes out as a stream.
 * libmspack touches files only through the callback table built here: it reads the cabinet from an
 * offset in a descriptor the caller owns, and writes to an unnamed temporary file. The first read
 * of a data source has the shared cabinet object extract the whole member; that read and the later
 * ones are then served from the temporary file. Data sources of one cabinet share its decoder and
 * its single output slot, so their extractions must not overlap.
 */
#include "CabMspack.h"

#include <arckit/platform/PrivateTemp.h>
#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "FileHandle.h"

namespace arc::cab {

namespace {

// A file as libmspack sees it: the cabinet from its base, or the temporary output.
struct TMsFile {
    int fd;
    int64_t base;
    // Counted from base: with base 4096 and position 36, the next read starts at byte 4132 of the
    // file.
    int64_t position = 0;
};

// What the callbacks need beyond libmspack's own table. Open casts the table's address back to
// this struct.
struct TMsSystem {
    mspack_system calls;  // first: libmspack hands back a pointer to it
    int cabinetFd;
    int64_t base;
    // Set only while Extract runs; at -1, Open refuses the output name.
    int outputFd = -1;
};

// Tokens that Open compares, not paths: no file of either name is looked up.
constexpr const char* kCabinetName = "cabinet";
constexpr const char* kOutputName = "output";

mspack_file* Open(mspack_system* self, const char* name, int mode) {
    auto* system = reinterpret_cast<TMsSystem*>(self);
    if (std::strcmp(name, kCabinetName) == 0 && mode == MSPACK_SYS_OPEN_READ)
        return reinterpret_cast<mspack_file*>(new TMsFile{system->cabinetFd, system->base});
    if (std::strcmp(name, kOutputName) == 0 && mode == MSPACK_SYS_OPEN_WRITE && system->outputFd >= 0)
        return reinterpret_cast<mspack_file*>(new TMsFile{system->outputFd, 0});
    return nullptr;  // libmspack opens nothing else: no other cabinet of a set, no path of the archive's
}

// Frees the record alone. The descriptor stays open, so Extract can still return the output after
// libmspack has closed it.
void Close(mspack_file* file) { delete reinterpret_cast<TMsFile*>(file); }

// May return fewer bytes than asked, and 0 at the end of the file; the position moves by what was
// really read.
int Read(mspack_file* handle, void* buffer, int bytes) {
    auto* file = reinterpret_cast<TMsFile*>(handle);
    if (bytes < 0) return -1;
    ssize_t n;
    do {
        n = pread(file->fd, buffer, size_t(bytes), file->base + file->position);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    file->position += n;
    return int(n);
}

int Write(mspack_file* handle, void* buffer, int bytes) {
    auto* file = reinterpret_cast<TMsFile*>(handle);
    const char* p = static_cast<const char*>(buffer);
    for (int left = bytes; left > 0;) {
        const ssize_t n = pwrite(file->fd, p, size_t(left), file->base + file->position);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, as retrying it could loop forever.
        if (n <= 0) return -1;
        file->position += n;
        p += n;
        left -= int(n);
    }
    return bytes;
}

int Seek(mspack_file* handle, off_t offset, int mode) {
    auto* file = reinterpret_cast<TMsFile*>(handle);
    int64_t target = offset;
    if (mode == MSPACK_SYS_SEEK_CUR) target += file->position;
    if (mode == MSPACK_SYS_SEEK_END) {
        struct stat st {};
        if (fstat(file->fd, &st) != 0) return -1;
        // The end is measured from base too: in a file of 10000 bytes with base 4096, offset 0
        // from the end gives position 5904.
        target += int64_t(st.st_size) - file->base;
    }
    if (target < 0) return -1;
    file->position = target;
    return 0;
}

off_t Tell(mspack_file* handle) { return off_t(reinterpret_cast<TMsFile*>(handle)->position); }
void Message(mspack_file*, const char*, ...) {}
void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void Free(void* p) { std::free(p); }
// libmspack passes the source first, the reverse of memmove.
void Copy(void* from, void* to, size_t bytes) { std::memmove(to, from, bytes); }

// A file without a name in the temporary folder: nothing of it outlives the process.
TFileHandle UnnamedTemporary() {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp";
    arckit::TPrivateFile file;
    (void)file.CreateUnnamed(folder, "arckit-cab-");  // an invalid handle tells the caller
    return file.ReleaseHandle();
}

std::string MspackError(int code) {
    switch (code) {
        case MSPACK_ERR_CHECKSUM:
            return "a data block's checksum is wrong";
        case MSPACK_ERR_DECRUNCH:
            return "the compressed data is damaged";
        case MSPACK_ERR_NOMEMORY:  // also a window size its decoders do not take
            return "libmspack cannot set up its decoder for it";
        case MSPACK_ERR_WRITE:
            return "the temporary file could not be written";
        default:
            return "libmspack cannot read it (error " + std::to_string(code) + ")";
    }
}

}  // namespace

class TMspackCabinet {
public:
    TMspackCabinet(int fd, int64_t base) {
        system_.calls = {Open, Close, Read, Write, Seek, Tell, Message, Alloc, Free, Copy, nullptr};
        // Both must be set before open() below, which calls back into Open and Read.
        system_.cabinetFd = fd;
        system_.base = base;
        decompressor_ = mspack_create_cab_decompressor(&system_.calls);
        if (decompressor_) cabinet_ = decompressor_->open(decompressor_, const_cast<char*>(kCabinetName));
    }
    ~TMspackCabinet() {
        // The cabinet goes first, as closing it needs the decompressor.
        if (cabinet_) decompressor_->close(decompressor_, cabinet_);
        if (decompressor_) mspack_destroy_cab_decompressor(decompressor_);
    }
    // libmspack holds the address of system_, and a copy would close the same cabinet twice.
    TMspackCabinet(const TMspackCabinet&) = delete;
    TMspackCabinet& operator=(const TMspackCabinet&) = delete;

    // The file's data in an unnamed temporary file, or an invalid handle and why.
    TFileHandle Extract(size_t index, uint64_t size, std::string& why) {
        mscabd_file* file = cabinet_ ? cabinet_->files : nullptr;
        for (size_t i = 0; file && i < index; ++i) file = file->next;
        // An index past the end leaves file null. The size check catches a table that libmspack
        // counts differently from the caller: for files of 10, 20 and 30 bytes, index 1 passes
        // only with size 20.
        if (!file || file->length != size) {
            why = "libmspack does not find the member in the cabinet's file table";
            return {};
        }
        TFileHandle output = UnnamedTemporary();
        if (!output.Valid()) {
            why = std::string("cannot make a temporary file: ") + std::strerror(errno);
            return {};
        }
        system_.outputFd = output.Get();
        const int r = decompressor_->extract(decompressor_, file, const_cast<char*>(kOutputName));
        // Reset before the result is looked at, so a failed extraction leaves no stale descriptor
        // behind.
        system_.outputFd = -1;
        if (r != MSPACK_ERR_OK) {
            why = "the member's data is damaged: " + MspackError(r);
            // Output is dropped here with whatever was decoded: a partial member is never handed
            // out.
            return {};
        }
        return output;
    }

private:
    TMsSystem system_{};
    mscab_decompressor* decompressor_ = nullptr;
    mscabd_cabinet* cabinet_ = nullptr;
};

namespace {

class TMspackData final : public TDataSource {
public:
    TMspackData(const std::shared_ptr<TMspackCabinet>& cabinet, size_t index, uint64_t size)
        : cabinet_(cabinet), index_(index), size_(size) {}

    int64_t Read(void* buffer, size_t size) override {
        if (!decoded_) {
            // Set before the attempt, so a failure is not retried: later reads return -1 and why_
            // keeps the first reason.
            decoded_ = true;
            data_ = cabinet_ ? cabinet_->Extract(index_, size_, why_) : TFileHandle();
            if (!cabinet_) why_ = "libmspack cannot open the cabinet";
        }
        if (!data_.Valid()) return -1;
        const ssize_t n = pread(data_.Get(), buffer, size, position_);
        if (n < 0) {
            why_ = std::string("cannot read the temporary file: ") + std::strerror(errno);
            return -1;
        }
        position_ += n;
        return int64_t(n);
    }
    std::string ErrorText() const override { return why_; }

private:
    // Keeps the decoder alive for as long as a member can still be read, but not the cabinet's
    // descriptor.
    std::shared_ptr<TMspackCabinet> cabinet_;
    size_t index_;
    uint64_t size_;
    bool decoded_ = false;
    TFileHandle data_;
    int64_t position_ = 0;
    std::string why_;
};

}  // namespace

// Never null: if libmspack cannot open the cabinet, the object still exists and each Extract on it
// fails.
std::shared_ptr<TMspackCabinet> OpenMspackCabinet(int fd, int64_t base) {
    return std::make_shared<TMspackCabinet>(fd, base);
}

// Decodes nothing yet, so a wrong index or size shows only at the first Read.
std::unique_ptr<TDataSource> OpenMspackMember(const std::shared_ptr<TMspackCabinet>& cabinet, size_t index,
                                              uint64_t size) {
    return std::make_unique<TMspackData>(cabinet, index, size);
}

}  // namespace arc::cab
