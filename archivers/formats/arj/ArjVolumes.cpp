/*
 * Finds the later volumes of a set by their names and gathers the parts of a member split across
 * them. FindFollowingParts drives it: it derives the next name, opens that file as a volume,
 * checks that its first member continues the one at hand, and adds the part. It stops at the first
 * part not flagged as going on, or at an obstacle, which it leaves as text in gap. The sums over
 * the parts give the whole member's sizes and CRC, and also the position the next part must have.
 */
#include "ArjVolumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>

namespace arc::arj {

namespace {

// isdigit is undefined for negative values, which a plain char from a non-ASCII name can have.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The three characters of a volume number after the first: "a01" (any letter) or "123".
int VolumeNumber(const std::string& extension) {
    // -1 means no volume number, as for "arj", whose second character is no digit.
    if (extension.size() != 3 || !IsDigit(extension[1]) || !IsDigit(extension[2])) return -1;
    const int low = (extension[1] - '0') * 10 + (extension[2] - '0');
    if (IsDigit(extension[0])) return (extension[0] - '0') * 100 + low;
    // "a01" gives 1 and "a99" gives 99, but "a00" gives -1.
    return std::isalpha(static_cast<unsigned char>(extension[0])) && low > 0 ? low : -1;
}

// Where the extension (after the last dot of the file name) starts; npos without one.
size_t ExtensionStart(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/x.d/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot + 1;
}

}  // namespace

std::string NextVolumePath(const std::string& path) {
    const size_t at = ExtensionStart(path);
    if (at == std::string::npos || path.size() - at != 3) return "";
    const std::string extension = path.substr(at);
    const std::string stem = path.substr(0, at);
    const int number = VolumeNumber(extension);
    // The first letter is kept with its case, so "a.ARJ" leads to "a.A01".
    if (number < 0) return stem + extension[0] + "01";  // the first volume: "a.arj" -> "a.a01"
    const int next = number + 1;
    if (next > 999) return "";
    // From 100 on the number takes the letter's place: "a.a99" is followed by "a.100", while
    // "a.a09" gives "a.a10".
    if (next >= 100) return stem + std::to_string(next);
    return stem + extension[0] + char('0' + next / 10) + char('0' + next % 10);
}

bool IsLaterVolumeName(const std::string& path) {
    const size_t at = ExtensionStart(path);
    return at != std::string::npos && VolumeNumber(path.substr(at)) > 0;
}

std::string PathOfOpenFile(int fd) {
    char path[4096] = {};
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    // For a pipe or a socket the link reads like "pipe:[123]", not a path; the leading slash tells
    // them apart.
    return n > 0 && path[0] == '/' ? std::string(path, size_t(n)) : std::string();
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TVolumeFile::TVolumeFile(TFileHandle file, TArjHeader main)
    : file_(std::move(file)), source_(file_.Get()), main_(std::move(main)) {}

std::unique_ptr<TVolumeFile> TVolumeFile::Open(const std::string& path) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type is then checked on
    // the descriptor, not the path, so what was checked is what gets read.
    TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!file.Valid() || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const lzh::TFdByteSource source(file.Get());
    auto main = ReadMainHeaderAt(source, 0);
    if (!main) return nullptr;
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<TVolumeFile>(new TVolumeFile(std::move(file), std::move(*main)));
}

uint64_t TJoinedMember::OriginalSize() const {
    // Summed in 64 bits, since the parts' 32-bit sizes can add up to more than 4 GiB.
    uint64_t size = 0;
    for (const TMemberPart& part : parts) size += part.header.originalSize;
    return size;
}

uint64_t TJoinedMember::PackedSize() const {
    uint64_t size = 0;
    for (const TMemberPart& part : parts) size += part.header.packedSize;
    return size;
}

uint32_t TJoinedMember::Crc() const {
    if (parts.empty()) return 0;
    // Joins the CRCs without reading data: for parts of 100 and 50 unpacked bytes, the second CRC
    // is combined with length 50. The parts must be in file order.
    uLong crc = parts.front().header.crc;
    for (size_t i = 1; i < parts.size(); ++i)
        crc = crc32_combine64(crc, parts[i].header.crc, z_off64_t(parts[i].header.originalSize));
    return uint32_t(crc);
}

std::unique_ptr<TVolumeFile> FindFollowingParts(TJoinedMember& member, std::string path, size_t maxParts) {
    std::unique_ptr<TVolumeFile> last;
    while (!member.parts.empty() && (member.parts.back().header.flags & kFlagVolume) != 0) {
        // Refers into parts, so it holds only until the push_back below; each round takes it anew.
        const TArjHeader& before = member.parts.back().header;
        if (member.parts.size() >= maxParts) {
            member.gap = "it goes on in more volumes than a set may have";
            break;
        }
        const std::string next = path.empty() ? "" : NextVolumePath(path);
        if (next.empty()) {
            member.gap = "it goes on in a volume after " + (path.empty() ? "this one" : FileNameOf(path)) +
                         " that cannot be named";
            break;
        }
        auto volume = TVolumeFile::Open(next);
        if (!volume) {
            // Only words the message: a file that exists but was refused is told apart from one
            // that is not there.
            const bool there = access(next.c_str(), F_OK) == 0;
            member.gap = "it goes on in the volume " + FileNameOf(next) + ", which is " +
                         (there ? "no ARJ volume" : "missing");
            break;
        }
        // A continued member must be the first one in its volume, right behind the main header.
        const THeaderRead read =
            ReadHeaderAt(volume->Source(), volume->Main().dataOffset + volume->Main().packedSize);
        // After parts of 1,000 and 600 bytes the next one must say it starts at 1,600; this
        // catches a volume that is out of order or from another set.
        const uint64_t whole = member.OriginalSize();
        if (read.result != TReadResult::Header || (read.header.flags & kFlagExtFile) == 0 ||
            read.header.rawName != before.rawName || read.header.extFilePos != whole) {
            member.gap = "the volume " + FileNameOf(next) + " does not go on with it";
            break;
        }
        member.parts.push_back({next, read.header});
        path = next;
        // Lets go of the volume before it. After a later gap the last good volume is still
        // returned, so callers must look at gap too.
        last = std::move(volume);
    }
    return last;
}

}  // namespace arc::arj
