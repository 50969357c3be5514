// arcbench list|extract|create <archive> [folder] [names...]
//   list     opens the archive and walks every member record (FindFirst/FindNext, Ex entries)
//   extract  runs "x" into the folder
//   create   runs "a" with the names relative to the folder
// The DLL is UNLHA32.DLL from the build tree unless ARCBENCH_DLL/ARCBENCH_PREFIX say otherwise.
#include <arckit/core/ArchiverDll.h>
#include <arckit/platform/DynamicLibrary.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s list|extract|create <archive> [folder] [names...]\n", argv[0]);
        return 2;
    }
    const std::string verb = argv[1], archive = argv[2];
    const char* dllName = std::getenv("ARCBENCH_DLL");
    const char* prefix = std::getenv("ARCBENCH_PREFIX");
    SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
    TArchiverDll dll("archive", dllName ? dllName : "UNLHA32.DLL", prefix ? prefix : "Unlha");
    dll.Load();
    if (verb == "list") {
        HARC h = dll.OpenArchive(nullptr, archive, 0);
        if (!h) return 1;
        TArcMemberInfo info{};
        unsigned long long count = 0, bytes = 0;
        for (int r = dll.FindFirst(h, "*", info); r == 0; r = dll.FindNext(h, info)) {
            ++count;
            bytes += info.llOriginalSize;
        }
        dll.CloseArchive(h);
        std::printf("%llu members, %llu bytes\n", count, bytes);
        return 0;
    }
    if (argc < 4) return 2;
    std::string line = (verb == "extract"  ? "x"
                        : verb == "create" ? "a"
                                           : "?") +
                       std::string(" -+ -jse1 -jso1  \"") + archive + "\" \"" + argv[3] + "/\"";
    for (int i = 4; i < argc; ++i) line += std::string(" \"") + argv[i] + "\"";
    std::vector<char> output(4096);
    const int result = dll.Command(nullptr, archive, line.c_str(), output.data(), DWORD(output.size()));
    if (result != 0) std::fprintf(stderr, "result 0x%X\n%s", result, output.data());
    return result == 0 ? 0 : 1;
}
