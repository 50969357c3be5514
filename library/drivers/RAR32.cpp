#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/PasswordOnLine.h>
#include <arckit/drivers/RAR32.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>

namespace arckit {

TSharedDll<TArchiverDll> RarDll;

namespace {
// Stored before it loads: when the DLL is missing the binding stays, unloaded, and the operations
// that load on demand try again.
void LoadRarDll() {
    if (RarDll) return;
    RarDll.Emplace(ArchiverMessages::RarDescription, "UNRAR32.DLL", "Unrar").Load();
}

// No message boxes, whatever the settings file says.
constexpr DWORD kRarCheckOpenMode = M_ERROR_MESSAGE_OFF | M_REGARDLESS_INIT_FILE;
}  // namespace

void TRar32::LoadDLL() { LoadRarDll(); }

void TRar32::FreeDLL() { RarDll.reset(); }

TCustomArchiverDll* TRar32::GetDll() { return RarDll.get(); }

void TRar32::BuildRarCommand(const std::string& verb, const std::string& arc, TArchiverOptions& o,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) {
    TCmdOpt cmd;
    if (o.c <= 0) cmd.Append("-u");  // only a positive c overwrites regardless of times
    if (o.m > 0) cmd.Append("-y");
    if (o.p > 0) cmd.Append("-s");
    const size_t passwordAt = cmd.CmdText.size();
    cmd.Append(o.UserOptions);
    AddArchiveAndDir(cmd, arc, dir);
    AddFileList(cmd, o, files, useResponseFile);
    const std::string_view text = cmd.CmdText;
    ComposePasswordLine(verb + std::string(text.substr(0, passwordAt)), text.substr(passwordAt),
                        kPasswordInQuotedSwitch, o.Password, cmdLine);
}

void TRar32::BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                 const TArgList& files, bool, std::string& cmdLine) {
    BuildRarCommand(o.x == 0 ? "-e" : "-x", arc, o, dir, files,
                    o.ResFileUsage.Contains(TResFileUse::ruOnUnpack), cmdLine);
}

void TRar32::BuildExtractMemCommand(HWND, const std::string& arc, TArchiverOptions& o,
                                    const std::string& member, std::string& cmdLine) {
    BuildRarCommand("", arc, o, "", {member}, false, cmdLine);
}

bool IsRarArchive(const std::string& fileName) {
    try {
        LoadRarDll();
        const HARC handle = RarDll->OpenArchive(nullptr, ExpandFileName(fileName), kRarCheckOpenMode);
        RarDll->CloseArchive(handle);  // also a 0 handle, as the DLL expects
        return handle != nullptr;
    } catch (const Exception&) {
        return false;
    }
}

namespace {
TArchiverType CheckRar(const std::string& fileName) {
    return IsRarArchive(fileName) ? TArchiverType::atRar : TArchiverType::atNone;
}
std::unique_ptr<TArchiver> CreateRar() { return CreateArchiver<TRar32>(); }
const bool registered = RegisterArchiverDriver({TArchiverType::atRar, CreateRar, ccsRar, CheckRar});
}  // namespace

}  // namespace arckit
