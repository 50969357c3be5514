#include "HeaderWriter.h"

namespace arc::lzh::detail {
namespace {

constexpr size_t kLevel2BaseSize = 26;
constexpr size_t kMaxLevel2Header = 0xFFFF;
// Levels 0 and 1 count their base header in one byte, without the size and checksum bytes.
constexpr size_t kMaxLevel01Counted = 0xFF;
constexpr size_t kLevel01FixedPart = 22;     // size byte up to the name length byte
constexpr size_t kLevel0UnixExtension = 12;  // OS id, minor version, time, mode, uid, gid
// What the size byte leaves for a level-0 name with the Unix extension; without the extension it
// would leave 233, but libarchive refuses level-0 names over 221 bytes whatever follows them.
constexpr size_t kMaxLevel0Name = kMaxLevel01Counted - (kLevel01FixedPart - 2 + 2 + kLevel0UnixExtension);
constexpr uint8_t kUnixExtensionMinorVersion = 0;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

void PutLe16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
    PutLe16(b, uint16_t(v));
    PutLe16(b, uint16_t(v >> 16));
}
void PutLe64(std::vector<uint8_t>& b, uint64_t v) {
    PutLe32(b, uint32_t(v));
    PutLe32(b, uint32_t(v >> 32));
}
void SetLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    SetLe16(b, at, uint16_t(v));
    SetLe16(b, at + 2, uint16_t(v >> 16));
}
std::vector<uint8_t> Le16Bytes(uint16_t v) {
    std::vector<uint8_t> b;
    PutLe16(b, v);
    return b;
}
std::vector<uint8_t> Le32Bytes(uint32_t v) {
    std::vector<uint8_t> b;
    PutLe32(b, v);
    return b;
}

TLzhStatus NameTooLong(int level, size_t length, size_t limit) {
    return {TLzhErrorCode::InvalidName, "the name is too long for a level-" + std::to_string(level) +
                                            " header (" + std::to_string(length) + " bytes, at most " +
                                            std::to_string(limit) + ")"};
}

TLzhStatus SizeTooLarge(int level) {
    return {TLzhErrorCode::BeyondHeaderLevel,
            "a level-" + std::to_string(level) + " header cannot hold sizes over 4 GiB: level 2 can"};
}

// Extended headers are type, data, then the size of the next one; so each header's size sits at
// the end of the one before (the base header holds the first).
class TExtensionChain {
public:
    TExtensionChain(std::vector<uint8_t>& buffer, size_t firstSizeAt)
        : b_(buffer), pendingSizeAt_(firstSizeAt) {}
    void Add(uint8_t type, const std::vector<uint8_t>& data) {
        const size_t size = 1 + data.size() + 2;
        SetLe16(b_, pendingSizeAt_,
                size > 0xFFFF ? 0xFFFF : uint16_t(size));  // too big: caught by the callers' checks
        b_.push_back(type);
        b_.insert(b_.end(), data.begin(), data.end());
        pendingSizeAt_ = b_.size();
        PutLe16(b_, 0);
    }
    void Add(uint8_t type, const std::string& data) {
        Add(type, std::vector<uint8_t>(data.begin(), data.end()));
    }

private:
    std::vector<uint8_t>& b_;
    size_t pendingSizeAt_;
};

// The name extensions that levels 1 and 2 share: folder, code page, UTF-16 names.
void AddNameExtensions(TExtensionChain& chain, const TNewHeaderFields& f) {
    if (!f.folderName.empty()) chain.Add(0x02, f.folderName);
    if (f.codePage) chain.Add(0x46, Le32Bytes(*f.codePage));
    if (f.fileName16) chain.Add(0x44, *f.fileName16);
    if (f.folderName16) chain.Add(0x45, *f.folderName16);
}

uint8_t Checksum(const std::vector<uint8_t>& b, size_t from, size_t to) {
    unsigned sum = 0;
    for (size_t i = from; i < to; ++i) sum += b[i];
    return uint8_t(sum);
}

