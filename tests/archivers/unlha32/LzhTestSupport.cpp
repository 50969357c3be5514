#include "LzhTestSupport.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "DynamicLibrary.h"

namespace lzhtest {

TArchiverDll& Dll() {
    static TArchiverDll* dll = [] {
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        auto* binding = new TArchiverDll("LHA 形式書庫", "UNLHA32.DLL", "Unlha");
        binding->Load();  // the entries that do not load on demand need the module already
        return binding;
    }();
    return *dll;
}

TRun RunLine(const std::string& line) {
    std::string output(64 * 1024, '\0');
    TRun run;
    run.code = Dll().Command(nullptr, "", line.c_str(), output.data(), DWORD(output.size()));
    run.text = output.c_str();
    return run;
}

void MakeDirs(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
        if (slash == std::string::npos) break;
    }
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

void SetMtime(const std::string& path, int64_t seconds) {
    const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

int64_t Mtime(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mtim.tv_sec;
}

namespace {

std::map<std::string, std::string>* g_snapshot;
size_t g_rootLength;
bool g_withTimes;

int AddToSnapshot(const char* path, const struct stat* st, int type, struct FTW*) {
    if (std::strlen(path) <= g_rootLength) return 0;
    const std::string rel = path + g_rootLength + 1;
    std::string value;
    if (type == FTW_D) {
        value = "d";
    } else if (type == FTW_SL) {
        char target[4096];
        const ssize_t n = readlink(path, target, sizeof target);
        value = "l:" + std::string(target, n > 0 ? size_t(n) : 0);
    } else {
        value = "f:" + ReadFile(path);
        if (g_withTimes) value += "@" + std::to_string(st->st_mtim.tv_sec);
    }
    (*g_snapshot)[rel] = value;
    return 0;
}

}  // namespace

std::map<std::string, std::string> Snapshot(const std::string& root, bool withTimes) {
    std::map<std::string, std::string> snapshot;
    g_snapshot = &snapshot;
    g_rootLength = root.size();
    g_withTimes = withTimes;
    nftw(root.c_str(), AddToSnapshot, 64, FTW_PHYS);
    return snapshot;
}

uint16_t Crc16(const std::string& data) {
    uint16_t crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

namespace {

void Put16(std::string& s, uint32_t v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

}  // namespace

TRawLzh& TRawLzh::Level0(const std::string& name, const std::string& data, uint16_t dosDate,
                         uint16_t dosTime) {
    std::string h;
    h += "-lh0-";
    Put32(h, uint32_t(data.size()));
    Put32(h, uint32_t(data.size()));
    Put16(h, dosTime);
    Put16(h, dosDate);
    h += char(0x20);  // attribute
    h += char(0);     // level
    h += char(name.size());
    h += name;
    Put16(h, Crc16(data));
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    bytes_ += char(h.size());
    bytes_ += char(sum & 0xFF);
    bytes_ += h;
    bytes_ += data;
    return *this;
}

TRawLzh& TRawLzh::Level2(const std::string& name, const std::string& data, uint32_t unixTime,
                         uint16_t unixMode, const std::string& method) {
    // Extended headers: each is type, data, then the size of the next one.
    std::vector<std::string> extensions;
    extensions.push_back(std::string("\x00\x00\x00", 3));  // header CRC, filled in below
    extensions.push_back(std::string(1, '\x01') + name);   // file name
    if (unixMode) {
        std::string mode(1, '\x50');
        Put16(mode, unixMode);
        extensions.push_back(mode);
    }
    std::string h;
    Put16(h, 0);  // total size, filled in below
    h += method;
    Put32(h, uint32_t(data.size()));
    Put32(h, uint32_t(data.size()));
    Put32(h, unixTime);
    h += char(0x20);
    h += char(2);
    Put16(h, Crc16(data));
    h += 'U';
    for (const auto& e : extensions) {
        Put16(h, uint32_t(e.size() + 2));
        h += e;
    }
    Put16(h, 0);
    if ((h.size() & 0xFF) == 0) h += char(0);  // a level-2 header never has a size with low byte 0
    h[0] = char(h.size() & 0xFF);
    h[1] = char(h.size() >> 8);
    // The CRC of the whole header, computed with its own field zero: right after the base header
    // (26 bytes) and the type byte of the first extended header.
    const uint16_t crc = Crc16(h);
    h[27] = char(crc & 0xFF);
    h[28] = char(crc >> 8);
    bytes_ += h;
    bytes_ += data;
    return *this;
}

namespace {

// Sets the original size and data CRC of the level-2 header at start, and seals it again.
void RestateLevel2(std::string& bytes, size_t start, uint32_t originalSize, std::optional<uint16_t> dataCrc) {
    std::string h = bytes.substr(start, uint8_t(bytes[start]) | size_t(uint8_t(bytes[start + 1])) << 8);
    for (int i = 0; i < 4; ++i) h[11 + i] = char(originalSize >> (8 * i));
    if (dataCrc) {
        h[21] = char(*dataCrc & 0xFF);
        h[22] = char(*dataCrc >> 8);
    }
    h[27] = h[28] = 0;
    const uint16_t crc = Crc16(h);
    h[27] = char(crc & 0xFF);
    h[28] = char(crc >> 8);
    bytes.replace(start, h.size(), h);
}

}  // namespace

TRawLzh& TRawLzh::Level2Packed(const std::string& name, const std::string& method, const std::string& packed,
                               const std::string& original) {
    const size_t start = bytes_.size();
    Level2(name, packed, 1700000000, 0100644, method);
    RestateLevel2(bytes_, start, uint32_t(original.size()), Crc16(original));
    return *this;
}

TRawLzh& TRawLzh::Level2Declaring(const std::string& name, const std::string& data, uint32_t originalSize) {
    const size_t start = bytes_.size();
    Level2(name, data);
    RestateLevel2(bytes_, start, originalSize, std::nullopt);
    return *this;
}

TRawLzh& TRawLzh::Level3(const std::string& name, const std::string& data, int32_t headerSizeError) {
    std::string h;
    Put16(h, 4);  // the size fields of the extended headers are 4 bytes
    h += "-lh0-";
    Put32(h, uint32_t(data.size()));
    Put32(h, uint32_t(data.size()));
    Put32(h, 1700000000);
    h += char(0x20);
    h += char(3);
    Put16(h, Crc16(data));
    h += 'U';
    Put32(h, 0);  // total header size, filled in below
    for (const std::string& e : {std::string("\x00\x00\x00", 3), "\x01" + name}) {
        Put32(h, uint32_t(e.size() + 4));
        h += e;
    }
    Put32(h, 0);
    const uint32_t total = uint32_t(int64_t(h.size()) + headerSizeError);
    for (int i = 0; i < 4; ++i) h[24 + i] = char(total >> (8 * i));
    const uint16_t crc = Crc16(h);  // over the whole header, its own field zero: after 28 + 4 + type
    h[33] = char(crc & 0xFF);
    h[34] = char(crc >> 8);
    bytes_ += h;
    bytes_ += data;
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
    // Packed size field at offset 7 of a level-2 header.
    bytes_[start + 7] = char(0xF0);
    bytes_[start + 8] = char(0xFF);
    bytes_[start + 9] = char(0xFF);
    bytes_[start + 10] = char(0x7F);
    return *this;
}

}  // namespace lzhtest
