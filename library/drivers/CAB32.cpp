#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/CAB32.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>

namespace arckit {

TSharedDll<TArchiverDll> CabDll;

namespace {
// Stored before it loads, so that a missing DLL is tried again by the operations that load.
void LoadCabDll() {
    if (CabDll) return;
    CabDll.Emplace(ArchiverMessages::CabDescription, "CAB32.DLL", "Cab").Load();
}
}  // namespace

void TCab32::LoadDLL() { LoadCabDll(); }

void TCab32::FreeDLL() { CabDll.reset(); }

TCustomArchiverDll* TCab32::GetDll() { return CabDll.get(); }

void TCab32::BuildCabCommand(const std::string& verb, const std::string& archiveFileName, TArchiverOptions& o,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) {
    TCmdOpt cmd;
    // Only the exact value 1 sends "-o"; a c of 0, -1 or 2 adds nothing.
    if (o.c == 1) cmd.Append("-o");
    // A registered window shows the progress, so the DLL's own display stays off.
    if (o.n > 0 || HasOwnerWindow()) cmd.Append("-i");
    if (o.r > 0) cmd.Append("-r");
    cmd.AddPath("h", o.w);  // the work folder: "-h" in this DLL's dialect
    // Tests for exactly 0: x = -1 and x = 1 both leave "-j" out.
    if (o.x == 0) cmd.Append("-j");
    if (o.ji > 0) cmd.Append("-q");
    cmd.Append(o.UserOptions);
    AddArchiveAndDir(cmd, archiveFileName, dir);
    AddFileList(cmd, o, files, useResponseFile);
    cmdLine = verb + cmd.CmdText;
}

// The caller's response-file flag is left unnamed and unused; ruOnUnpack in ResFileUsage decides.
void TCab32::BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                 const TArgList& files, bool, std::string& cmdLine) {
    BuildCabCommand("-x", ExpandFileName(arc), o, dir, files,
                    o.ResFileUsage.Contains(TResFileUse::ruOnUnpack), cmdLine);
}

void TCab32::BuildPackCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                              const TArgList& files, bool, std::string& cmdLine) {
    BuildCabCommand("-a", arc, o, dir, files, o.ResFileUsage.Contains(TResFileUse::ruOnPack), cmdLine);
}

// A single null entry takes the place of the name list, and the fixed false leaves ResFileUsage
// without a say.
void TCab32::BuildSfxCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                             std::string& cmdLine) {
    BuildCabCommand("-f", arc, o, dir, {TVarRec::PPChar(nullptr)}, false, cmdLine);
}

// With an empty verb the command line is just CmdText: the switches, the archive and the one
// member, with an empty folder.
void TCab32::BuildExtractMemCommand(HWND, const std::string& arc, TArchiverOptions& o,
                                    const std::string& member, std::string& cmdLine) {
    BuildCabCommand("", arc, o, "", {member}, false, cmdLine);
}

bool IsCabArchive(const std::string& fileName) {
    try {
        // Loading sits inside the try so that an Exception raised by it also becomes the answer
        // false.
        LoadCabDll();
        const std::string name = ExpandFileName(fileName);
        HARC h = CabDll->OpenArchive(nullptr, name, M_ERROR_MESSAGE_OFF | M_REGARDLESS_INIT_FILE);
        CabDll->CloseArchive(h);
        return h != nullptr;
    } catch (const Exception&) {
        return false;
    }
}

namespace {
TArchiverType CheckCab(const std::string& fileName) {
    return IsCabArchive(fileName) ? TArchiverType::atCab : TArchiverType::atNone;
}
std::unique_ptr<TArchiver> CreateCab() { return CreateArchiver<TCab32>(); }
const bool registered = RegisterArchiverDriver({TArchiverType::atCab, CreateCab, ccsCab, CheckCab});
}  // namespace

}  // namespace arckit