// Size byte, checksum, method, packed size, original size, DOS time, attribute, level: the start
// that levels 0 and 1 share. The size byte and checksum are filled in by FinishLevel01Base.
void PutLevel01Start(std::vector<uint8_t>& b, const TNewHeaderFields& f, uint32_t packedField,
                     uint8_t attribute, uint8_t level) {
    PutLe16(b, 0);
    b.insert(b.end(), f.method.begin(), f.method.begin() + 5);
    PutLe32(b, packedField);
    PutLe32(b, uint32_t(f.originalSize));
    PutLe32(b, f.dosTime);
    b.push_back(attribute);
    b.push_back(level);
}

void FinishLevel01Base(std::vector<uint8_t>& b, size_t baseEnd) {
    b[0] = uint8_t(baseEnd - 2);
    b[1] = Checksum(b, 2, baseEnd);
}

// Level 0 as LHa for UNIX writes it: the whole path in the name field, "\" between folders (the
// MS-DOS separator, which every reader of level 0 takes), then the Unix extension with the
// Unix time, mode and owner. For the MS-DOS OS id there is no extension, as the Windows tools
// write it; the name is then read as CP932.
TLzhStatus BuildLevel0(const TNewHeaderFields& f, std::vector<uint8_t>& b) {
    if (f.fileName16 || f.folderName16)
        return {TLzhErrorCode::InvalidName,
                "the name has characters that CP932 cannot carry, and a level-0 header has no room for their "
                "UTF-16 "
                "form: level 1 or 2 has"};
    if (f.packedSize > kMax32 || f.originalSize > kMax32) return SizeTooLarge(0);
    std::string path = f.folderName;
    for (char& c : path)
        if (c == '\xFF') c = '\\';
    path += f.fileName;
    if (path.size() > kMaxLevel0Name) return NameTooLong(0, path.size(), kMaxLevel0Name);
    const bool unixExtension = f.osId == kOsUnix;

    b.clear();
    PutLevel01Start(b, f, uint32_t(f.packedSize), uint8_t(f.dosAttributes), 0);
    b.push_back(uint8_t(path.size()));
    b.insert(b.end(), path.begin(), path.end());
    PutLe16(b, f.crc);
    if (unixExtension) {
        b.push_back(kOsUnix);
        b.push_back(kUnixExtensionMinorVersion);
        PutLe32(b, f.unixTime);
        PutLe16(b, f.unixMode.value_or(0));
        PutLe16(b, f.unixUid);
        PutLe16(b, f.unixGid);
    }
    FinishLevel01Base(b, b.size());
    return {};
}

// Level 1 as LHa for UNIX writes it: the file name in the base header (in 0x01 when the base
// header cannot hold it), attribute 0x20, then 0x02 folder, the name extensions, 0x50 mode and
// 0x54 Unix time; the packed size field counts the extended headers too (the skip size).
TLzhStatus BuildLevel1(const TNewHeaderFields& f, std::vector<uint8_t>& b) {
    constexpr size_t kMaxExtensionData = 0xFFFF - 3;  // type and next size share its 16-bit size
    for (const std::optional<std::string>& field :
         {std::optional<std::string>(f.fileName), std::optional<std::string>(f.folderName), f.fileName16,
          f.folderName16})
        if (field && field->size() > kMaxExtensionData)
            return NameTooLong(1, field->size(), kMaxExtensionData);
    const size_t fixed = kLevel01FixedPart + 2 + 1 + 2 - 2;  // CRC, OS id, first extension's size
    const bool nameInBase = fixed + f.fileName.size() <= kMaxLevel01Counted;
    const std::string baseName = nameInBase ? f.fileName : std::string();

    b.clear();
    PutLevel01Start(b, f, 0, 0x20, 1);
    b.push_back(uint8_t(baseName.size()));
    b.insert(b.end(), baseName.begin(), baseName.end());
    PutLe16(b, f.crc);
    b.push_back(f.osId);
    PutLe16(b, 0);
    const size_t baseEnd = b.size();

    TExtensionChain chain(b, baseEnd - 2);
    if (!nameInBase) chain.Add(0x01, f.fileName);
    AddNameExtensions(chain, f);
    if (f.unixMode) chain.Add(0x50, Le16Bytes(*f.unixMode));
    chain.Add(0x54, Le32Bytes(f.unixTime));

    const size_t extensions = b.size() - baseEnd;
    if (f.packedSize + extensions > kMax32 || f.originalSize > kMax32) return SizeTooLarge(1);
    SetLe32(b, 7, uint32_t(f.packedSize + extensions));
    FinishLevel01Base(b, baseEnd);
    return {};
}

