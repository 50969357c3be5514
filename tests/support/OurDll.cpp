/*
 * Binds an archiver DLL from the build's folder, then drives it by command line or through an
 * archive handle.
 */
#include "OurDll.h"

#include <arckit/platform/DynamicLibrary.h>

using namespace arckit;

namespace testsupport {

TArchiverDll& BindOurDll(const char* description, const char* fileName, const char* prefix) {
    SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
    auto* binding = new TArchiverDll(description, fileName, prefix);
    binding->Load();
    return *binding;
}

TRun RunDllLine(TArchiverDll& dll, const std::string& line) {
    std::string output(64 * 1024, '\0');
    TRun run;
    run.code = dll.Command(nullptr, "", line.c_str(), output.data(), DWORD(output.size()));
    // Assigning from c_str() stops at the first NUL, so the buffer's zero padding stays out of the
    // text.
    run.text = output.c_str();
    return run;
}

std::vector<std::string> ListDllNames(TArchiverDll& dll, const std::string& archive, int* end) {
    std::vector<std::string> names;
    HARC h = dll.OpenArchive(nullptr, archive, 0);
    if (!h) {
        // The loop below ends only on a nonzero result, so 0 can only mean the archive did not
        // open.
        if (end) *end = 0;
        return names;
    }
    TArcMemberInfo info{};
    int r = dll.FindFirst(h, "*", info);
    for (; r == 0; r = dll.FindNext(h, info)) names.push_back(info.Info.szFileName);
    if (end) *end = r;
    dll.CloseArchive(h);
    return names;
}

}  // namespace testsupport
