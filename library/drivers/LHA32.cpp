#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverOptionsTable.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/LHA32.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>

namespace arckit {

TSharedDll<TArchiverDll> LhaDll;

namespace {
// The binding is stored before it loads: when the DLL is missing it stays, unloaded, and the
// operations that load on demand try again.
void LoadLhaDll() {
    if (LhaDll) return;
    LhaDll.Emplace(ArchiverMessages::LhaDescription, "UNLHA32.DLL", "Unlha").Load();
}
}  // namespace

void TLha32::LoadDLL() { LoadLhaDll(); }

void TLha32::FreeDLL() { LhaDll.reset(); }

TCustomArchiverDll* TLha32::GetDll() { return LhaDll.get(); }

namespace {
// Each option as the switch of its name, the way its row of the option table says.
void AddLhaSwitch(TCmdOpt& cmd, const TOptionProperty& p, const TArchiverOptions& o, bool ownerWindow) {
    using L = TOptionProperty::LhaSwitch;
    // A row must carry the member pointer its kind reads: smallInt for Num and NumOneWithOwner,
    // string for Str and Path. There is no default, so a kind added without a case here would send
    // nothing.
    switch (p.lha) {
        case L::None:
            break;
        case L::Num:
            cmd.AddNum(p.name, o.*p.smallInt);
            break;
        case L::NumOneWithOwner:
            // With an owner window the switch gets 1 whatever the field holds, so a stored 0 goes
            // out as 1; without a window the field's own value is used.
            cmd.AddNum(p.name, ownerWindow ? 1 : o.*p.smallInt);
            break;
        case L::Str:
            cmd.AddStr(p.name, o.*p.string);
            break;
        case L::Path:
            cmd.AddPath(p.name, o.*p.string);
            break;
        case L::Patterns:
            // Reads o.jx() directly and not through the row, so a second Patterns row would repeat
            // this list under its own name.
            cmd.AddFiles(p.name, {&o.jx()});
            break;  // jx, the only pattern list
    }
}
}  // namespace

void TLha32::BuildLhaCommand(const std::string& verb, const std::string& archiveFileName, TArchiverOptions& o,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) {
    TCmdOpt cmd;
    cmd.Append("-+");
    // A value of -1 counts as not set. jse is demanded only for "x", so packing or extracting to
    // memory passes without it, while jso is demanded for every verb. Both throws come before
    // cmdLine is assigned, so the caller's text stays as it was.
    if (verb == "x" && o.jse == -1) throw EAssertionFailed(ArchiverMessages::LhaJseNotSet);
    if (o.jso == -1) throw EAssertionFailed(ArchiverMessages::LhaJsoNotSet);
    const bool ownerWindow = HasOwnerWindow();
    for (const auto& p : OptionProperties()) AddLhaSwitch(cmd, p, o, ownerWindow);
    cmd.Append(o.UserOptions);
    AddArchiveAndDir(cmd, archiveFileName, dir);
    AddFileList(cmd, o, files, useResponseFile);
    cmdLine = verb + cmd.CmdText;
}

void TLha32::BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                 const TArgList& files, bool, std::string& cmdLine) {
    BuildLhaCommand("x", arc, o, dir, files, o.ResFileUsage.Contains(TResFileUse::ruOnUnpack), cmdLine);
}

void TLha32::BuildPackCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                              const TArgList& files, bool, std::string& cmdLine) {
    BuildLhaCommand("u", arc, o, dir, files, o.ResFileUsage.Contains(TResFileUse::ruOnPack), cmdLine);
}

void TLha32::BuildDeleteCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string&,
                                const TArgList& files, bool, std::string& cmdLine) {
    BuildLhaCommand("d", arc, o, "", files, o.ResFileUsage.Contains(TResFileUse::ruOnRemoveItem), cmdLine);
}

void TLha32::BuildUpdateCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                const TArgList& files, bool, std::string& cmdLine) {
    BuildLhaCommand("f", arc, o, dir, files, o.ResFileUsage.Contains(TResFileUse::ruOnUpdate), cmdLine);
}

void TLha32::BuildSfxCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                             std::string& cmdLine) {
    BuildLhaCommand("s", arc, o, dir, {TVarRec::PPChar(nullptr)}, false, cmdLine);
}

void TLha32::BuildExtractMemCommand(HWND, const std::string& arc, TArchiverOptions& o,
                                    const std::string& member, std::string& cmdLine) {
    BuildLhaCommand("", arc, o, "", {member}, false, cmdLine);
}

bool IsLhaArchive(const std::string& fileName) {
    try {
        LoadLhaDll();
        const std::string name = ExpandFileName(fileName);
        // CheckArchive filters first: 0 ends the test without an open, and any other answer still
        // has to be confirmed by a handle.
        if (LhaDll->CheckArchive(name.c_str(), CHECKARCHIVE_ALL) == 0) return false;
        HARC h = LhaDll->OpenArchive(nullptr, name, M_ERROR_MESSAGE_OFF | M_REGARDLESS_INIT_FILE);
        LhaDll->CloseArchive(h);
        return h != nullptr;
    } catch (const Exception&) {
        return false;
    }
}

namespace {
TArchiverType CheckLha(const std::string& fileName) {
    return IsLhaArchive(fileName) ? TArchiverType::atLha : TArchiverType::atNone;
}
std::unique_ptr<TArchiver> CreateLha() { return CreateArchiver<TLha32>(); }
const bool registered = RegisterArchiverDriver({TArchiverType::atLha, CreateLha, ccsLha, CheckLha});
}  // namespace

}  // namespace arckit
