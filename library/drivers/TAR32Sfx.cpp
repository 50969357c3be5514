// The TAR family's self-extracting file: the stub and the archive, one after the other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ArchiverErrors.h"
#include "ArchiverMessages.h"
#include "Exceptions.h"
#include "Format.h"
#include "TAR32.h"

namespace {

std::string Reason() { return std::strerror(errno); }

class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor() { Close(); }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd_; }
    // The result of close(2), which reports a write the file system could not complete.
    int Close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

struct TOpenInput {
    std::string path;
    TFileDescriptor fd;
    struct stat st {};
};

void OpenInput(TOpenInput& input) {
    if (input.fd.Get() < 0 || ::fstat(input.fd.Get(), &input.st) != 0)
        throw EFOpenError(Format(ArchiverMessages::SfxCannotOpenFile, {input.path, Reason()}));
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writing over the archive or the stub would destroy what is being copied.
void RefuseOutputThatIsAnInput(const std::string& output, const TOpenInput& stub, const TOpenInput& archive) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0) return;
    if (SameFile(st, stub.st) || SameFile(st, archive.st))
        throw EArchiver(Format(ArchiverMessages::SfxOutputIsInput, {output}));
}

// A file of its own beside the output, under a name not yet taken (O_EXCL follows no link).
// Created with the execute bits the umask allows: it is a program.
int CreateBeside(const std::string& output, std::string& path) {
    for (int attempt = 0;; ++attempt) {
        path = output + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777);
        if (fd >= 0) return fd;
        if (errno != EEXIST)
            throw EFCreateError(Format(ArchiverMessages::CannotCreateFile, {output, Reason()}));
    }
}

// The new file is written apart and renamed over the output once complete, so that a failed copy
// leaves no half-written program and an existing output is replaced only by a whole one.
class TPartialOutput {
public:
    explicit TPartialOutput(const std::string& output) : output_(output), fd_(CreateBeside(output, path_)) {}
    ~TPartialOutput() {
        if (!committed_) {
            fd_.Close();
            ::unlink(path_.c_str());
        }
    }
    TPartialOutput(const TPartialOutput&) = delete;
    TPartialOutput& operator=(const TPartialOutput&) = delete;

    int Fd() const { return fd_.Get(); }
    const std::string& Output() const { return output_; }

    void Commit() {
        if (fd_.Close() != 0)
            throw EWriteError(Format(ArchiverMessages::StreamWriteError, {output_, Reason()}));
        if (::rename(path_.c_str(), output_.c_str()) != 0)
            throw EFCreateError(Format(ArchiverMessages::CannotCreateFile, {output_, Reason()}));
        committed_ = true;
    }

private:
    std::string output_;
    std::string path_;
    TFileDescriptor fd_;
    bool committed_ = false;
};

void WriteAll(TPartialOutput& to, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(to.Fd(), data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EWriteError(Format(ArchiverMessages::StreamWriteError, {to.Output(), Reason()}));
        data += n;
        size -= size_t(n);
    }
}

void CopyWhole(const TOpenInput& from, TPartialOutput& to) {
    char block[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(from.fd.Get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError(Format(ArchiverMessages::SfxStreamReadError, {from.path, Reason()}));
        if (n == 0) return;
        WriteAll(to, block, size_t(n));
    }
}

}  // namespace

void WriteConcatenatedSfx(const std::string& stubPath, const std::string& archivePath,
                          const std::string& outputPath) {
    TOpenInput archive{archivePath, TFileDescriptor(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC))};
    OpenInput(archive);
    TOpenInput stub{stubPath, TFileDescriptor(::open(stubPath.c_str(), O_RDONLY | O_CLOEXEC))};
    OpenInput(stub);
    RefuseOutputThatIsAnInput(outputPath, stub, archive);
    TPartialOutput output(outputPath);
    CopyWhole(stub, output);
    CopyWhole(archive, output);
    output.Commit();
}
