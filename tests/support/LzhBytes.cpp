#include "LzhBytes.h"

#include <algorithm>

#include "ScratchFiles.h"

namespace lzhbytes {

uint16_t Crc16(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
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
    std::string common = Method(s) + Le32(s.packedSize.value_or(uint32_t(s.data.size()))) +
                         Le32(OriginalSize(s)) + Le32(s.timeField) + char(0x20) + char(level) +
                         Le16(DataCrc(s)) + char(s.osId);
    std::string h;
    if (level == 2) {
        h = Le16(0) + common + first + chain;
        if ((h.size() & 0xFF) == 0) h += '\0';  // a level-2 header never has a size with low byte 0
        h[0] = char(h.size() & 0xFF);
        h[1] = char(h.size() >> 8);
    } else {
        h = Le16(4) + common + Le32(0) + first + chain;
        const std::string total = Le32(uint32_t(int64_t(h.size()) + s.level3HeaderSizeError));
        h.replace(24, 4, total);
    }
    if (s.level2HeaderCrc) {
        // Over the whole header with its own field zero: after the base header and the type byte.
        const size_t crcAt = (level == 2 ? 26 : 32) + 1;
        const std::string crc = Le16(Crc16(h));
        h.replace(crcAt, 2, crc);
    }
    return h;
}

}  // namespace

std::string Level0(const THeaderFields& s) {
    std::string body = Method(s) + Le32(s.packedSize.value_or(uint32_t(s.data.size()))) +
                       Le32(OriginalSize(s)) + Le32(s.timeField) + char(s.attribute) + char(0) +
                       char(s.name.size()) + s.name;
    if (!s.level0WithoutCrc) body += Le16(DataCrc(s)) + s.level0Extra;
    return Seal01(body) + s.data;
}

std::string Level1(const THeaderFields& s) {
    std::string first;
    const std::string chain = Chain(s.exts, 2, first);
    const uint32_t skip = s.packedSize.value_or(uint32_t(s.data.size() + chain.size()));
    // The skip size counts the extended headers; the first one's size sits in the base header.
    std::string body = Method(s) + Le32(skip) + Le32(OriginalSize(s)) + Le32(s.timeField) +
                       char(s.attribute) + char(1) + char(s.name.size()) + s.name + Le16(DataCrc(s)) +
                       char(s.osId) + first;
    return Seal01(body) + chain + s.data;
}

std::string Level2(const THeaderFields& s) { return Level23(s, 2) + s.data; }
std::string Level3(const THeaderFields& s) { return Level23(s, 3) + s.data; }

namespace {

constexpr uint32_t kUnixTime = 1700000000;

// A level-2 or level-3 member as LHa for UNIX writes it: OS 'U', Unix time, the name in 0x01.
THeaderFields UnixMember(const std::string& name, const std::string& data, uint32_t unixTime = kUnixTime) {
    THeaderFields s;
    s.osId = 'U';
    s.timeField = unixTime;
    s.data = data;
    s.exts.push_back({0x01, name});
    return s;
}

// With the Unix mode in 0x50 after the name (none when unixMode is 0).
THeaderFields UnixMember(const std::string& name, const std::string& data, uint32_t unixTime,
                         uint16_t unixMode, const std::string& method) {
    THeaderFields s = UnixMember(name, data, unixTime);
    s.method = method;
    if (unixMode) s.exts.push_back({0x50, Le16(unixMode)});
    return s;
}

}  // namespace

std::string PackedMember(const std::string& method, const std::string& name, const std::string& packed,
                         const std::string& original) {
    THeaderFields s = UnixMember(name, packed);
    s.method = method;
    s.originalSize = uint32_t(original.size());
    s.crc = Crc16(original);
    return Level2(s);
}

std::string StoredMember(const std::string& path, const std::string& content) {
    const size_t slash = path.rfind('/');
    THeaderFields s = UnixMember(slash == std::string::npos ? path : path.substr(slash + 1), content);
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::replace(folder.begin(), folder.end(), '/', '\xFF');
    if (!folder.empty()) s.exts.push_back({0x02, folder});
    return Level2(s);
}

TRawLzh& TRawLzh::Level0(const std::string& name, const std::string& data, uint16_t dosDate,
                         uint16_t dosTime) {
    THeaderFields s;
    s.name = name;
    s.data = data;
    s.timeField = uint32_t(dosDate) << 16 | dosTime;
    bytes_ += lzhbytes::Level0(s);
    return *this;
}

TRawLzh& TRawLzh::Level2(const std::string& name, const std::string& data, uint32_t unixTime,
                         uint16_t unixMode, const std::string& method) {
    bytes_ += lzhbytes::Level2(UnixMember(name, data, unixTime, unixMode, method));
    return *this;
}

TRawLzh& TRawLzh::Level2Packed(const std::string& name, const std::string& method, const std::string& packed,
                               const std::string& original) {
    THeaderFields s = UnixMember(name, packed, kUnixTime, 0100644, method);
    s.originalSize = uint32_t(original.size());
    s.crc = Crc16(original);
    bytes_ += lzhbytes::Level2(s);
    return *this;
}

TRawLzh& TRawLzh::Level2Declaring(const std::string& name, const std::string& data, uint32_t originalSize) {
    THeaderFields s = UnixMember(name, data, kUnixTime, 0100644, "-lh0-");
    s.originalSize = originalSize;
    bytes_ += lzhbytes::Level2(s);
    return *this;
}

TRawLzh& TRawLzh::Level3(const std::string& name, const std::string& data, int32_t headerSizeError) {
    THeaderFields s = UnixMember(name, data);
    s.level3HeaderSizeError = headerSizeError;
    bytes_ += lzhbytes::Level3(s);
    return *this;
}

TRawLzh& TRawLzh::Symlink(const std::string& name, const std::string& target, uint32_t unixTime) {
    return Level2(name + "|" + target, "", unixTime, 0120777);
}

TRawLzh& TRawLzh::Folder(const std::string& name, uint32_t unixTime) {
    // A folder's name goes into the folder header (0x02) in LHa for UNIX; the file-name header
    // with a trailing "/" is read the same way by libarchive.
    return Level2(name + (name.back() == '/' ? "" : "/"), "", unixTime, 040755, "-lhd-");
}

TRawLzh& TRawLzh::AbsurdSize(const std::string& name) {
    const size_t start = bytes_.size();
    Level2(name, "abc");
    // Written over the packed-size field (offset 7) after the header is sealed: the header CRC is
    // still that of the true size.
    bytes_.replace(start + 7, 4, Le32(0x7FFFFFF0));
    return *this;
}

void TRawLzh::Save(const std::string& path) const { testsupport::WriteFile(path, Bytes()); }

}  // namespace lzhbytes
