#include "LzhTestKit.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace lzhkit {

using namespace arc::lzh;

std::string RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = char(rng() & 0xFF);
    return s;
}

std::string SampleText(size_t size, uint32_t seed) {
    static const char* const words[] = {"archive", "member", "header", "the", "of", "window", "Huffman",
                                        "a", "folder", "name", "data", "compressed", "LHarc", "level",
                                        "offset", "length", "table", "code", "bits", "and"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        s += words[rng() % std::size(words)];
        const unsigned r = rng() % 16;
        s += r == 0 ? ".\n" : r == 1 ? ", " : " ";
        if (rng() % 97 == 0) s += std::to_string(rng());
    }
    s.resize(size);
    return s;
}

uint16_t Crc16(const std::string& data) {
    return UpdateCrc16(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
}

bool OnPath(const std::string& program) {
    return RunTool("command -v " + program).exitCode == 0;
}

TRun RunTool(const std::string& commandLine) {
    TRun r;
    const std::string full = commandLine + " 2>/dev/null";
    FILE* p = ::popen(full.c_str(), "r");
    if (!p) return r;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

namespace {
TReadResult ReadFrom(const TByteSource& source, const TReaderOptions& options) {
    TReadResult result;
    TLzhReader reader(source, options);
    TLzhMember m;
    // A bound on the walk: each step moves forward, so a hang here is a reader fault.
    for (int guard = 0; guard < 100000; ++guard) {
        const auto step = reader.Next(m);
        if (step == TLzhReader::TStep::End) return result;
        if (step == TLzhReader::TStep::Error) {
            result.status = reader.Status();
            return result;
        }
        TReadMember rm;
        rm.member = m;
        if (CanDecode(m.method)) {
            rm.decodeStatus = DecodeMember(source, m, [&](const uint8_t* p, size_t n) {
                rm.data.append(reinterpret_cast<const char*>(p), n);
                return true;
            });
        } else {
            rm.decodeStatus = TLzhStatus(TLzhErrorCode::UnsupportedMethod, m.method);
        }
        result.members.push_back(std::move(rm));
    }
    result.status = TLzhStatus(TLzhErrorCode::BadHeader, "the reader did not stop");
    return result;
}
}  // namespace

TReadResult ReadArchive(const std::string& bytes, const TReaderOptions& options) {
    TMemoryByteSource source({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    return ReadFrom(source, options);
}

TReadResult ReadArchiveFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        TReadResult r;
        r.status = TLzhStatus(TLzhErrorCode::Io, "cannot open " + path);
        return r;
    }
    TFdByteSource source(fd);
    TReadResult r = ReadFrom(source, {});
    ::close(fd);
    return r;
}

namespace {
// libarchive converts names through the locale: UTF-8 for this thread while it reads, as the
// engine does.
class TUtf8LocaleScope {
public:
    TUtf8LocaleScope() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (utf8_) previous_ = uselocale(utf8_);
    }
    ~TUtf8LocaleScope() {
        if (previous_) uselocale(previous_);
        if (utf8_) freelocale(utf8_);
    }
    TUtf8LocaleScope(const TUtf8LocaleScope&) = delete;
    TUtf8LocaleScope& operator=(const TUtf8LocaleScope&) = delete;

private:
    locale_t utf8_;
    locale_t previous_ = nullptr;
};
}  // namespace

TLibarchiveRead ReadWithLibarchive(const std::string& bytes) {
    const TUtf8LocaleScope utf8;
    TLibarchiveRead result;
    const std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
    archive_read_support_format_lha(a.get());
    auto fail = [&] {
        const char* message = archive_error_string(a.get());
        result.error = message ? message : "libarchive failed without a message";
        return result;
    };
    if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return fail();
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) return result;
        if (r != ARCHIVE_OK) return fail();
        const char* name = archive_entry_pathname_utf8(entry);
        TLibarchiveMember member{name ? name : "", {}};
        if (archive_entry_size_is_set(entry)) member.size = archive_entry_size(entry);
        if (archive_entry_mtime_is_set(entry)) member.mtime = archive_entry_mtime(entry);
        member.isFolder = archive_entry_filetype(entry) == AE_IFDIR;
        char buffer[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0) member.data.append(buffer, size_t(n));
        result.members.push_back(std::move(member));
        if (n < 0) return fail();
    }
}

std::string Le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(uint16_t(v)) + Le16(uint16_t(v >> 16)); }
std::string Le64(uint64_t v) { return Le32(uint32_t(v)) + Le32(uint32_t(v >> 32)); }

