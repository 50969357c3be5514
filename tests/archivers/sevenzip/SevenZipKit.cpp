/*
 * Drives the archiver DLL and the command-line tools over the same archives, so that a test can
 * compare what each makes of them. Calls to the DLL share the one binding held by Dll(), while 7zz
 * and bsdtar run as shell commands judged by exit code or parsed output. WriteHostile7z leaves the
 * whole layout to libarchive; Raw7z frames header bytes given by the caller and computes only
 * sizes and CRCs.
 */
#include "SevenZipKit.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

using namespace arckit;

namespace sevenziptest {

TArchiverDll& Dll() {
    static TArchiverDll& dll = testsupport::BindOurDll("7z 形式書庫", "7-zip32.dll", "SevenZip");
    return dll;
}

TRun RunLine(const std::string& line) { return testsupport::RunDllLine(Dll(), line); }

std::string Dq(const std::string& s) { return "\"" + s + "\""; }

std::vector<std::string> ListNames(const std::string& archive, int* end) {
    return testsupport::ListDllNames(Dll(), archive, end);
}

bool Make7z(const std::string& archive, const std::string& folder, const std::string& switches,
            const std::string& names) {
    // The switches and names reach the shell unquoted, so one string can carry several; a name
    // with spaces needs its own quotes. The archive path is resolved after the cd, so a relative
    // one would land in folder.
    return RunTool("cd " + Quote(folder) + " && 7zz a -bd -y " + switches + " " + Quote(archive) + " " +
                   names + " >/dev/null 2>&1")
               .exitCode == 0;
}

std::string OutsideReadersRefusal(const std::string& archive) {
    if (RunTool("7zz t -bd " + Quote(archive) + " >/dev/null 2>&1").exitCode != 0) return "7zz t refused it";
    if (RunTool("bsdtar -tf " + Quote(archive) + " >/dev/null 2>&1").exitCode != 0)
        return "bsdtar refused it";
    return "";
}

std::vector<std::string> TheirNames(const std::string& archive) {
    std::vector<std::string> names;
    std::istringstream in(RunTool("7zz l -slt " + Quote(archive) + " 2>/dev/null").out);
    bool inMembers = false;
    for (std::string line; std::getline(in, line);) {
        // The archive's own Path line comes before the dashes. After them "Path = d/f.txt" yields
        // "d/f.txt"; when 7zz fails the list is simply empty.
        if (line == "----------") inMembers = true;
        if (inMembers && line.rfind("Path = ", 0) == 0) names.push_back(line.substr(7));
    }
    return names;
}

std::map<std::string, std::string> FilesBelow(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder)) return files;
    // is_regular_file follows links, hence the separate symlink test. Folders leave no entry, so
    // an empty one goes unnoticed in a comparison.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (!e.is_symlink() && e.is_regular_file())
            files[std::filesystem::relative(e.path(), folder).string()] = ReadFile(e.path().string());
    return files;
}

void MakeDir(const std::string& path) { std::filesystem::create_directories(path); }

void SetMtime(const std::string& path, int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat " + path);
}

void WriteHostile7z(const std::string& path, const std::vector<THostileMember>& members) {
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    archive_write_set_bytes_per_block(a, 0);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("7z writer");
    for (const auto& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_copy_pathname(e, m.name.c_str());
        archive_entry_set_mtime(e, 1600000000, 0);
        if (m.symlinkTarget.empty()) {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, la_int64_t(m.data.size()));
        } else {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_perm(e, 0777);
            archive_entry_copy_symlink(e, m.symlinkTarget.c_str());
        }
        archive_write_header(a, e);
        if (!m.data.empty()) archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::string Number(uint64_t value) {
    // 0x7F stays one byte; 0x80 becomes FF 80 and seven zero bytes, nine in all.
    if (value < 0x80) return std::string(1, char(value));
    std::string out(1, '\xFF');
    for (int i = 0; i < 8; ++i) out += char((value >> (8 * i)) & 0xFF);
    return out;
}

namespace {

// Little-endian: 0x1234 in 2 bytes appends 34 12.
void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

uint32_t Crc(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

}  // namespace

std::string Raw7z(const std::string& header, const std::string& packed) {
    // The header's offset counts from the end of the 32-byte start (8 + 4 + 20), so it equals the
    // packed size: with 10 packed bytes the header begins at byte 42.
    std::string next;
    Put(next, packed.size(), 8);
    Put(next, header.size(), 8);
    Put(next, Crc(header), 4);
    // The explicit length keeps the zero byte from ending the string early.
    std::string out("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    Put(out, Crc(next), 4);
    return out + next + packed + header;
}

}  // namespace sevenziptest
