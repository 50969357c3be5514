#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/D2Utils.h>
#include <arckit/drivers/SelfExtractorFile.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileHandle.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace arckit {

namespace {

// Reads errno when called, so it must run before another call can change it.
std::string Reason() { return std::strerror(errno); }

struct TPiece {
    explicit TPiece(const std::string& p) : path(p), fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0)
            throw EFOpenError(Format(ArchiverMessages::SfxCannotOpenFile, {path, Reason()}));
    }
    std::string path;
    TFileHandle fd;
    struct stat st {};
};

// Compares device and inode, so the same file is caught under another spelling or through a link.
// When stat fails, as for an output that does not exist yet, there is nothing to compare.
void RefuseOutputThatIsAPiece(const std::string& output, const std::vector<TPiece>& pieces) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) return;
    for (const TPiece& piece : pieces)
        if (piece.st.st_dev == out.st_dev && piece.st.st_ino == out.st_ino)
            throw EArchiver(Format(ArchiverMessages::SfxOutputIsInput, {output}));
}

class TPartialOutput {
public:
    explicit TPartialOutput(const std::string& output) : output_(output) {
        for (int attempt = 0; !fd_.Valid(); ++attempt) {
            path_ = output + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
            // O_EXCL refuses an existing name: if "setup.exe.part-812-0" is taken, the next try is
            // "setup.exe.part-812-1". Mode 0777, less the umask, lets the result be executable.
            fd_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0777));
            if (!fd_.Valid() && errno != EEXIST)
                throw EFCreateError(Format(ArchiverMessages::CannotCreateFile, {output_, Reason()}));
        }
    }
    ~TPartialOutput() {
        if (committed_) return;
        fd_.Reset(-1);
        ::unlink(path_.c_str());
    }
    TPartialOutput(const TPartialOutput&) = delete;
    TPartialOutput& operator=(const TPartialOutput&) = delete;

    void Write(const char* data, size_t size) {
        while (size > 0) {
            // One call may take only a part: when 40000 of 65536 bytes are accepted, the next
            // round sends the remaining 25536.
            const ssize_t n = ::write(fd_.Get(), data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw EWriteError(Format(ArchiverMessages::StreamWriteError, {output_, Reason()}));
            data += n;
            size -= size_t(n);
        }
    }
    // Answers the number of bytes copied.
    uint64_t Copy(const TPiece& from) {
        char block[64 * 1024];
        uint64_t copied = 0;
        for (;;) {
            const ssize_t n = ::read(from.fd.Get(), block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw EReadError(Format(ArchiverMessages::SfxStreamReadError, {from.path, Reason()}));
            if (n == 0) return copied;
            Write(block, size_t(n));
            copied += uint64_t(n);
        }
    }
    // close(2) reports a write the file system could not complete.
    void Commit() {
        // Release empties the handle first, so the destructor does not close the descriptor again
        // after a failure.
        if (::close(fd_.Release()) != 0)
            throw EWriteError(Format(ArchiverMessages::StreamWriteError, {output_, Reason()}));
        if (::rename(path_.c_str(), output_.c_str()) != 0)
            throw EFCreateError(Format(ArchiverMessages::CannotCreateFile, {output_, Reason()}));
        committed_ = true;
    }

private:
    std::string output_;
    std::string path_;
    TFileHandle fd_;
    bool committed_ = false;
};

}  // namespace

void WriteSelfExtractor(const std::string& output, const std::vector<std::string>& piecePaths,
                        const TSfxTrailer& trailer) {
    std::vector<TPiece> pieces;
    pieces.reserve(piecePaths.size());
    for (const std::string& path : piecePaths) pieces.emplace_back(path);
    RefuseOutputThatIsAPiece(output, pieces);
    TPartialOutput file(output);
    uint64_t lastSize = 0;
    // Keeps only the last size: pieces of 1000 and 5000 bytes give the trailer 5000, not 6000;
    // without pieces it gets 0.
    for (const TPiece& piece : pieces) lastSize = file.Copy(piece);
    if (trailer) {
        const std::string bytes = trailer(lastSize);
        file.Write(bytes.data(), bytes.size());
    }
    file.Commit();
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
    const size_t dot = path.rfind('.');
    const size_t delim = path.rfind(PathDelim);
    // A dot before the last delimiter belongs to a folder: "v1.2/pack" with ".exe" becomes
    // "v1.2/pack.exe", while "pack.tar.lzh" becomes "pack.tar.exe".
    if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return path + extension;
    return path.substr(0, dot) + extension;
}

std::string SelfExtractorPath(const std::string& archive, const std::string& dir,
                              const std::string& extension) {
    const std::string exe = ReplaceExtension(archive, extension);
    // An empty dir keeps the result beside the archive; otherwise only the file name is carried
    // over, so "/in/a.lzh" with "/out" and ".exe" gives "/out/a.exe".
    return dir.empty() ? exe : JoinPath(dir, ExtractFileName(exe));
}

}  // namespace arckit
