#include "HostileArchives.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "CabTestSupport.h"
#include "LzhBytes.h"
#include "RarTestSupport.h"

namespace hostile {

namespace {
// Leaves declaredSize, dosHost and legacyName at their defaults; callers set them on the returned
// member.
TMember Member(const std::string& name, const std::string& data, TKind kind, const std::string& target,
               unsigned mode) {
    TMember m;
    m.name = name;
    m.data = data;
    m.kind = kind;
    m.target = target;
    m.mode = mode;
    return m;
}
}  // namespace

TMember File(const std::string& name, const std::string& data, unsigned mode) {
    return Member(name, data, TKind::File, "", mode);
}
TMember Folder(const std::string& name, unsigned mode) { return Member(name, "", TKind::Folder, "", mode); }
TMember Symlink(const std::string& name, const std::string& target) {
    return Member(name, "", TKind::Symlink, target, 0777);
}
TMember Hardlink(const std::string& name, const std::string& target) {
    return Member(name, "", TKind::Hardlink, target, 0644);
}
TMember Special(const std::string& name, TKind kind) { return Member(name, "", kind, "", 0644); }
// The tar, cpio, 7z and RAR writers refuse a list that holds such a member, LZH, ZIP and ARJ write
// it differently, and CAB takes it like any other file.
TMember DosFile(const std::string& name, const std::string& data) {
    TMember m = File(name, data);
    m.dosHost = true;
    return m;
}
// Only the LZH and ZIP writers look at legacyName. The name's bytes are written as given, so they
// must already be in the encoding wanted.
TMember LegacyFile(const std::string& name, const std::string& data) {
    TMember m = File(name, data);
    m.legacyName = true;
    return m;
}

namespace {

constexpr uint32_t kUnixTime = 1700000000;
// The high half is the date and the low half the time: 0x5A21 is year 45 from 1980, month 1, day
// 1, and 0x6000 is hour 12.
constexpr uint32_t kDosTime = 0x5A216000;  // 2025-01-01 12:00

void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
// Low half first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
uint32_t Crc32(const std::string& data) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// The result is meant to be combined with permission bits. A hard link has no type of its own and
// counts as a regular file.
unsigned TypeBits(TKind kind) {
    switch (kind) {
        case TKind::File:
            return S_IFREG;
        case TKind::Folder:
            return S_IFDIR;
        case TKind::Symlink:
            return S_IFLNK;
        case TKind::Fifo:
            return S_IFIFO;
        case TKind::CharDevice:
            return S_IFCHR;
        case TKind::BlockDevice:
            return S_IFBLK;
        case TKind::Hardlink:
            break;
    }
    return S_IFREG;
}
// What a symlink stores as its data, and a file its content.
const std::string& Payload(const TMember& m) { return m.kind == TKind::Symlink ? m.target : m.data; }
// A declared size wins over the real one, even when it is 0, which lets a header disagree with the
// data behind it.
uint64_t OriginalSize(const TMember& m) { return m.declaredSize.value_or(Payload(m).size()); }
bool Any(const TMembers& members, const std::function<bool(const TMember&)>& test) {
    for (const auto& m : members)
        if (test(m)) return true;
    return false;
}
// The inner test is true for a member that matches none of the kinds, so the list passes when
// there is no such member. An empty list passes too.
bool OnlyKinds(const TMembers& members, std::initializer_list<TKind> kinds) {
    return !Any(members, [&](const TMember& m) {
        for (TKind k : kinds)
            if (m.kind == k) return false;
        return true;
    });
}

// ---- LZH: level 2 as LHa for UNIX writes it, level 0 for DOS names ----
std::optional<std::string> WriteLzh(const TMembers& members) {
    if (Any(members, [](const TMember& m) { return m.kind == TKind::Hardlink; })) return std::nullopt;
    lzhbytes::TRawLzh lzh;
    for (const auto& m : members) {
        // The order decides: a DOS or legacy name goes to level 0 whatever the member's kind, and
        // a declared size counts only for members that are neither symlinks nor folders.
        if (m.dosHost || m.legacyName) {
            lzh.Level0(m.name, m.data);
        } else if (m.kind == TKind::Symlink) {
            lzh.Symlink(m.name, m.target);
        } else if (m.kind == TKind::Folder) {
            lzh.Folder(m.name);
        } else if (m.declaredSize) {
            lzh.Level2Declaring(m.name, m.data, uint32_t(*m.declaredSize));
        } else {
            lzh.Level2(m.name, m.data, kUnixTime, uint16_t(TypeBits(m.kind) | m.mode));
        }
    }
    return lzh.Bytes();
}

// ---- ZIP: stored members, or deflated data given whole ----
struct TZipEntry {
    // The packed size is taken from packed itself, while originalSize is kept apart so that it can
    // be false or describe deflated data. The defaults describe a stored member from a Unix host
    // with a UTF-8 name.
    std::string name;
    std::string packed;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t originalSize = 0;
    uint8_t host = 3;
    uint32_t externalAttributes = 0;
    uint16_t flags = 0x0800;
};

// Returns the header and name only; ZipBytes puts the data behind it. Sizes and CRC stand in the
// header, so no data descriptor follows.
std::string ZipLocal(const TZipEntry& e) {
    std::string h;
    Put32(h, 0x04034B50);
    Put16(h, 20);
    Put16(h, e.flags);
    Put16(h, e.method);
    Put16(h, kDosTime & 0xFFFF);
    Put16(h, kDosTime >> 16);
    Put32(h, e.crc);
    Put32(h, uint32_t(e.packed.size()));
    Put32(h, uint32_t(e.originalSize));
    Put16(h, uint32_t(e.name.size()));
    Put16(h, 0);
    return h + e.name;
}

// The offset is where the entry's local header starts, counted from the first byte of the archive.
std::string ZipCentral(const TZipEntry& e, uint32_t offset) {
    std::string h;
    Put32(h, 0x02014B50);
    // The host goes in the high byte, 3 giving 0x031E, and tells a reader how to take the external
    // attributes.
    Put16(h, uint32_t(e.host) << 8 | 30);
    Put16(h, 20);
    Put16(h, e.flags);
    Put16(h, e.method);
    Put16(h, kDosTime & 0xFFFF);
    Put16(h, kDosTime >> 16);
    Put32(h, e.crc);
    Put32(h, uint32_t(e.packed.size()));
    Put32(h, uint32_t(e.originalSize));
    Put16(h, uint32_t(e.name.size()));
    Put16(h, 0);  // extra
    Put16(h, 0);  // comment
    Put16(h, 0);  // disk
    Put16(h, 0);  // internal attributes
    Put32(h, e.externalAttributes);
    Put32(h, offset);
    return h + e.name;
}

// The archive of the entries; with oneLocalHeader every directory entry points at the first
// entry's local header, the only one written.
std::string ZipBytes(const std::vector<TZipEntry>& entries, bool oneLocalHeader = false) {
    // Local headers and data come first, because the directory needs their offsets. One entry with
    // a 10-byte name and 100 bytes of data puts the directory at 30 + 10 + 100 = 140, and the
    // directory takes 46 + 10 = 56 bytes.
    std::string out;
    std::vector<uint32_t> offsets;
    for (const auto& e : entries) {
        offsets.push_back(oneLocalHeader ? 0 : uint32_t(out.size()));
        // With oneLocalHeader, out is empty only for the first entry, so one header and one body
        // are written.
        if (!oneLocalHeader || out.empty()) out += ZipLocal(e) + e.packed;
    }
    const uint32_t directory = uint32_t(out.size());
    for (size_t i = 0; i < entries.size(); ++i) out += ZipCentral(entries[i], offsets[i]);
    std::string end;
    Put32(end, 0x06054B50);
    // Two 16-bit disk numbers written as one zero.
    Put32(end, 0);
    Put16(end, uint32_t(entries.size()));
    Put16(end, uint32_t(entries.size()));
    Put32(end, uint32_t(out.size()) - directory);
    Put32(end, directory);
    Put16(end, 0);
    return out + end;
}

std::optional<std::string> WriteZip(const TMembers& members) {
    if (Any(members, [](const TMember& m) { return m.kind == TKind::Hardlink; })) return std::nullopt;
    std::vector<TZipEntry> entries;
    for (const auto& m : members) {
        TZipEntry e;
        e.name = m.name;
        // The trailing slash is how ZIP names mark a folder. A name that already has one is not
        // given a second, and an empty name becomes "/".
        if (m.kind == TKind::Folder && (e.name.empty() || e.name.back() != '/')) e.name += '/';
        e.packed = Payload(m);
        // The CRC is that of the real payload, so with a declared size only the size is false.
        e.crc = Crc32(e.packed);
        e.originalSize = OriginalSize(m);
        // Clears the UTF-8 flag, leaving the reader to choose the encoding of the name.
        if (m.legacyName || m.dosHost) e.flags = 0;
        if (m.dosHost) {
            e.host = 0;
            e.externalAttributes = 0x20;
        } else {
            // Unix hosts keep the mode in the upper 16 bits: a file with 0644 gives 0x81A40000.
            // The low byte repeats the folder mark in DOS terms.
            e.externalAttributes = (TypeBits(m.kind) | m.mode) << 16 | (m.kind == TKind::Folder ? 0x10 : 0);
        }
        entries.push_back(e);
    }
    return ZipBytes(entries);
}

// Formats that keep names as their writer's system spelled them: no DOS host to mark.
bool AnyDosName(const TMembers& members) {
    return Any(members, [](const TMember& m) { return m.dosHost; });
}

// ---- tar: ustar headers, with a pax header for what ustar cannot hold ----
void PutOctal(std::string& header, size_t at, size_t width, uint64_t value) {
    // Writes width - 1 digits and leaves the field's last byte as the NUL the header was filled
    // with: 0644 in a field of 8 becomes 0000644. The value must fit those digits, which for the
    // 12-byte size field means less than 8 GiB.
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", int(width - 1), static_cast<unsigned long long>(value));
    header.replace(at, width - 1, text, width - 1);
}

std::string UstarHeader(const std::string& name, char type, unsigned mode, uint64_t size,
                        const std::string& link = "", unsigned major = 0, unsigned minor = 0) {
    // Starting from zeros ends the short fields with NUL and leaves the unused ones empty.
    std::string h(512, '\0');
    h.replace(0, std::min<size_t>(name.size(), 100), name.substr(0, 100));
    PutOctal(h, 100, 8, mode & 07777);
    PutOctal(h, 108, 8, 0);
    PutOctal(h, 116, 8, 0);
    PutOctal(h, 124, 12, size);
    PutOctal(h, 136, 12, kUnixTime);
    h[156] = type;
    h.replace(157, std::min<size_t>(link.size(), 100), link.substr(0, 100));
    // The literal is split because "\0" followed directly by 00 would be read as the single escape
    // \000. The length is given because the text contains a NUL.
    h.replace(257, 8,
              std::string("ustar\0"
                          "00",
                          8));
    PutOctal(h, 329, 8, major);
    PutOctal(h, 337, 8, minor);
    // The checksum is defined over the header with its own field full of spaces, so this must come
    // after every other field and before the sum.
    h.replace(148, 8, 8, ' ');
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    // Six digits are enough, as 512 bytes of 255 add up to 377000 in octal. snprintf ends them
    // with a NUL and the line after puts back the space behind it.
    std::snprintf(h.data() + 148, 8, "%06o", sum);
    h[155] = ' ';
    return h;
}

// The outer remainder keeps whole blocks as they are: 512 bytes get nothing, 513 get 511 zeros,
// and empty data stays empty.
std::string Padded(const std::string& data) {
    return data + std::string((512 - data.size() % 512) % 512, '\0');
}

std::string PaxRecord(const std::string& key, const std::string& value) {
    const std::string body = " " + key + "=" + value + "\n";
    // The length counts its own digits, so it is raised until it agrees with itself. For path=abc
    // the body has 10 bytes: 11 fails, since 2 + 10 is 12, and 12 holds, giving "12 path=abc".
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    return std::to_string(length) + body;
}

// At most 99 bytes, which leaves room for the closing NUL. A name with a NUL inside would be cut
// short in the header, while a pax record carries its own length.
bool FitsUstar(const std::string& s) { return s.size() < 100 && s.find('\0') == std::string::npos; }

char TarType(TKind kind) {
    switch (kind) {
        case TKind::File:
            return '0';
        case TKind::Hardlink:
            return '1';
        case TKind::Symlink:
            return '2';
        case TKind::CharDevice:
            return '3';
        case TKind::BlockDevice:
            return '4';
        case TKind::Folder:
            return '5';
        case TKind::Fifo:
            return '6';
    }
    return '0';
}

std::string TarMember(const TMember& m) {
    std::string pax;
    if (!FitsUstar(m.name)) pax += PaxRecord("path", m.name);
    if (!FitsUstar(m.target)) pax += PaxRecord("linkpath", m.target);
    // The false size goes in the pax record alone; the ustar header below keeps the real one, and
    // the data is padded by its real length.
    if (m.declaredSize) pax += PaxRecord("size", std::to_string(*m.declaredSize));
    std::string out;
    // A pax header applies to the member right after it, so it must come first.
    if (!pax.empty()) out += UstarHeader("PaxHeader/member", 'x', 0644, pax.size()) + Padded(pax);
    const bool dev = m.kind == TKind::CharDevice || m.kind == TKind::BlockDevice;
    // A reader that follows the pax record does not use the placeholder.
    out += UstarHeader(FitsUstar(m.name) ? m.name : "placeholder", TarType(m.kind), m.mode, m.data.size(),
                       FitsUstar(m.target) ? m.target : "placeholder", dev ? 1 : 0, dev ? 3 : 0);
    return out + Padded(m.data);
}

std::optional<std::string> WriteTar(const TMembers& members) {
    if (AnyDosName(members)) return std::nullopt;
    std::string out;
    for (const auto& m : members) out += TarMember(m);
    // Two zero blocks end a tar archive; an empty list gives just these.
    return out + std::string(1024, '\0');
}

std::optional<std::string> WriteTgz(const TMembers& members) {
    const auto tar = WriteTar(members);
    if (!tar) return std::nullopt;
    return GzipBytes(*tar);
}

// ---- cpio: newc headers ----
std::string Hex8(uint64_t v) {
    // The mask keeps the field at exactly eight digits: 0x1A4 becomes 000001A4, and anything above
    // 32 bits is dropped.
    char text[16];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(v & 0xFFFFFFFFu));
    return text;
}
std::string Pad4(std::string s) { return s + std::string((4 - s.size() % 4) % 4, '\0'); }

std::string CpioMember(const std::string& name, unsigned mode, const std::string& data, uint64_t size,
                       unsigned inode, bool dev) {
    std::string h = "070701";
    // Thirteen fields in the fixed newc order, making a header of 6 + 13 * 8 = 110 bytes. The
    // name's length includes its closing NUL.
    for (uint64_t v : {uint64_t(inode), uint64_t(mode), uint64_t(0), uint64_t(0), uint64_t(1),
                       uint64_t(kUnixTime), size, uint64_t(0), uint64_t(0), uint64_t(dev ? 1 : 0),
                       uint64_t(dev ? 3 : 0), uint64_t(name.size() + 1), uint64_t(0)})
        h += Hex8(v);
    // Header and name are padded together because alignment counts from the start of the member: a
    // one-letter name ends at 112 and needs nothing. The data is written at its real length
    // whatever size says.
    return Pad4(h + name + '\0') + Pad4(data);
}

std::optional<std::string> WriteCpio(const TMembers& members) {
    if (AnyDosName(members) || Any(members, [](const TMember& m) { return m.kind == TKind::Hardlink; }))
        return std::nullopt;
    std::string out;
    // A number of its own for each member, so that no two look like hard links to one file.
    unsigned inode = 100;
    for (const auto& m : members) {
        const bool dev = m.kind == TKind::CharDevice || m.kind == TKind::BlockDevice;
        out += CpioMember(m.name, TypeBits(m.kind) | m.mode, Payload(m), OriginalSize(m), inode++, dev);
    }
    // The format ends with an empty member of this name.
    return out + CpioMember("TRAILER!!!", 0, "", 0, 0, false);
}

// ---- 7z: libarchive's writer, which takes names as they are (up to a NUL) ----
std::optional<std::string> WriteSevenZip(const TMembers& members) {
    if (AnyDosName(members) || !OnlyKinds(members, {TKind::File, TKind::Folder, TKind::Symlink}))
        return std::nullopt;
    // The name is handed over as a C string, which would be cut at a NUL, and the writer records
    // the real sizes, so it cannot carry a false one.
    if (Any(members,
            [](const TMember& m) { return m.name.find('\0') != std::string::npos || m.declaredSize; }))
        return std::nullopt;
    // The archive has to fit in this 1 MiB; libarchive reports in used how much it filled.
    std::string out(1 << 20, '\0');
    size_t used = 0;
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    // No blocking, so the output is not padded out to a full block and used is the archive's exact
    // length.
    archive_write_set_bytes_per_block(a, 0);
    if (archive_write_open_memory(a, out.data(), out.size(), &used) != ARCHIVE_OK) {
        archive_write_free(a);
        throw std::runtime_error("7z writer");
    }
    for (const auto& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, m.name.c_str());
        archive_entry_set_mtime(e, kUnixTime, 0);
        archive_entry_set_filetype(e, TypeBits(m.kind));
        archive_entry_set_perm(e, m.mode);
        if (m.kind == TKind::Symlink) archive_entry_copy_symlink(e, m.target.c_str());
        // Has to be known before the header is written, as the data that follows is counted
        // against it.
        if (m.kind == TKind::File) archive_entry_set_size(e, la_int64_t(m.data.size()));
        archive_write_header(a, e);
        if (!m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    // The 7z directory is written on closing, so used is final only after this call.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// ---- RAR 4: stored members (the builder of the RAR tests) ----
std::optional<std::string> WriteRar(const TMembers& members) {
    if (Any(members, [](const TMember& m) { return m.kind == TKind::Hardlink || m.dosHost; }))
        return std::nullopt;
    rartest::TRar4 rar;
    for (const auto& m : members) {
        rartest::TRarMember r{m.name, Payload(m), TypeBits(m.kind) | m.mode};
        if (m.declaredSize) r.originalSize = uint32_t(*m.declaredSize);
        rar.Add(r);
    }
    return rar.Bytes();
}

// ---- ARJ: stored members; Unix host (mode bits + 0x1000 / 0x2000) unless from DOS ----
std::string ArjHeader(uint8_t fileType, const TMember& m) {
    std::string basic;
    // The leading 30 is the size of the fixed part: these 8 bytes, four 32-bit fields and three
    // 16-bit ones. The name starts right after it.
    for (int b : {30, 11, 1, m.dosHost ? 0 : 2, 0, 0, int(fileType), 0}) basic += char(b);
    Put32(basic, kDosTime);
    Put32(basic, uint32_t(m.data.size()));
    Put32(basic, uint32_t(OriginalSize(m)));
    Put32(basic, Crc32(m.data));
    Put16(basic, 0);
    // A Unix file with 0644 gives 0x11A4, and a folder with 0755 gives 0x21ED.
    Put16(basic, m.dosHost ? 0x20 : (fileType == 3 ? 0x2000 : 0x1000) | (m.mode & 07777));
    Put16(basic, 0);
    basic += m.name;
    basic += '\0';
    basic += '\0';  // comment
    std::string out = "\x60\xEA";
    // The length and the CRC after it cover the same bytes, the fixed part, name and comment with
    // their NULs: 30 + 5 + 1 + 1 = 37 for a.txt.
    Put16(out, uint32_t(basic.size()));
    out += basic;
    Put32(out, Crc32(basic));
    Put16(out, 0);  // no extended headers
    return out + m.data;
}

std::optional<std::string> WriteArj(const TMembers& members) {
    if (!OnlyKinds(members, {TKind::File, TKind::Folder})) return std::nullopt;
    // The archive's own header has the same layout with type 2. Its member has no data, so its
    // sizes and data CRC are zero.
    std::string out = ArjHeader(2, File("hostile.arj", ""));
    for (const auto& m : members) out += ArjHeader(m.kind == TKind::Folder ? 3 : 0, m);
    // A header of length zero ends the archive. The explicit 4 keeps its NUL bytes in the string.
    return out + std::string("\x60\xEA\x00\x00", 4);
}

// ---- CAB: one uncompressed folder (the builder of the CAB tests); files only ----
std::optional<std::string> WriteCab(const TMembers& members) {
    if (!OnlyKinds(members, {TKind::File})) return std::nullopt;
    cabtest::TRawCab cab;
    for (const auto& m : members) {
        // A mode without the owner's write bit adds the read-only attribute: 0644 gives 0x20 and
        // 0444 gives 0x21.
        cabtest::TRawFile f{m.name, m.data, uint16_t(m.mode & 0200 ? 0x20 : 0x21), std::nullopt};
        if (m.declaredSize) f.declaredSize = uint32_t(*m.declaredSize);
        cab.Add(f);
    }
    return cab.Bytes();
}

// Deflates size bytes of 'a' (zeros would read as the end of a tar archive), raw (windowBits -15)
// or as gzip (31), after prefix and before suffix.
std::string DeflateRun(uint64_t size, int windowBits, const std::string& prefix = "",
                       const std::string& suffix = "", uint32_t* crc = nullptr) {
    // The run goes in by pieces of at most 1 MiB, so memory grows with the compressed output and
    // not with size.
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::string chunk(1 << 20, 'a');
    std::string buffer(1 << 16, '\0');
    uint32_t sum = uint32_t(crc32(0, nullptr, 0));
    auto feed = [&](const char* data, size_t n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = uInt(n);
        // A completely filled buffer may mean more output is waiting, so deflate is called again
        // until it leaves room; by then it has taken all the input.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, flush);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
    for (uint64_t left = size; left > 0;) {
        const size_t n = size_t(std::min<uint64_t>(left, chunk.size()));
        // Covers the run alone, without prefix or suffix, so it is the CRC of the whole content
        // only when both are empty, as for ZipBomb.
        sum = uint32_t(crc32(sum, reinterpret_cast<const Bytef*>(chunk.data()), uInt(n)));
        feed(chunk.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    // Needed even with an empty suffix, since Z_FINISH is what writes the end of the stream.
    feed(suffix.data(), suffix.size(), Z_FINISH);
    deflateEnd(&z);
    if (crc) *crc = sum;
    return out;
}

}  // namespace

std::string GzipBytes(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so the single deflate call below can finish without a loop.
    std::string out(deflateBound(&z, uLong(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string ZipBomb(uint64_t size) {
    TZipEntry e;
    e.name = "bomb.bin";
    e.method = 8;
    // ZIP holds raw deflate data without a wrapper, hence -15. The call also fills in the CRC of
    // the unpacked run.
    e.packed = DeflateRun(size, -15, "", "", &e.crc);
    e.originalSize = size;
    e.externalAttributes = 0100644u << 16;
    return ZipBytes({e});
}

std::string TarGzBomb(uint64_t size) {
    // The padding follows the unpacked size: 1000 bytes get 24 zeros to reach 1024, and then come
    // the two closing blocks.
    const std::string suffix = std::string((512 - size % 512) % 512, '\0') + std::string(1024, '\0');
    return DeflateRun(size, 31, UstarHeader("bomb.bin", '0', 0644, size), suffix);
}

std::string GzBomb(uint64_t size) { return DeflateRun(size, 31); }

std::string ZipOverlapping() {
    TZipEntry e;
    e.name = "overlap.txt";
    e.packed = std::string(4096, 'o');
    e.crc = Crc32(e.packed);
    e.originalSize = e.packed.size();
    e.externalAttributes = 0100644u << 16;
    // Three entries promise 3 * 4096 = 12288 bytes out of one stored body of 4096, in an archive
    // of 4330 bytes.
    return ZipBytes({e, e, e}, true);
}

std::string ZipNestedOverlapping() {
    constexpr int kMembers = 8;
    std::vector<TZipEntry> entries(kMembers);
    std::string packed(4096, 'o');  // the kernel, in the innermost member
    for (int i = kMembers - 1; i >= 0; --i) {
        TZipEntry& e = entries[size_t(i)];
        e.name = "nested" + std::to_string(i) + ".txt";
        e.packed = packed;
        e.crc = Crc32(e.packed);
        e.originalSize = e.packed.size();
        e.externalAttributes = 0100644u << 16;
        packed = ZipLocal(e) + e.packed;
    }
    // The outermost record holds all the others; each header lies at the start of its outer's data.
    std::string out = packed;
    const auto directory = uint32_t(out.size());
    uint32_t offset = 0;
    for (const auto& e : entries) {
        out += ZipCentral(e, offset);
        offset += uint32_t(ZipLocal(e).size());
    }
    std::string end;
    Put32(end, 0x06054B50);
    Put32(end, 0);
    Put16(end, kMembers);
    Put16(end, kMembers);
    Put32(end, uint32_t(out.size()) - directory);
    Put32(end, directory);
    Put16(end, 0);
    return out + end;
}

const std::vector<TFormat>& Formats() {
    // Built once and kept until the program ends, so references to its entries stay valid. A
    // caller must check for the null writer before calling it.
    static const std::vector<TFormat> formats{
        {"lzh", ".lzh", WriteLzh}, {"zip", ".zip", WriteZip},    {"tar", ".tar", WriteTar},
        {"tgz", ".tgz", WriteTgz}, {"cpio", ".cpio", WriteCpio}, {"sevenzip", ".7z", WriteSevenZip},
        {"rar", ".rar", WriteRar}, {"arj", ".arj", WriteArj},    {"cab", ".cab", WriteCab},
        {"gz", ".gz", nullptr},  // a single compressed file: only the bomb
    };
    return formats;
}

const TFormat& FormatOf(const std::string& id) {
    for (const auto& f : Formats())
        if (f.id == id) return f;
    // The result is a reference, so an unknown id has nothing to return and throws.
    throw std::invalid_argument("no format " + id);
}

}  // namespace hostile
