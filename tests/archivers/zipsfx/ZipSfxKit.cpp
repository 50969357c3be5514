/*
 * Builds stored ZIP archives in memory and reads an extracted folder back as a map, which gives a
 * test both ends of a round trip. StoredZip passes over the entries once and grows two strings
 * side by side, the members and the central directory, then joins them and closes with the end
 * record. PutCommon writes the fields both headers share, so their CRC, sizes and name length
 * agree. Names go in unchecked.
 */
#include "ZipSfxKit.h"

#include <zlib.h>

#include <filesystem>

#include "ScratchFiles.h"

namespace zipsfx {

namespace {

void Put16(std::string& out, uint32_t v) {
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

uint32_t Crc(const TZipEntry& e) {
    const uint32_t crc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
    // Flipping all the bits can never give the true CRC back, so the damage is certain for empty
    // data too.
    return e.badCrc ? crc ^ 0xffffffffu : crc;
}

// Version, flags (UTF-8 names), method (stored), DOS time and date, CRC-32, both sizes.
void PutCommon(std::string& out, const TZipEntry& e) {
    Put16(out, 20);
    Put16(out, 0x0800);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, ((2024 - 1980) << 9) | (1 << 5) | 1);
    Put32(out, Crc(e));
    Put32(out, uint32_t(e.data.size()));
    Put32(out, uint32_t(e.data.size()));
    Put16(out, uint32_t(e.name.size()));
    Put16(out, 0);
}

}  // namespace

std::string StoredZip(const std::vector<TZipEntry>& entries, uint32_t base) {
    std::string out;
    std::string directory;
    for (const TZipEntry& e : entries) {
        const uint32_t localHeader = base + uint32_t(out.size());
        Put32(out, 0x04034b50);
        PutCommon(out, e);
        out += e.name + e.data;

        Put32(directory, 0x02014b50);
        Put16(directory, (3 << 8) | 20);  // made on Unix
        PutCommon(directory, e);
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        const bool folder = !e.name.empty() && e.name.back() == '/';
        // The Unix mode sits in the upper 16 bits, the DOS folder bit in the lower ones.
        Put32(directory, (uint32_t(folder ? 040755 : 0100644) << 16) | (folder ? 0x10u : 0u));
        Put32(directory, localHeader);
        directory += e.name;
    }
    // Taken before the directory is appended, while out still ends at the last member's data.
    const uint32_t directoryOffset = base + uint32_t(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(entries.size()));
    Put16(out, uint32_t(entries.size()));
    Put32(out, uint32_t(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

std::map<std::string, std::string> Snapshot(const std::string& root) {
    std::map<std::string, std::string> result;
    // Throws if root does not exist; the map sorts the names, so the order of the walk does not
    // matter.
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(item.path(), root).string();
        result[name] = item.is_directory() ? "d" : "f:" + testsupport::ReadFile(item.path().string());
    }
    return result;
}

}  // namespace zipsfx
