/*
 * Builds ZIP archives in memory byte by byte and runs command lines and listings against the
 * archiver DLLs bound through testsupport. TRawZip gathers members in call order, and Bytes turns
 * them into an archive in one pass: local records go straight to the output while directory
 * entries collect in a second string, appended afterwards with the end records. Nothing checks
 * that the fields agree, so a member can describe itself falsely. The Put helpers append, so the
 * order of calls is the file layout.
 */
#include "ZipTestSupport.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

using namespace arckit;

namespace ziptest {

// Bound on the first call and reused, so RunLine, ListNames and ListingDlls all work on one
// UNZIP32.DLL binding.
TArchiverDll& Dll() {
    static TArchiverDll& dll = testsupport::BindOurDll("ZIP 形式書庫", "UNZIP32.DLL", "UnZip");
    return dll;
}

std::vector<std::pair<const char*, TArchiverDll*>> ListingDlls() {
    static TArchiverDll& zip32j = testsupport::BindOurDll("ZIP 形式書庫", "ZIP32J.DLL", "UnZip");
    static TArchiverDll& lmzip32 = testsupport::BindOurDll("ZIP 形式書庫", "LMZIP32.DLL", "Unzip");
    return {{"UNZIP32.DLL", &Dll()}, {"ZIP32J.DLL", &zip32j}, {"LMZIP32.DLL", &lmzip32}};
}

TRun RunLine(const std::string& line) { return testsupport::RunDllLine(Dll(), line); }

std::vector<std::string> ListNames(const std::string& archive, int* end) {
    return testsupport::ListDllNames(Dll(), archive, end);
}

namespace {

// Low byte first, higher bits dropped: through Put32, 0x04034b50 comes out as the bytes 50 4B 03
// 04.
void Put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
    Put32(out, uint32_t(v));
    Put32(out, uint32_t(v >> 32));
}

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    // Negative window bits give a bare deflate stream without zlib's header and checksum, the form
    // ZIP method 8 stores.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate");
    // Room for the worst case lets a single Z_FINISH call end the stream; total_out then trims the
    // unused tail.
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

uint32_t Crc(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

}  // namespace

TRawMember Member(const std::string& name, const std::string& data, bool deflate) {
    TRawMember m;
    m.name = name;
    m.data = data;
    m.deflate = deflate;
    return m;
}

TRawZip& TRawZip::Add(TRawMember member) {
    members_.push_back(std::move(member));
    return *this;
}

TRawZip& TRawZip::Symlink(const std::string& name, const std::string& target) {
    TRawMember m = Member(name, target);
    m.host = 3;
    // The Unix mode sits in the upper 16 bits, giving 0xA1FF0000; host 3 tells readers to look for
    // it there.
    m.externalAttributes = 0120777u << 16;
    return Add(m);
}

std::string TRawZip::Bytes(uint32_t offsetBase) const {
    constexpr uint32_t kUnset = 0xFFFFFFFF;
    std::string out, directory;
    for (const auto& m : members_) {
        const std::string packed = m.deflate ? RawDeflate(m.data) : m.data;
        // Only the uncompressed size can be overridden; the packed size and CRC still come from
        // the real data.
        const uint32_t size = m.declaredSize.value_or(uint32_t(m.data.size()));
        const std::string localName = m.localName.value_or(m.name);
        // The run of fields that local header and directory entry have in common, so both tell the
        // same story.
        auto fixed = [&](std::string& h) {
            Put16(h, zip64_ ? 45 : 20);  // version needed
            Put16(h, m.flags);
            Put16(h, m.deflate ? 8 : 0);
            Put16(h, m.dosTime);
            Put16(h, m.dosDate);
            Put32(h, Crc(m.data));
            Put32(h, zip64_ ? kUnset : uint32_t(packed.size()));
            Put32(h, zip64_ ? kUnset : size);
        };
        auto zip64Block = [&](std::optional<uint64_t> offset) {
            std::string b;
            Put16(b, 0x0001);
            // Counts the payload without the 4 bytes of id and length: two 8-byte sizes make 16,
            // the directory's offset makes 24.
            Put16(b, offset ? 24 : 16);
            Put64(b, size);
            Put64(b, packed.size());
            if (offset) Put64(b, *offset);
            return b;
        };
        // Read before the header is appended, so it points at the header's first byte: 100 bytes
        // written and a base of 4096 record 4196.
        const uint32_t offset = m.headerAt.value_or(uint32_t(out.size())) + offsetBase;
        // With headerAt set, the member adds nothing here and its directory entry points into
        // bytes already written.
        if (!m.headerAt) {
            const std::string localExtra = (zip64_ ? zip64Block(std::nullopt) : "") + m.localExtra;
            Put32(out, 0x04034b50);
            fixed(out);
            Put16(out, uint16_t(localName.size()));
            Put16(out, uint16_t(localExtra.size()));
            out += localName;
            out += localExtra;
            out += packed;
        }
        const std::string centralExtra = (zip64_ ? zip64Block(offset) : "") + m.centralExtra;
        Put32(directory, 0x02014b50);
        Put16(directory, uint16_t((m.host << 8) | 20));
        fixed(directory);
        Put16(directory, uint16_t(m.name.size()));
        Put16(directory, uint16_t(centralExtra.size()));
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, m.externalAttributes);
        Put32(directory, zip64_ ? kUnset : offset);
        directory += m.name;
        directory += centralExtra;
    }
    const uint32_t directoryOffset = uint32_t(out.size()) + offsetBase;
    out += directory;
    const auto count = uint16_t(members_.size());
    if (zip64_) {
        // Taken after the directory and before the record itself, because the locator must point
        // at the record's signature.
        const uint32_t zip64EndOffset = uint32_t(out.size()) + offsetBase;
        Put32(out, 0x06064b50);
        // 2+2+4+4 and four 8-byte fields make 44; the signature and this field are not counted.
        Put64(out, 44);  // the size of the rest of the record
        Put16(out, 45);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, count);
        Put64(out, count);
        Put64(out, directory.size());
        Put64(out, directoryOffset);
        Put32(out, 0x07064b50);  // the locator
        Put32(out, 0);
        Put64(out, zip64EndOffset);
        Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    // All ones send the reader to the Zip64 record for the real value.
    Put16(out, zip64_ ? 0xFFFF : count);
    Put16(out, zip64_ ? 0xFFFF : count);
    Put32(out, zip64_ ? kUnset : uint32_t(directory.size()));
    Put32(out, zip64_ ? kUnset : directoryOffset);
    Put16(out, 0);
    return out;
}

void TRawZip::Save(const std::string& path, const std::string& stub, bool offsetsFromFileStart) const {
    WriteFile(path, stub + Bytes(offsetsFromFileStart ? uint32_t(stub.size()) : 0));
}

std::string LocalRecord(const TRawMember& member) {
    const std::string bytes = TRawZip().Add(member).Bytes();
    // Cuts at the first directory signature, so the member's name, extra field and data must not
    // contain those four bytes. A member with headerAt yields an empty string.
    return bytes.substr(0, bytes.find(std::string("PK\x01\x02", 4)));
}

std::string UnicodePathExtra(const std::string& rawName, const std::string& utf8) {
    std::string block;
    Put16(block, 0x7075);
    // A version byte and a 4-byte CRC precede the name, so a 7-byte name gives 12. The CRC covers
    // the raw name, tying the block to it.
    Put16(block, uint16_t(5 + utf8.size()));
    block += char(1);
    Put32(block, Crc(rawName));
    block += utf8;
    return block;
}

}  // namespace ziptest
