/*
 * Runs command lines, listings and in-memory extractions through one shared DLL binding, and
 * builds small cabinets byte by byte. The helpers turn the DLL's handles and buffers into plain
 * strings and vectors that tests can compare. The builder collects files and a compression type,
 * and lays out the cabinet when Bytes or Save is called. Since the binding is shared, a callback
 * set on it stays in force for later tests until it is cleared.
 */
#include "CabTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace arckit;

namespace cabtest {

TArchiverDll& Dll() {
    static TArchiverDll& dll = testsupport::BindOurDll("CAB 形式書庫", "CAB32.DLL", "Cab");
    return dll;
}

TRun RunLine(const std::string& line) { return testsupport::RunDllLine(Dll(), line); }

std::vector<TListed> List(const std::string& archive, int* end) {
    std::vector<TListed> listed;
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    if (!h) {
        if (end) *end = 0;
        return listed;
    }
    TArcMemberInfo info{};
    int r = Dll().FindFirst(h, "*", info);
    // The same info is refilled at each step, so its fields are copied into a TListed first. Any
    // nonzero result ends the loop.
    for (; r == 0; r = Dll().FindNext(h, info))
        listed.push_back(
            {info.Info.szFileName, info.llOriginalSize, info.Info.szMode, info.Info.szAttribute});
    if (end) *end = r;
    Dll().CloseArchive(h);
    return listed;
}

std::vector<std::string> ListNames(const std::string& archive, int* end) {
    std::vector<std::string> names;
    for (const TListed& m : List(archive, end)) names.push_back(m.name);
    return names;
}

TMemRun ExtractMem(const std::string& line, size_t bufferSize) {
    std::vector<BYTE> buffer(bufferSize + 1, 0xEE);  // one guard byte past the end
    DWORD written = 0;
    TMemRun run;
    run.code =
        Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(bufferSize), nullptr, nullptr, &written);
    // Capping the count at bufferSize keeps the guard byte out of the data, even if the DLL
    // reports more than fits.
    run.data.assign(reinterpret_cast<const char*>(buffer.data()), std::min<size_t>(written, bufferSize));
    if (buffer[bufferSize] != 0xEE) run.code = -2;  // written past the buffer
    return run;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symlink also counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> paths;
    std::error_code ec;
    // A missing root sets ec and gives an empty list instead of an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        paths.push_back(std::filesystem::relative(it->path(), root).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

namespace {

// Low byte first: 0x1234 is written as 34 12.
void Put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Noon on 2020-01-01 in the packed DOS fields: 12 << 11 is 0x6000 and the date is 0x5021.
constexpr uint16_t kDosTime = (12 << 11), kDosDate = ((2020 - 1980) << 9) | (1 << 5) | 1;
constexpr size_t kBlock = 32768;

}  // namespace

TRawCab& TRawCab::File(const std::string& name, const std::string& data, uint16_t attributes) {
    return Add({name, data, attributes, std::nullopt});
}

TRawCab& TRawCab::Add(TRawFile file) {
    files_.push_back(std::move(file));
    return *this;
}

TRawCab& TRawCab::Compression(uint16_t typeCompress) {
    typeCompress_ = typeCompress;
    return *this;
}

// The files' data is joined into one stream and then cut into blocks, so a member may cross a
// block border. With "alpha" and 40000 more bytes, the offsets are 0 and 5, and the 40005 bytes
// make blocks of 32768 and 7237.
std::string TRawCab::Bytes() const {
    std::string content;
    for (const auto& f : files_) content += f.data;
    const size_t blocks = content.empty() ? 0 : (content.size() + kBlock - 1) / kBlock;
    std::string table;
    uint32_t offset = 0;
    for (const auto& f : files_) {
        // A declared size changes this field alone; offsets still advance by the real data, so
        // later members stay readable.
        Put32(table, f.declaredSize.value_or(uint32_t(f.data.size())));
        Put32(table, offset);
        Put16(table, 0);  // the folder
        Put16(table, kDosDate);
        Put16(table, kDosTime);
        Put16(table, f.attributes);
        table += f.name;
        table += '\0';
        offset += uint32_t(f.data.size());
    }
    // The fixed header takes 36 bytes and the single folder entry 8. Adding a field below means
    // changing this sum, or both stored offsets go wrong.
    const uint32_t filesAt = 36 + 8;
    const uint32_t dataAt = filesAt + uint32_t(table.size());
    std::string data;
    for (size_t b = 0; b < blocks; ++b) {
        const std::string chunk = content.substr(b * kBlock, kBlock);
        Put32(data, 0);  // no checksum
        // Packed and unpacked size are equal because the bytes are stored as they are.
        Put16(data, uint32_t(chunk.size()));
        Put16(data, uint32_t(chunk.size()));
        data += chunk;
    }
    std::string out = "MSCF";
    Put32(out, 0);
    Put32(out, dataAt + uint32_t(data.size()));
    Put32(out, 0);
    Put32(out, filesAt);
    Put32(out, 0);
    out += char(3);
    out += char(1);
    Put16(out, 1);  // folders
    Put16(out, uint32_t(files_.size()));
    Put16(out, 0);  // flags
    Put16(out, 0x1234);
    Put16(out, 0);
    Put32(out, dataAt);
    Put16(out, uint32_t(blocks));
    Put16(out, typeCompress_);
    return out + table + data;
}

void TRawCab::Save(const std::string& path) const { WriteFile(path, Bytes()); }

}  // namespace cabtest
