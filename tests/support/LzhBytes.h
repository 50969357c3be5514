// Raw LZH bytes for the tests: headers of every level written field by field, and a builder of whole
// archives on top of them, so that each test states exactly which bytes it reads. Crafted archives
// that no tool on the machine would make (hostile names, wrong sizes, broken CRCs) come from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lzhbytes {

// CRC-16 as LHA uses it (reflected polynomial 0xA001, initial 0). Written apart from the library's
// so that a fault there cannot hide in the fixtures.
uint16_t Crc16(const std::string& data);

std::string Le16(uint16_t v);
std::string Le32(uint32_t v);
std::string Le64(uint64_t v);

// One extended header: type and data (the size fields are added by the builder).
struct TExt {
    uint8_t type;
    std::string data;
};

// The fields a test sets; what a header level cannot hold is ignored for that level.
struct THeaderFields {
    std::string method = "-lh0-";
    std::string name;                      // bytes as stored (level 0/1 name field)
    std::optional<uint32_t> packedSize;    // default: data size; level 1: the skip size (extensions included)
    std::optional<uint32_t> originalSize;  // default: data size
    std::optional<uint16_t> crc;           // default: CRC-16 of data
    uint32_t timeField = 0x5A216000;       // DOS date/time (levels 0/1) or Unix time (levels 2/3)
    uint8_t attribute = 0x20;
    uint8_t osId = 'M';
    std::vector<TExt> exts;
    std::string data;         // the member's packed bytes
    std::string level0Extra;  // level 0: bytes after the CRC
    bool level0WithoutCrc = false;
    bool level2HeaderCrc = true;        // put a 0x00 extended header with the right CRC first
    int32_t level3HeaderSizeError = 0;  // level 3: added to the total-header-size field (under the CRC)
};

std::string Level0(const THeaderFields& fields);
std::string Level1(const THeaderFields& fields);
std::string Level2(const THeaderFields& fields);
std::string Level3(const THeaderFields& fields);

// A member of packed data in a level-2 header (as our writer makes them), named name, whose
// original is original.
std::string PackedMember(const std::string& method, const std::string& name, const std::string& packed,
                         const std::string& original);

// A stored (-lh0-) member with a level-2 header and a UTF-8 name split into 0x02 and 0x01.
std::string StoredMember(const std::string& path, const std::string& content);

// A whole archive, member by member, as LHa for UNIX writes them unless a call says otherwise:
//   TRawLzh().Level2("a", "x").Symlink("l", "a").Save(path)
// Members are stored (-lh0-) unless a method is given; Bytes() adds the end-of-archive byte.
class TRawLzh {
public:
    // Level 0: DOS date and time (local), the name as given ("\" or "/" between folders).
    TRawLzh& Level0(const std::string& name, const std::string& data, uint16_t dosDate = 0x5A21,
                    uint16_t dosTime = 0x6000);
    // Level 2: Unix time, Unix mode (0 for none); a symlink is stored as "name|target" with an
    // S_IFLNK mode, as LHa for UNIX does.
    TRawLzh& Level2(const std::string& name, const std::string& data, uint32_t unixTime = 1700000000,
                    uint16_t unixMode = 0100644, const std::string& method = "-lh0-");
    TRawLzh& Symlink(const std::string& name, const std::string& target, uint32_t unixTime = 1700000000);
    TRawLzh& Folder(const std::string& name, uint32_t unixTime = 1700000000);
    // A level-2 header whose packed size claims far more than the file holds.
    TRawLzh& AbsurdSize(const std::string& name);
    // Level 2 whose original-size field says originalSize whatever the data holds.
    TRawLzh& Level2Declaring(const std::string& name, const std::string& data, uint32_t originalSize);
    // Level 2 of packed data in method, whose original is original (its size and CRC).
    TRawLzh& Level2Packed(const std::string& name, const std::string& method, const std::string& packed,
                          const std::string& original);
    // Level 3 (4-byte sizes), with headerSizeError added to its total-header-size field.
    TRawLzh& Level3(const std::string& name, const std::string& data, int32_t headerSizeError = 0);
    // Bytes as they are (a header no tool would write).
    TRawLzh& Raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    [[nodiscard]] std::string Bytes() const { return bytes_ + std::string(1, '\0'); }
    void Save(const std::string& path) const;

private:
    std::string bytes_;
};

}  // namespace lzhbytes
