#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/BGA32.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>

namespace arckit {

TSharedDll<TArchiverDll> BgaDll;

namespace {
// Stored before it loads, so that a missing DLL is tried again by the operations that load.
void LoadBgaDll() {
    if (BgaDll) return;
    BgaDll.Emplace(ArchiverMessages::BgaDescription, "BGA32.DLL", "Bga").Load();
}
}  // namespace

void TBGA32::LoadDLL() { LoadBgaDll(); }

void TBGA32::FreeDLL() { BgaDll.reset(); }

TCustomArchiverDll* TBGA32::GetDll() { return BgaDll.get(); }

void TBGA32::BuildBgaCommand(const std::string& verb, const std::string& archiveFileName, TArchiverOptions& o,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) {
    TCmdOpt cmd;
    cmd.AddBool("a", o.a > 0);
    // c = 0 and c = -1 both give "-n"; "-o" needs a c of 1 or more.
    cmd.Append(o.c > 0 ? "-o" : "-n");  // overwrite or not: the DLL is always told which
    cmd.AddBool("i", o.n > 0 || HasOwnerWindow());
    cmd.AddBool("r", o.r > 0);
    cmd.AddBool("j", o.x <= 0);  // only a positive x keeps the stored folders
    cmd.AddNum("l", o.jm);
    // The user's own options go in after the derived switches and before the archive, folder and
    // names.
    cmd.Append(o.UserOptions);
    AddArchiveAndDir(cmd, archiveFileName, dir);
    AddFileList(cmd, o, files, useResponseFile);
    cmdLine = verb + cmd.CmdText;
}

void TBGA32::BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                 const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    BuildBgaCommand("x", arc, o, dir, files, useResponseFile, cmdLine);
}

void TBGA32::BuildPackCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                              const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    BuildBgaCommand("a", arc, o, dir, files, useResponseFile, cmdLine);
}

// The caller's flag is dropped here and ruOnRemoveItem decides, while extraction and packing pass
// the caller's flag on unchanged.
void TBGA32::BuildDeleteCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string&,
                                const TArgList& files, bool, std::string& cmdLine) {
    BuildBgaCommand("d", arc, o, "", files, o.ResFileUsage.Contains(TResFileUse::ruOnRemoveItem), cmdLine);
}

void TBGA32::BuildSfxCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                             std::string& cmdLine) {
    BuildBgaCommand("s", arc, o, dir, {TVarRec::PPChar(nullptr)},
                    o.ResFileUsage.Contains(TResFileUse::ruOnRemoveItem), cmdLine);
}

bool IsBgaArchive(const std::string& fileName) {
    try {
        LoadBgaDll();
        const std::string name = ExpandFileName(fileName);
        // A missing file is answered here, before the DLL is asked to open it; the load has
        // already been tried by then.
        if (!FileExists(name)) return false;
        HARC h = BgaDll->OpenArchive(nullptr, name, M_ERROR_MESSAGE_OFF | M_REGARDLESS_INIT_FILE);
        // Closing can come before the test because the result needs only the handle's value, which
        // h still holds.
        BgaDll->CloseArchive(h);
        return h != nullptr;
    } catch (const Exception&) {
        return false;
    }
}

namespace {
TArchiverType CheckBga(const std::string& fileName) {
    return IsBgaArchive(fileName) ? TArchiverType::atBga : TArchiverType::atNone;
}
std::unique_ptr<TArchiver> CreateBga() { return CreateArchiver<TBGA32>(); }
const bool registered = RegisterArchiverDriver({TArchiverType::atBga, CreateBga, ccsBga, CheckBga});
}  // namespace

}  // namespace arckit
