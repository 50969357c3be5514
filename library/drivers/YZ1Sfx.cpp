// The YZ1 self-extracting file: the stub, the archive, then the archive's size in four bytes,
// most significant first, by which the stub finds where the archive starts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "ArchiverErrors.h"
#include "ArchiverMessages.h"
#include "D2Utils.h"
#include "Exceptions.h"
#include "FileNames.h"
#include "Format.h"
#include "YZ1.h"

namespace {

std::string Reason() { return std::strerror(errno); }

class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    // close(2)'s result, which reports a write the file system could not complete.
    int Close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

struct TInput {
    explicit TInput(const std::string& p) : path(p), fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0)
            throw EFOpenError(Format(ArchiverMessages::SfxCannotOpenFile, {path, Reason()}));
    }
    std::string path;
    TFd fd;
    struct stat st {};
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writing over the archive or the stub would destroy what is being copied.
void RefuseOutputThatIsAnInput(const std::string& output, const TInput& stub, const TInput& archive) {
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0) return;
    if (SameFile(st, stub.st) || SameFile(st, archive.st))
        throw EArchiver(Format(ArchiverMessages::SfxOutputIsInput, {output}));
}

// Written under a name of its own beside the output (O_EXCL follows no link) and renamed over it
// once complete, so a failure leaves neither a half-written file nor a damaged older one.
class TPartialOutput {
public:
    explicit TPartialOutput(const std::string& output) : output_(output) {
        for (int attempt = 0; fd_.Get() < 0; ++attempt) {
            path_ = output + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
            fd_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (fd_.Get() < 0 && errno != EEXIST)
                throw EFCreateError(Format(ArchiverMessages::CannotCreateFile, {output_, Reason()}));
        }
    }
    ~TPartialOutput() {
        if (committed_) return;
        fd_.Close();
        ::unlink(path_.c_str());
    }
    TPartialOutput(const TPartialOutput&) = delete;
    TPartialOutput& operator=(const TPartialOutput&) = delete;

    void Write(const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd_.Get(), data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw EWriteError(Format(ArchiverMessages::StreamWriteError, {output_, Reason()}));
            data += n;
            size -= size_t(n);
        }
    }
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
    TFd fd_;
    bool committed_ = false;
};

// Answers the number of bytes copied.
uint64_t CopyWhole(const TInput& from, TPartialOutput& to) {
    char block[64 * 1024];
    uint64_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(from.fd.Get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EReadError(Format(ArchiverMessages::SfxStreamReadError, {from.path, Reason()}));
        if (n == 0) return copied;
        to.Write(block, size_t(n));
        copied += uint64_t(n);
    }
}

void WriteSizeTrailer(uint64_t size, TPartialOutput& to) {
    const uint32_t low = uint32_t(size);
    const char bytes[4] = {char(low >> 24), char(low >> 16), char(low >> 8), char(low)};
    to.Write(bytes, sizeof bytes);
}

// The path with the extension of its file name (from its last ".") replaced by ".exe".
std::string WithExeExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t delim = path.rfind(PathDelim);
    if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return path + ".exe";
    return path.substr(0, dot) + ".exe";
}

}  // namespace

std::string Yz1SfxOutputPath(const std::string& archiveFileName, const std::string& dir) {
    const std::string exe = WithExeExtension(archiveFileName);
    return dir.empty() ? exe : JoinPath(dir, ExtractFileName(exe));
}

void WriteYz1Sfx(const std::string& stubPath, const std::string& archivePath, const std::string& outputPath) {
    const TInput archive(archivePath);
    const TInput stub(stubPath);
    RefuseOutputThatIsAnInput(outputPath, stub, archive);
    TPartialOutput output(outputPath);
    CopyWhole(stub, output);
    WriteSizeTrailer(CopyWhole(archive, output), output);
    output.Commit();
}
