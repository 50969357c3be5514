/*
 * Turns a row of the writer table into a command that a test can run and judge. Fill puts paths
 * and names into a row's line, RunLine sends it through the instance that Dll keeps for that DLL
 * and prefix, and ListThroughHandle and Tree read back what an archive or a folder then holds.
 * Because Dll shares its instances across the process, a window or procedure registered on one
 * stays in force for later commands until it is removed.
 */
#include "FaultKit.h"

#include <arckit/platform/DynamicLibrary.h>

#include <filesystem>
#include <memory>
#include <random>

#include "ScratchFiles.h"

using namespace arckit;

namespace faultkit {

const std::vector<TWriter>& Writers() {
    // Values follow the field order of TWriter, and a row that omits the last one gets a null
    // entriesPrefix. %N stands unquoted so that a caller can pass several names, each with its own
    // quotes.
    static const std::vector<TWriter> writers{
        {"Lzh", "UNLHA32.DLL", "Unlha", ".lzh", "a \"%A\" \"%B/\" %N", "d \"%A\" %N", "UNLHA32.DLL", "Unlha",
         "x \"%A\" \"%O/\""},
        {"Zip", "ZIP32J.DLL", "Zip", ".zip", "-D \"%A\" \"%B/\" %N", "-d \"%A\" %N", "UNZIP32.DLL", "UnZip",
         "-x \"%A\" \"%O/\"", "UnZip"},
        {"Tar", "TAR32.DLL", "Tar", ".tar", "c -f \"%A\" -o \"%B/\" %N", nullptr, "TAR32.DLL", "Tar",
         "x -f \"%A\" -o \"%O/\""},
        {"SevenZip", "7-zip32.dll", "SevenZip", ".7z", "a \"-o%B/\" \"%A\" %N", "d \"%A\" %N", "7-zip32.dll",
         "SevenZip", "x -aoa \"-o%O/\" \"%A\""},
        {"Cab", "CAB32.DLL", "Cab", ".cab", "-a \"%A\" \"%B/\" %N", nullptr, "CAB32.DLL", "Cab",
         "-x \"%A\" \"%O/\""},
        {"Arj", "UNARJ32J.DLL", "Unarj", ".arj", "a \"%A\" \"%B/\" %N", "d \"%A\" %N", "UNARJ32J.DLL",
         "Unarj", "x \"%A\" \"%O/\""},
    };
    return writers;
}

TArchiverDll& Dll(const std::string& name, const std::string& prefix) {
    static std::map<std::string, std::unique_ptr<TArchiverDll>> loaded;
    // The prefix is part of the key, so "ZIP32J.DLL/Zip" and "ZIP32J.DLL/UnZip" are two instances.
    // The first request creates an empty slot, which is filled below.
    auto& dll = loaded[name + "/" + prefix];
    if (!dll) {
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        dll = std::make_unique<TArchiverDll>(name, name, prefix);
        dll->Load();
    }
    return *dll;
}

std::string Fill(std::string line, const std::map<char, std::string>& values) {
    for (size_t at = line.find('%'); at != std::string::npos; at = line.find('%', at)) {
        const std::string& value = values.at(line[at + 1]);
        line.replace(at, 2, value);
        // Steps over the inserted text, so a percent sign inside a path is not expanded. In d "%A"
        // %N the mark is at 3; an 8-character path moves the search on to 11, the closing quote. A
        // letter without a value makes at() throw.
        at += value.size();
    }
    return line;
}

TResult RunLine(const std::string& dll, const std::string& prefix, const std::string& line) {
    std::string output(64 * 1024, '\0');
    TResult r;
    r.code = Dll(dll, prefix).Command(nullptr, "", line.c_str(), output.data(), DWORD(output.size()));
    // Going through c_str() cuts the text at the first NUL and drops the unused rest of the
    // buffer.
    r.text = output.c_str();
    return r;
}

TListing ListThroughHandle(const std::string& dll, const std::string& prefix, const std::string& archive) {
    TArchiverDll& entries = Dll(dll, prefix);
    TListing listing;
    const HARC handle = entries.OpenArchive(nullptr, archive, 0);
    if (!handle) return listing;
    listing.opened = true;
    TArcMemberInfo info{};
    for (int r = entries.FindFirst(handle, "*", info);; r = entries.FindNext(handle, info)) {
        // Any nonzero result ends the walk before a name is taken, so info is read only after a
        // successful find.
        if (r != 0) {
            listing.end = r;
            break;
        }
        listing.names.emplace_back(info.Info.szFileName);
    }
    entries.CloseArchive(handle);
    return listing;
}

std::string Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    // Keeps the low byte of each number; the standard fixes this generator's sequence, so equal
    // seeds give equal bytes everywhere.
    for (char& c : s) c = char(random());
    return s;
}

std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    // Throws if the folder does not exist, so callers create it first. Folders themselves are left
    // out, and an empty one does not show.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] =
                testsupport::ReadFile(entry.path());
    }
    return files;
}

}  // namespace faultkit
