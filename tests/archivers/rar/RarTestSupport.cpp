/*
 * Runs command lines and listings against one shared DLL binding, and builds RAR 4 and RAR 5
 * archives byte by byte for it to read. Both builders work from the inside out: a header's fields
 * are gathered in a string, the size and CRC are computed over them, and the member's data is
 * appended after the header, outside its CRC. The fields are positional, so their order must not
 * change. Sizes and CRCs that a test sets replace the computed ones, which is how pieces of split
 * members are made.
 */
#include "RarTestSupport.h"

#include <zlib.h>

using namespace arckit;

namespace rartest {

TArchiverDll& Dll() {
    // The static binds the DLL on the first call, and later calls return the same object, so the
    // tests in one process share it.
    static TArchiverDll& dll = testsupport::BindOurDll("RAR 形式書庫", "UNRAR32.DLL", "Unrar");
    return dll;
}

TRun RunLine(const std::string& line) { return testsupport::RunDllLine(Dll(), line); }

std::string ExtractLine(const std::string& switches, const std::string& archive, const std::string& folder,
                        const std::vector<std::string>& names) {
    // The slash added to the folder marks it as the destination, and the member names follow: -x
    // "a.rar" "out/" "top.txt". Quotes inside a name are not escaped, so names must not contain
    // any.
    std::string line = switches + " \"" + archive + "\" \"" + folder + "/\"";
    for (const auto& n : names) line += " \"" + n + "\"";
    return line + " ";
}

std::vector<std::string> ListNames(const std::string& archive, int* end) {
    return testsupport::ListDllNames(Dll(), archive, end);
}

namespace {

// Low byte first, as RAR stores numbers: 0x1234 becomes 34 12. Bits above the 16th are dropped.
void Put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

uint32_t Crc32(const std::string& bytes) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// A block: its CRC (the low half of the CRC-32 of everything after the CRC field), then the rest.
std::string Block(uint8_t type, uint16_t flags, const std::string& fields) {
    std::string body;
    body += char(type);
    Put16(body, flags);
    // The 7 is the fixed part: CRC 2, type 1, flags 2 and this size field 2. The main header with
    // 6 bytes of fields therefore says 13. Data after the header is not counted.
    Put16(body, uint32_t(7 + fields.size()));
    body += fields;
    std::string block;
    Put16(block, Crc32(body) & 0xFFFF);
    return block + body;
}

constexpr uint16_t kLongBlock = 0x8000;  // a data area follows the header
constexpr uint16_t kFolderWindow = 0x00E0;
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kStored = 0x30;

}  // namespace

TRar4& TRar4::Add(TRarMember member) {
    members_.push_back(std::move(member));
    return *this;
}

TRar4& TRar4::File(const std::string& name, const std::string& data) { return Add({name, data}); }

TRar4& TRar4::Symlink(const std::string& name, const std::string& target) {
    return Add({name, target, 0120777});
}

TRar4& TRar4::Folder(const std::string& name) { return Add({name, "", 040755}); }

// Replaces the flags instead of adding to them, so all of them must be given in one call.
TRar4& TRar4::MainFlags(uint16_t flags) {
    mainFlags_ = flags;
    return *this;
}

std::string TRar4::Bytes() const {
    // The length is given because the signature ends in a zero byte, which a plain C string would
    // lose.
    std::string out("Rar!\x1a\x07\x00", 7);
    out += Block(0x73, mainFlags_, std::string(6, '\0'));
    for (const auto& m : members_) {
        std::string fields;
        Put32(fields, uint32_t(m.data.size()));  // packed: stored
        // For a piece of a split member this is the size of the whole, while the packed size above
        // stays that of the piece.
        Put32(fields, m.originalSize.value_or(uint32_t(m.data.size())));
        fields += char(kHostUnix);
        Put32(fields, m.crc.value_or(Crc32(m.data)));
        Put32(fields, m.dosTime);
        fields += char(20);  // version needed: 2.0
        fields += char(kStored);
        Put16(fields, uint32_t(m.name.size()));
        Put32(fields, m.mode);
        fields += m.name;
        const bool folder = (m.mode & 0170000) == 040000;
        const uint16_t flags = kLongBlock | m.extraFlags | (folder ? kFolderWindow : 0);
        out += Block(0x74, flags, fields) + m.data;
    }
    out += Block(0x7B, 0x4000, "");
    return out;
}

void TRar4::Save(const std::string& path) const { WriteFile(path, Bytes()); }

namespace {

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
// The loop runs at least once, so 0 still gives one byte.
std::string Vint(uint64_t v) {
    std::string out;
    do {
        const auto low = uint8_t(v & 0x7F);
        v >>= 7;
        out += char(v ? (low | 0x80) : low);
    } while (v);
    return out;
}

// CRC-32 of the size and everything after it, then the size, then the header's own bytes.
std::string Rar5Header(const std::string& body) {
    // The size counts the body only, not itself or the CRC, but the CRC covers the size too.
    const std::string sized = Vint(body.size()) + body;
    std::string header;
    Put32(header, Crc32(sized));
    return header + sized;
}

}  // namespace

std::string Rar5Archive(const std::vector<TRar5Member>& members, int volume, bool moreVolumes) {
    constexpr uint64_t kHasExtra = 0x01, kHasData = 0x02;
    constexpr uint64_t kFileHasCrc = 0x04, kHostUnix = 1, kRedirect = 5, kFileCopy = 4;
    std::string out("Rar!\x1a\x07\x01\x00", 8);
    constexpr uint64_t kVolume = 0x0001, kVolumeNumber = 0x0002;
    // The first volume carries no number field; only later ones set the flag and add it.
    if (volume < 0)
        out += Rar5Header(Vint(1) + Vint(0) + Vint(0));  // main header, no flags
    else if (volume == 0)
        out += Rar5Header(Vint(1) + Vint(0) + Vint(kVolume));
    else
        out += Rar5Header(Vint(1) + Vint(0) + Vint(kVolume | kVolumeNumber) + Vint(uint64_t(volume)));
    for (const auto& m : members) {
        const bool copy = !m.copyOf.empty();
        std::string extra;
        if (copy) {
            const std::string record =
                Vint(kRedirect) + Vint(kFileCopy) + Vint(0) + Vint(m.copyOf.size()) + m.copyOf;
            // Each record is preceded by its own size. A copy of "a.txt" has four one-byte numbers
            // and five name bytes, so the size is 9.
            extra = Vint(record.size()) + record;
        }
        if (m.encrypted) {
            constexpr uint64_t kCrypt = 1, kPasswordCheck = 0x01;
            const std::string record = Vint(kCrypt) + Vint(0) + Vint(kPasswordCheck) + char(15) +
                                       std::string(16, '\x5A') + std::string(16, '\xA5') +
                                       std::string(12, '\x3C');
            extra += Vint(record.size()) + record;
        }
        const bool hasExtra = !extra.empty();
        // Every file header has a data area, a copy's is empty.
        std::string body = Vint(2) + Vint((hasExtra ? kHasExtra : 0) | kHasData | m.splitFlags);
        // The field may be present only when its flag is set, or the reader would take it for the
        // next one.
        if (hasExtra) body += Vint(extra.size());
        body += Vint(copy ? 0 : m.data.size());
        // A copy has no CRC field but still declares the size of its content, which is what the
        // test with another size relies on.
        body += Vint(copy ? 0 : kFileHasCrc) + Vint(m.wholeSize.value_or(m.data.size())) + Vint(0644);
        if (!copy) Put32(body, m.crc.value_or(Crc32(m.data)));
        body += Vint(0) + Vint(kHostUnix) + Vint(m.name.size()) + m.name + extra;
        out += Rar5Header(body) + (copy ? "" : m.data);
    }
    return out + Rar5Header(Vint(5) + Vint(0) + Vint(moreVolumes ? 1 : 0));
}

}  // namespace rartest
