/*
 * Prints the program's version and, on request, a line for each archiver DLL that is found. The
 * DLLs come from a fixed table, in its order: each is located, loaded, asked for its version
 * through its own entry and freed before the next one is tried.
 */
#include "DllVersions.h"

#include <arckit/platform/DynamicLibrary.h>

#include <cstdio>
#include <ostream>

namespace arckit::arctool {

#ifndef ARCKIT_VERSION
#define ARCKIT_VERSION "unknown"
#endif

namespace {

struct KnownDll {
    const char* fileName;
    const char* versionEntry;
};

// Every DLL a driver of the library may load, with its version entry.
const KnownDll kKnownDlls[] = {
    {"UNLHA32.DLL", "UnlhaGetVersion"},  {"UNZIP32.DLL", "UnZipGetVersion"},
    {"ZIP32J.DLL", "ZipGetVersion"},     {"LMZIP32.DLL", "UnzipGetVersion"},
    {"TAR32.DLL", "TarGetVersion"},      {"7-zip32.dll", "SevenZipGetVersion"},
    {"CAB32.DLL", "CabGetVersion"},      {"UNRAR32.DLL", "UnrarGetVersion"},
    {"UNARJ32J.DLL", "UnarjGetVersion"}, {"BGA32.DLL", "BgaGetVersion"},
    {"YYZ32.DLL", "Yz1GetVersion"},      {"YZ1.DLL", "Yz1GetVersion"},
};

using GetVersionProc = WORD (*)();

// The number counts hundredths: 305 gives "3.05", and the two-digit padding keeps that from
// reading as 3.5.
std::string VersionText(WORD version) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%02u", unsigned(version / 100), unsigned(version % 100));
    return text;
}

}  // namespace

void PrintVersions(std::ostream& out, bool withDlls) {
    out << "arctool " << ARCKIT_VERSION << "\n";
    if (!withDlls) return;  // loading every DLL costs more than the rest of the start-up
    for (const KnownDll& dll : kKnownDlls) {
        const std::string path = FindLibraryFile(dll.fileName);
        // A DLL that is not found prints nothing, while one that is found but fails to load still
        // gets its line.
        if (path.empty()) continue;
        const HMODULE module = LoadLibrary(path);
        if (!module) {
            out << dll.fileName << " (does not load) " << path << "\n";
            continue;
        }
        // A DLL that loads may lack the entry; the null pointer then selects "(no version)"
        // instead of a call.
        const auto getVersion = reinterpret_cast<GetVersionProc>(GetProcAddress(module, dll.versionEntry));
        out << dll.fileName << " " << (getVersion ? VersionText(getVersion()) : "(no version)") << " " << path
            << "\n";
        FreeLibrary(module);
    }
}

}  // namespace arckit::arctool
