#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/ARJ32.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>

namespace arckit {

TSharedDll<TArchiverDll> ArjDll;

namespace {
// Stored before it loads, so that a missing DLL is tried again by the operations that load.
void LoadArjDll() {
    if (ArjDll) return;
    ArjDll.Emplace(ArchiverMessages::ArjDescription, "UNARJ32J.DLL", "Unarj").Load();
}
}  // namespace

void TArj32::LoadDLL() { LoadArjDll(); }

void TArj32::FreeDLL() { ArjDll.reset(); }

TCustomArchiverDll* TArj32::GetDll() { return ArjDll.get(); }

// The verb "x" also brings in the LHA builder's checks: a jse or jso still at -1 raises
// EAssertionFailed before cmdLine is written.
void TArj32::BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                 const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    BuildLhaCommand("x", arc, o, dir, files, useResponseFile, cmdLine);
}

bool IsArjArchive(const std::string& fileName) {
    try {
        LoadArjDll();
        const std::string name = ExpandFileName(fileName);
        HARC h = ArjDll->OpenArchive(nullptr, name, M_ERROR_MESSAGE_OFF | M_REGARDLESS_INIT_FILE);
        ArjDll->CloseArchive(h);
        return h != nullptr;
    } catch (const Exception&) {
        return false;
    }
}

namespace {
TArchiverType CheckArj(const std::string& fileName) {
    return IsArjArchive(fileName) ? TArchiverType::atArj : TArchiverType::atNone;
}
std::unique_ptr<TArchiver> CreateArj() { return CreateArchiver<TArj32>(); }
const bool registered = RegisterArchiverDriver({TArchiverType::atArj, CreateArj, ccsArj, CheckArj});
}  // namespace

}  // namespace arckit
