#include "LHA32.h"

#include "ArchiverTypes.h"
#include "Exceptions.h"
#include "FileNames.h"

TArchiverDll* LhaDll = nullptr;

namespace {
void AddNums(TCmdOpt& cmd, std::initializer_list<std::pair<const char*, ShortInt>> list) {
    for (const auto& [name, value] : list) cmd.AddNum(name, value);
}

// The binding is stored before it loads: when the DLL is missing it stays, unloaded, and the
// operations that load on demand try again.
void LoadLhaDll() {
    if (LhaDll) return;
    LhaDll = new TArchiverDll("LHA 形式書庫", "UNLHA32.DLL", "Unlha");
    LhaDll->Load();
}
}  // namespace

void TLha32::LoadDLL() { LoadLhaDll(); }

void TLha32::FreeDLL() {
    delete LhaDll;
    LhaDll = nullptr;
}

TCustomArchiverDll* TLha32::GetDll() { return LhaDll; }

void TLha32::BuildLhaCommand(const std::string& verb, const std::string& archiveFileName, TArchiverOptions& o,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) {
    TCmdOpt cmd;
    cmd.Append("-+");
    if (verb == "x" && o.jse == -1) throw EAssertionFailed("jse オプションが設定されていません。");
    if (o.jso == -1) throw EAssertionFailed("jso オプションが設定されていません。");
    AddNums(cmd, {{"a", o.a}, {"c", o.c}, {"e", o.e}, {"f", o.f}, {"h", o.h}, {"i", o.i}, {"l", o.l}, {"m", o.m}});
    cmd.AddNum("n", HasOwnerWindow() ? 1 : o.n);
    AddNums(cmd, {{"o", o.o}, {"p", o.p}, {"r", o.r}, {"s", o.s}, {"t", o.t}, {"u", o.u}});
    cmd.AddPath("w", o.w);
    AddNums(cmd, {{"x", o.x}, {"y", o.y}, {"z", o.z}, {"jc", o.jc}, {"jd", o.jd}, {"je", o.je}, {"jf", o.jf},
                     {"jh", o.jh}, {"ji", o.ji}, {"jm", o.jm}, {"jn", o.jn}});
    cmd.AddStr("jo", o.jo);
    cmd.AddStr("job", o.job);
    AddNums(cmd, {{"jp", o.jp}, {"jr", o.jr}, {"jsb", o.jsb}, {"jsc", o.jsc}, {"jsd", o.jsd}, {"jse", o.jse},
                     {"jsf", o.jsf}, {"jsl", o.jsl}, {"jso", o.jso}, {"jss", o.jss}, {"jst", o.jst}, {"jsv", o.jsv},
                     {"jsz", o.jsz}, {"jw", o.jw}});
    cmd.AddFiles("jx", {&o.jx()});
    AddNums(cmd, {{"jyc", o.jyc}, {"jyd", o.jyd}, {"jyk", o.jyk}, {"jyn", o.jyn}, {"jyo", o.jyo}});
    cmd.AddStr("jz", o.jz);
    AddNums(cmd, {{"ga", o.ga}, {"gd", o.gd}, {"ge", o.ge}, {"gf", o.gf}, {"gj", o.gj}, {"gm", o.gm},
                     {"gn", o.gn}, {"go", o.go}, {"gp", o.gp}});
    cmd.AddStr("gr", o.gr);
    AddNums(cmd, {{"gs", o.gs}, {"gu", o.gu}, {"gw", o.gw}, {"gya", o.gya}, {"gyc", o.gyc}});
    cmd.AddStr("gyd", o.gyd);
    cmd.AddStr("gye", o.gye);
    AddNums(cmd, {{"gyo", o.gyo}, {"gyq", o.gyq}, {"gys", o.gys}});
    cmd.AddStr("gyt", o.gyt);
    cmd.AddStr("gyw", o.gyw);
    cmd.AddNum("gyx", o.gyx);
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

void TLha32::BuildExtractMemCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& member,
                                    std::string& cmdLine) {
    BuildLhaCommand("", arc, o, "", {member}, false, cmdLine);
}

bool IsLhaArchive(const std::string& fileName) {
    try {
        LoadLhaDll();
        const std::string name = ExpandFileName(fileName);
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
