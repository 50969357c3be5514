#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ExtStrms.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace arckit {

namespace {

// Closes the descriptor on early returns and when RaiseLastOSError throws; copying is barred
// because two owners would close it twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// "dir/base:stream" -> base path and attribute name; the stream starts at the first ":" of the
// last path component.
bool SplitStreamName(const std::string& streamName, std::string& basePath, std::string& attribute) {
    // "a:b/c:d" gives base "a:b/c" and attribute "user.d"; a colon in a folder name does not
    // count, and "c:" with no stream name is refused.
    const size_t slash = streamName.rfind('/');
    const size_t colon = streamName.find(':', slash == std::string::npos ? 0 : slash + 1);
    if (colon == std::string::npos || colon + 1 >= streamName.size()) return false;
    basePath = streamName.substr(0, colon);
    attribute = "user." + streamName.substr(colon + 1);
    return true;
}

}  // namespace

bool SupportsNamedStreams(const std::string& path) {
    const std::string dir = ExpandFileName(path);
    char value;
    // Size 0 only asks for the length, so value is not written. ENODATA means attributes work but
    // this one is absent.
    if (getxattr(dir.c_str(), "user.arckit.probe", &value, 0) >= 0) return true;
    return errno == ENODATA;
}

std::string StreamNameFromFileName(const std::string& fileName, const std::string& separator) {
    std::string result = fileName;
    if (separator.empty()) return result;
    for (size_t i = 0; i < fileName.size(); ++i) {
        if (fileName[i] != separator[0]) continue;
        result[i] = ':';
        // With ";#", "a;#s" becomes "a:", a \x05 and "s", while "a;s" becomes "a:s". Replacement
        // is one for one, so indexes match in both strings.
        if (separator.size() > 1 && i + 1 < fileName.size() && fileName[i + 1] == separator[1])
            result[i + 1] = '\x05';
    }
    return result;
}

bool CopyFileToStream(const std::string& sourceFile, const std::string& streamName, uint64_t size,
                      const FILETIME&, const FILETIME&, const FILETIME&, uint32_t, bool) {
    std::string basePath, attribute;
    if (!SplitStreamName(streamName, basePath, attribute)) return false;
    Fd source(::open(sourceFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (source.fd < 0) return false;
    // The stream is created new: an existing one is left as it is, whatever the overwrite flag says.
    Fd base(::open(basePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (base.fd < 0) return false;
    // XATTR_CREATE below covers a stream that appears after this test: the write then fails
    // instead of replacing it.
    if (fgetxattr(base.fd, attribute.c_str(), nullptr, 0) >= 0) return false;

    std::vector<char> buffer(static_cast<size_t>(size));
    size_t done = 0;
    // Reads may come back short, so the loop goes on until size bytes or end of file; a shorter
    // source stores just the bytes read.
    while (done < buffer.size()) {
        const ssize_t n = ::read(source.fd, buffer.data() + done, buffer.size() - done);
        if (n < 0) RaiseLastOSError(Format(ArchiverMessages::ReadExtraStreamSource, {sourceFile}));
        if (n == 0) break;
        done += size_t(n);
    }
    if (fsetxattr(base.fd, attribute.c_str(), buffer.data(), done, XATTR_CREATE) != 0)
        RaiseLastOSError(Format(ArchiverMessages::WriteExtraStream, {streamName}));
    // Extended attributes carry no times of their own, and writing one leaves the file's times alone.
    return true;
}

}  // namespace arckit