namespace {

std::string Method(const THeaderFields& s) {
    std::string m = s.method;
    m.resize(5, '-');
    return m;
}

uint16_t DataCrc(const THeaderFields& s) { return s.crc.value_or(Crc16(s.data)); }

uint32_t OriginalSize(const THeaderFields& s) { return s.originalSize.value_or(uint32_t(s.data.size())); }

// Level 0/1 base header: size byte and checksum over the rest.
std::string Seal01(std::string body) {
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    return std::string(1, char(body.size())) + char(sum & 0xFF) + body;
}

// Extended headers with 2- or 4-byte size fields; the first size goes into the base header, so
// this returns the chain without it, each header followed by the next one's size (0 at the end).
std::string Chain(const std::vector<TExt>& exts, unsigned sizeBytes, std::string& firstSize) {
    auto size = [&](size_t n) { return sizeBytes == 2 ? Le16(uint16_t(n)) : Le32(uint32_t(n)); };
    std::string out;
    firstSize = exts.empty() ? size(0) : size(1 + exts[0].data.size() + sizeBytes);
    for (size_t i = 0; i < exts.size(); ++i) {
        out += char(exts[i].type);
        out += exts[i].data;
        out += i + 1 < exts.size() ? size(1 + exts[i + 1].data.size() + sizeBytes) : size(0);
    }
    return out;
}

// Puts the 0x00 header CRC in front of the test's extensions and fills it in.
std::string Level23(const THeaderFields& s, int level) {
    std::vector<TExt> exts = s.exts;
    if (s.level2HeaderCrc) exts.insert(exts.begin(), TExt{0x00, Le16(0)});
    const unsigned sizeBytes = level == 2 ? 2 : 4;
    std::string first;
    const std::string chain = Chain(exts, sizeBytes, first);
    std::string common = Method(s) + Le32(s.packedSize.value_or(uint32_t(s.data.size()))) + Le32(OriginalSize(s)) +
                         Le32(s.timeField) + char(0x20) + char(level) + Le16(DataCrc(s)) + char(s.osId);
    std::string h;
    if (level == 2) {
        h = Le16(0) + common + first + chain;
        if ((h.size() & 0xFF) == 0) h += '\0';
        h[0] = char(h.size() & 0xFF);
        h[1] = char(h.size() >> 8);
    } else {
        h = Le16(4) + common + Le32(0) + first + chain;
        const std::string total = Le32(uint32_t(h.size()));
        h.replace(24, 4, total);
    }
    if (s.level2HeaderCrc) {
        const size_t crcAt = (level == 2 ? 26 : 32) + 1;
        const std::string crc = Le16(Crc16(h));
        h.replace(crcAt, 2, crc);
    }
    return h;
}

}  // namespace

std::string Level0(const THeaderFields& s) {
    std::string body = Method(s) + Le32(s.packedSize.value_or(uint32_t(s.data.size()))) + Le32(OriginalSize(s)) +
                       Le32(s.timeField) + char(s.attribute) + char(0) + char(s.name.size()) + s.name;
    if (!s.level0WithoutCrc) body += Le16(DataCrc(s)) + s.level0Extra;
    return Seal01(body) + s.data;
}

std::string Level1(const THeaderFields& s) {
    std::string first;
    const std::string chain = Chain(s.exts, 2, first);
    const uint32_t skip = s.packedSize.value_or(uint32_t(s.data.size() + chain.size()));
    // The skip size counts the extended headers; the first one's size sits in the base header.
    std::string body = Method(s) + Le32(skip) + Le32(OriginalSize(s)) + Le32(s.timeField) + char(s.attribute) + char(1) +
                       char(s.name.size()) + s.name + Le16(DataCrc(s)) + char(s.osId) + first;
    return Seal01(body) + chain + s.data;
}

std::string Level2(const THeaderFields& s) { return Level23(s, 2) + s.data; }
std::string Level3(const THeaderFields& s) { return Level23(s, 3) + s.data; }

std::string PackedMember(const std::string& method, const std::string& name, const std::string& packed,
                         const std::string& original) {
    THeaderFields s;
    s.method = method;
    s.osId = 'U';
    s.timeField = 1700000000;
    s.exts.push_back({0x01, name});
    s.data = packed;
    s.originalSize = uint32_t(original.size());
    s.crc = Crc16(original);
    return Level2(s);
}

std::string StoredMember(const std::string& path, const std::string& content) {
    THeaderFields s;
    s.osId = 'U';
    s.timeField = 1700000000;
    s.data = content;
    const size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::replace(folder.begin(), folder.end(), '/', '\xFF');
    s.exts.push_back({0x01, slash == std::string::npos ? path : path.substr(slash + 1)});
    if (!folder.empty()) s.exts.push_back({0x02, folder});
    return Level2(s);
}

}  // namespace lzhkit