// Level 2: 0x00 header CRC, 0x01 name, the name extensions, 0x40 attribute, 0x41 Windows times,
// 0x42 64-bit sizes where needed, 0x50 mode.
TLzhStatus BuildLevel2(const TNewHeaderFields& f, std::vector<uint8_t>& b) {
    const TLzhStatus tooLong{TLzhErrorCode::InvalidName, "the name is too long for a header"};
    if (f.fileName.size() > kMaxLevel2Header || f.folderName.size() > kMaxLevel2Header ||
        (f.fileName16 && f.fileName16->size() > kMaxLevel2Header) ||
        (f.folderName16 && f.folderName16->size() > kMaxLevel2Header))
        return tooLong;
    const bool large = f.largeSizes || f.packedSize > kMax32 || f.originalSize > kMax32;
    b.clear();
    b.reserve(128 + f.fileName.size() + f.folderName.size());
    PutLe16(b, 0);  // total size, below
    b.insert(b.end(), f.method.begin(), f.method.begin() + 5);
    PutLe32(b, uint32_t(f.packedSize));  // the low 32 bits when 0x42 carries the whole size
    PutLe32(b, uint32_t(f.originalSize));
    PutLe32(b, f.unixTime);
    b.push_back(0x20);
    b.push_back(2);
    PutLe16(b, f.crc);
    b.push_back(f.osId);
    PutLe16(b, 0);  // first extended header's size

    TExtensionChain chain(b, kLevel2BaseSize - 2);
    chain.Add(0x00, std::vector<uint8_t>{0, 0});  // header CRC, filled in last
    const size_t crcAt = kLevel2BaseSize + 1;
    chain.Add(0x01, f.fileName);
    AddNameExtensions(chain, f);
    chain.Add(0x40, Le16Bytes(f.dosAttributes));
    if (f.windowsTimes) {
        std::vector<uint8_t> times;
        for (uint64_t t : *f.windowsTimes) PutLe64(times, t);
        chain.Add(0x41, times);
    }
    if (large) {
        std::vector<uint8_t> sizes;
        PutLe64(sizes, f.packedSize);
        PutLe64(sizes, f.originalSize);
        chain.Add(0x42, sizes);
    }
    if (f.unixMode) chain.Add(0x50, Le16Bytes(*f.unixMode));
    // A header whose size has a low byte of 0 would begin with the end-of-archive byte.
    if ((b.size() & 0xFF) == 0) b.push_back(0);
    if (b.size() > kMaxLevel2Header) return tooLong;
    SetLe16(b, 0, uint16_t(b.size()));
    SetLe16(b, crcAt, UpdateCrc16(0, b.data(), b.size()));
    return {};
}

}  // namespace

TLzhStatus CheckHeaderLevel(int level) {
    if (level >= 0 && level <= 2) return {};
    return {TLzhErrorCode::BeyondHeaderLevel,
            "header level " + std::to_string(level) + " is not written: levels 0, 1 and 2 are"};
}

TLzhStatus BuildHeader(int level, const TNewHeaderFields& fields, std::vector<uint8_t>& header) {
    switch (level) {
        case 0:
            return BuildLevel0(fields, header);
        case 1:
            return BuildLevel1(fields, header);
        case 2:
            return BuildLevel2(fields, header);
        default:
            return CheckHeaderLevel(level);
    }
}

}  // namespace arc::lzh::detail
