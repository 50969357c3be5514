#include "HeaderWriter.h"

namespace arc::lzh::detail {
namespace {

constexpr size_t kBaseSize = 26;
constexpr size_t kMaxHeader = 0xFFFF;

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

// Extended headers are type, data, then the size of the next one; so each header's size sits at
// the end of the one before (the base header holds the first).
class TExtensionChain {
public:
    explicit TExtensionChain(std::vector<uint8_t>& buffer) : b_(buffer) {}
    void Add(uint8_t type, const std::vector<uint8_t>& data) {
        const size_t size = 1 + data.size() + 2;
        SetPendingSize(size);
        b_.push_back(type);
        b_.insert(b_.end(), data.begin(), data.end());
        pendingSizeAt_ = b_.size();
        PutLe16(b_, 0);
    }
    void Add(uint8_t type, const std::string& data) { Add(type, std::vector<uint8_t>(data.begin(), data.end())); }
    void SetFirstSizeAt(size_t at) { pendingSizeAt_ = at; }

private:
    void SetPendingSize(size_t size) {
        const uint16_t s = size > 0xFFFF ? 0xFFFF : uint16_t(size);  // too big: caught by the total check
        b_[pendingSizeAt_] = uint8_t(s);
        b_[pendingSizeAt_ + 1] = uint8_t(s >> 8);
    }
    std::vector<uint8_t>& b_;
    size_t pendingSizeAt_ = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> BuildLevel2Header(const TLevel2Fields& f) {
    if (f.fileName.size() > kMaxHeader || f.folderName.size() > kMaxHeader ||
        (f.fileName16 && f.fileName16->size() > kMaxHeader) || (f.folderName16 && f.folderName16->size() > kMaxHeader))
        return std::nullopt;
    const bool large = f.largeSizes || f.packedSize > 0xFFFFFFFFu || f.originalSize > 0xFFFFFFFFu;
    std::vector<uint8_t> b;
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

    TExtensionChain chain(b);
    chain.SetFirstSizeAt(kBaseSize - 2);
    chain.Add(0x00, std::vector<uint8_t>{0, 0});  // header CRC, filled in last
    const size_t crcAt = kBaseSize + 1;
    chain.Add(0x01, f.fileName);
    if (!f.folderName.empty()) chain.Add(0x02, f.folderName);
    if (f.codePage) {
        std::vector<uint8_t> cp;
        PutLe32(cp, *f.codePage);
        chain.Add(0x46, cp);
    }
    if (f.fileName16) chain.Add(0x44, *f.fileName16);
    if (f.folderName16) chain.Add(0x45, *f.folderName16);
    {
        std::vector<uint8_t> attr;
        PutLe16(attr, f.dosAttributes);
        chain.Add(0x40, attr);
    }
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
    if (f.unixMode) {
        std::vector<uint8_t> mode;
        PutLe16(mode, *f.unixMode);
        chain.Add(0x50, mode);
    }
    // A header whose size has a low byte of 0 would begin with the end-of-archive byte.
    if ((b.size() & 0xFF) == 0) b.push_back(0);
    if (b.size() > kMaxHeader) return std::nullopt;
    b[0] = uint8_t(b.size());
    b[1] = uint8_t(b.size() >> 8);
    const uint16_t crc = UpdateCrc16(0, b.data(), b.size());
    b[crcAt] = uint8_t(crc);
    b[crcAt + 1] = uint8_t(crc >> 8);
    return b;
}

}  // namespace arc::lzh::detail
