#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/core/D2Utils.h>
#include <arckit/drivers/PasswordOnLine.h>
#include <arckit/drivers/SelfExtractorFile.h>
#include <arckit/drivers/ZIP32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace arckit {

TSharedDll<TZipDll> ZipDll;

// ---- TZipDll ----

TZipDll::~TZipDll() { TZipDll::Unload(); }

void TZipDll::Load() {
    const HMODULE before[] = {UnzipModule, Zip32jModule, LmzipModule};
    // A DLL that is missing leaves its handle 0; what it would have done fails later, by name.
    if (!UnzipModule) UnzipModule = LoadLibrary("UNZIP32.DLL");
    if (!Zip32jModule) Zip32jModule = LoadLibrary("ZIP32J.DLL");
    if (!LmzipModule) LmzipModule = LoadLibrary("LMZIP32.DLL");
    // A module that turned up may come first for entries kept from another.
    if (before[0] != UnzipModule || before[1] != Zip32jModule || before[2] != LmzipModule)
        ForgetKeptEntries();
}

bool TZipDll::IsKept(const void* entry) const {
    return std::find(keptEntries_.begin(), keptEntries_.end(), entry) != keptEntries_.end();
}

void TZipDll::Keep(const void* entry) {
    if (!IsKept(entry)) keptEntries_.push_back(entry);
}

void TZipDll::ForgetKeptEntries() { keptEntries_.clear(); }

void TZipDll::Unload() {
    for (HMODULE* module : {&UnzipModule, &LmzipModule, &Zip32jModule}) {
        if (*module) FreeLibrary(*module);
        *module = nullptr;
    }
    ZipEntry = nullptr;
    UnZipEntry = nullptr;
    ForgetKeptEntries();
    TCustomArchiverDll::Unload();
}

bool TZipDll::FindZipEntry(void*& entry, std::initializer_list<HMODULE> modules, const std::string& entryName,
                           bool mustExist) {
    for (HMODULE module : modules) {
        if (!module) continue;
        std::string name = entryName;
        if (module == LmzipModule && name.size() > 2 && name[2] == 'Z') name[2] = 'z';
        void* found = nullptr;
        if (ResolveEntry(found, module, name, false)) {
            entry = found;
            return true;
        }
    }
    entry = nullptr;
    if (!mustExist) return false;
    // With none of the DLLs that could have the entry loaded, it is a DLL that is missing.
    if (std::all_of(modules.begin(), modules.end(), [](HMODULE m) { return m == nullptr; }))
        throw ENoArchiverDLL(entryName == "Zip" ? ArchiverMessages::ZipPackNeedsDll
                                                : ArchiverMessages::ZipExtractNeedsDll);
    throw EEntryNotFound(Format(ArchiverMessages::ZipEntryNotFound, {entryName}));
}

namespace {
// With a size of zero the DLL gets a null buffer, whatever pointer the caller passed.
int CallCommandEntry(TArcCommandProc entry, HWND window, const char* commandLine, char* output,
                     DWORD outputSize) {
    return entry(window, commandLine, outputSize == 0 ? nullptr : output, outputSize);
}
}  // namespace

// UNZIP32 comes before LMZIP32, and ZIP32J is not asked at all. The archive name goes unused
// because the command line already holds it.
int TZipDll::Command(HWND window, const std::string&, const char* commandLine, char* output,
                     DWORD outputSize) {
    Load();
    FindZipEntry(UnZipEntry, {UnzipModule, LmzipModule}, "UnZip", true);
    return CallCommandEntry(UnZipEntry, window, commandLine, output, outputSize);
}

// The module order matches the choice in BuildPackCommand, which writes ZIP32J's switches when
// that module is loaded and LMZIP32's otherwise. Change the two together.
int TZipDll::PackCommand(HWND window, const std::string&, const char* commandLine, char* output,
                         DWORD outputSize) {
    Load();
    FindZipEntry(ZipEntry, {Zip32jModule, LmzipModule}, "Zip", true);
    return CallCommandEntry(ZipEntry, window, commandLine, output, outputSize);
}

// An archive handle means something only to the DLL that issued it. Closing, finding and the
// Get...Ex queries therefore list the modules in this same order; reordering one list alone could
// hand the handle to a different DLL.
HARC TZipDll::OpenArchive(HWND window, const std::string& fileName, DWORD mode) {
    Load();
    FindZipEntry(OpenArchiveProc, {LmzipModule, Zip32jModule, UnzipModule}, "UnZipOpenArchive", true);
    return TCustomArchiverDll::OpenArchive(window, fileName, mode);
}

int TZipDll::CloseArchive(HARC archive) {
    Load();
    FindZipEntry(CloseArchiveProc, {LmzipModule, Zip32jModule, UnzipModule}, "UnZipCloseArchive", true);
    return TCustomArchiverDll::CloseArchive(archive);
}

int TZipDll::FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info) {
    Load();
    FindZipEntry(FindFirstProc, {LmzipModule, Zip32jModule, UnzipModule}, "UnZipFindFirst", true);
    return TCustomArchiverDll::FindFirst(archive, wildcard, info);
}

// Does not load: a listing reaches this point through OpenArchive and FindFirst, which both do.
int TZipDll::FindNext(HARC archive, TArcMemberInfo& info) {
    FindZipEntry(FindNextProc, {LmzipModule, Zip32jModule, UnzipModule}, "UnZipFindNext", true);
    return TCustomArchiverDll::FindNext(archive, info);
}

// The entry is optional here and in the four queries below. When no module has it the pointer
// becomes null, and the base class settles the answer.
BOOL TZipDll::GetWriteTimeEx(HARC archive, FILETIME& time) {
    FindZipEntry(GetWriteTimeExProc, {LmzipModule, Zip32jModule, UnzipModule}, "UnZipGetWriteTimeEx", false);
    return TCustomArchiverDll::GetWriteTimeEx(archive, time);
}

BOOL TZipDll::GetCreateTimeEx(HARC archive, FILETIME& time) {
    FindZipEntry(GetCreateTimeExProc, {LmzipModule, Zip32jModule, UnzipModule}, "UnZipGetCreateTimeEx",
                 false);
    return TCustomArchiverDll::GetCreateTimeEx(archive, time);
}

BOOL TZipDll::GetAccessTimeEx(HARC archive, FILETIME& time) {
    FindZipEntry(GetAccessTimeExProc, {LmzipModule, Zip32jModule, UnzipModule}, "UnZipGetAccessTimeEx",
                 false);
    return TCustomArchiverDll::GetAccessTimeEx(archive, time);
}

BOOL TZipDll::GetOriginalSizeEx(HARC archive, uint64_t& size) {
    FindZipEntry(GetOriginalSizeExProc, {LmzipModule, Zip32jModule, UnzipModule}, "UnZipGetOriginalSizeEx",
                 false);
    return TCustomArchiverDll::GetOriginalSizeEx(archive, size);
}

BOOL TZipDll::GetCompressedSizeEx(HARC archive, uint64_t& size) {
    FindZipEntry(GetCompressedSizeExProc, {LmzipModule, Zip32jModule, UnzipModule},
                 "UnZipGetCompressedSizeEx", false);
    return TCustomArchiverDll::GetCompressedSizeEx(archive, size);
}

int TZipDll::GetFileNameEx(HARC archive, char* buffer, int size) {
    FindZipEntry(GetFileNameExProc, {LmzipModule, Zip32jModule, UnzipModule}, "UnZipGetFileNameEx", false);
    return TCustomArchiverDll::GetFileNameEx(archive, buffer, size);
}

// No handle is involved, so the order may differ from the listing's: UNZIP32 is asked first.
BOOL TZipDll::CheckArchive(const char* fileName, int mode) {
    Load();
    FindZipEntry(CheckArchiveProc, {UnzipModule, LmzipModule, Zip32jModule}, "UnZipCheckArchive", true);
    return TCustomArchiverDll::CheckArchive(fileName, mode);
}

// Does not load, so it raises EEntryNotFound unless an earlier call has brought in a module with
// the entry.
int TZipDll::ExtractMem(HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize, time_t* time,
                        WORD* attributes, DWORD* writtenSize) {
    FindZipEntry(ExtractMemProc, {UnzipModule, LmzipModule, Zip32jModule}, "UnZipExtractMem", true);
    return TCustomArchiverDll::ExtractMem(window, commandLine, buffer, bufferSize, time, attributes,
                                          writtenSize);
}

// The owner window is UNZIP32's alone, and its entries stay resolved until Unload.
BOOL TZipDll::SetOwnerWindowEx(HWND window, TArchiverCallback callback) {
    ResolveEntry(SetOwnerWindowExProc, UnzipModule, "UnZipSetOwnerWindowEx", true);
    return TCustomArchiverDll::SetOwnerWindowEx(window, callback);
}

BOOL TZipDll::KillOwnerWindowEx(HWND window) {
    ResolveEntry(KillOwnerWindowExProc, UnzipModule, "UnZipKillOwnerWindowEx", true);
    return TCustomArchiverDll::KillOwnerWindowEx(window);
}

// ---- TZip32 ----

namespace {
// Shared by LoadDLL and the content checks, so detection works before a driver has loaded
// anything. An existing binding is left alone; modules it lacks are tried again by the operations
// that call Load.
void LoadZipDll() {
    if (ZipDll) return;
    ZipDll.Emplace().Load();
}
}  // namespace

void TZip32::LoadDLL() { LoadZipDll(); }

// Empties the one binding that all TZip32 objects and the content checks share, not something of
// this object's own.
void TZip32::FreeDLL() { ZipDll.reset(); }

TCustomArchiverDll* TZip32::GetDll() { return ZipDll.get(); }

// For example, "-a\b[1].txt" becomes "[-]a/b[[]1].txt". In brackets the dash no longer looks like
// the start of a switch, and "[[]" matches a plain "[" instead of opening a character set. "*" and
// "?" pass through, so wildcards keep working.
std::string ZipConvertFileName(const std::string& fileName) {
    std::string converted;
    size_t from = 0;
    if (!fileName.empty() && fileName[0] == '-') {
        converted = "[-]";
        from = 1;
    }
    for (size_t i = from; i < fileName.size(); ++i) {
        const char c = fileName[i];
        if (c == '\\')
            converted += '/';
        else if (c == '[')
            converted += "[[]";
        else
            converted += c;
    }
    return converted;
}

namespace {

// The line the DLL gets, with the password where the switches end: "-P" and the password quoted as
// the next token, as both zip dialects take it.
void ComposeLine(const std::string& verb, const TCmdOpt& cmd, size_t passwordAt, const std::string& password,
                 std::string& cmdLine) {
    const std::string_view text = cmd.CmdText;
    ComposePasswordLine(verb + std::string(text.substr(0, passwordAt)), text.substr(passwordAt),
                        kPasswordAsNextToken, password, cmdLine);
}

}  // namespace

void TZip32::BuildUnzipCommand(const std::string& verb, const std::string& arc, TArchiverOptions& o,
                               const std::string& dir, const TArgList& files, bool useResponseFile,
                               std::string& cmdLine) {
    TCmdOpt cmd;
    cmd.NameConverter = ZipConvertFileName;
    if (o.c == 1) cmd.Append("-o");
    if (o.n > 0 || HasOwnerWindow()) cmd.Append("--i");
    if (o.x == 0) cmd.Append("-j");
    const size_t passwordAt = cmd.CmdText.size();
    cmd.Append(o.UserOptions);
    AddArchiveAndDir(cmd, arc, dir);
    AddFileList(cmd, o, files, useResponseFile);
    ComposeLine(verb, cmd, passwordAt, o.Password, cmdLine);
}

void TZip32::BuildZipCommand(const std::string& verb, const std::string& arc, TArchiverOptions& o,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) {
    TCmdOpt cmd;
    cmd.NameConverter = ZipConvertFileName;
    const struct {
        bool on;
        const char* item;
    } switches[] = {
        {o.a > 0, "-S"}, {o.a < 2, "-D"}, {o.l > 0, "-v"},  {o.n > 0, "-q"},   {o.r > 0, "-r"},
        {o.n > 0, "-o"}, {o.u > 0, "-u"}, {o.x == 0, "-j"}, {o.jc > 0, "-FF"}, {o.ji > 0, "-k"},
    };
    for (const auto& s : switches)
        if (s.on) cmd.Append(s.item);
    cmd.AddNum("", o.jm);  // the compression level: "-9"
    if (o.gd > 0) cmd.Append("-J");
    if (!o.Password.empty() && !o.Encryption.empty()) cmd.Append("-em=" + o.Encryption);
    const size_t passwordAt = cmd.CmdText.size();
    cmd.Append(o.UserOptions);
    AddArchiveAndDir(cmd, arc, dir);
    AddFileList(cmd, o, files, useResponseFile);
    ComposeLine(verb, cmd, passwordAt, o.Password, cmdLine);
}

void TZip32::BuildLmzipPackCommand(const std::string& verb, const std::string& arc, TArchiverOptions& o,
                                   const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    TCmdOpt cmd;
    if (o.c == 1) cmd.Append("-o");
    if (o.x == 0) cmd.Append("-j");
    if (!o.Password.empty() && !o.Encryption.empty()) cmd.Append("-em=" + o.Encryption);
    const size_t passwordAt = cmd.CmdText.size();
    cmd.Append(o.UserOptions);
    AddArchiveAndDir(cmd, arc, "");
    AddFileList(cmd, o, files, useResponseFile);
    ComposeLine(verb, cmd, passwordAt, o.Password, cmdLine);
}

void TZip32::BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                 const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    // Names the missing DLLs before a command is built. The two modules are those Command
    // searches.
    if (!ZipDll->UnzipModule && !ZipDll->LmzipModule) throw EArchiver(ArchiverMessages::ZipExtractNeedsDll);
    BuildUnzipCommand("-x", arc, o, dir, files, useResponseFile, cmdLine);
}

void TZip32::BuildPackCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                              const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    if (ZipDll->Zip32jModule)
        BuildZipCommand("", arc, o, dir, files, useResponseFile, cmdLine);
    else if (ZipDll->LmzipModule)
        BuildLmzipPackCommand("-ru", arc, o, files, useResponseFile, cmdLine);
    else
        throw EArchiver(ArchiverMessages::ZipPackNeedsDll);
}

// Members are named as they stand in the archive, so the directory is not passed on.
void TZip32::BuildDeleteCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string&,
                                const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    BuildZipCommand("-d", arc, o, "", files, useResponseFile, cmdLine);
}

void TZip32::BuildUpdateCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    BuildZipCommand("-f", arc, o, dir, files, useResponseFile, cmdLine);
}

// The single name still goes through ZipConvertFileName: a member called "a[1]" is asked for as
// "a[[]1]", which matches just that name.
void TZip32::BuildExtractMemCommand(HWND, const std::string& arc, TArchiverOptions& o,
                                    const std::string& member, std::string& cmdLine) {
    BuildUnzipCommand("", arc, o, "", {member}, false, cmdLine);
}

// ---- the self-extractor ----

void TZip32::BuildSfxCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                             std::string& cmdLine) {
    // Tested before anything is written, because the joined file is complete only after ZIP32J has
    // run the "-A" command.
    if (!ZipDll->Zip32jModule) throw ESfxNoRequiredFile("zip", "", "ZIP32J.DLL");
    const bool win32 = o.gw > 0;
    const std::string stubName = win32 ? "sfx32gui.dat" : "sfx16.dat";
    const std::string stub = SearchPath(stubName);
    if (stub.empty()) throw ESfxNoRequiredFile("zip", win32 ? "Win32" : "DOS", stubName);
    const std::string output = SelfExtractorPath(arc, dir, ".EXE");
    // The stub must come first, since it is what runs. The archive's recorded offsets still count
    // from its own start: behind a stub of 20000 bytes, an entry recorded at 0 sits at 20000. "-A"
    // has ZIP32J adjust them.
    WriteSelfExtractor(output, {stub, arc});
    cmdLine = "-A " + output;
}

// ---- the content check ----

namespace {
bool ZipDllAccepts(const std::string& fileName) {
    LoadZipDll();
    return ZipDll->CheckArchive(ExpandFileName(fileName).c_str(), CHECKARCHIVE_ALL | CHECKARCHIVE_SFX) != 0;
}

// Opens the archive with the DLL's messages turned off and closes it at once; a missing file is
// answered without asking the DLL.
bool ZipDllOpens(const std::string& fileName) {
    LoadZipDll();
    const std::string name = ExpandFileName(fileName);
    if (!FileExists(name)) return false;
    const HARC h = ZipDll->OpenArchive(nullptr, name, M_ERROR_MESSAGE_OFF | M_REGARDLESS_INIT_FILE);
    if (h) ZipDll->CloseArchive(h);
    return h != nullptr;
}

// Turns a raised Exception into a plain "no". A missing DLL, which surfaces as EEntryNotFound,
// thus makes detection fail quietly.
template <typename Step>
bool Succeeds(Step step, const std::string& fileName) {
    try {
        return step(fileName);
    } catch (const Exception&) {
        return false;
    }
}
}  // namespace

// The file is opened only if the check accepts it, and both must succeed. They may be answered by
// different DLLs, as CheckArchive prefers UNZIP32 and OpenArchive LMZIP32.
bool IsZipArchive(const std::string& fileName) {
    return Succeeds(ZipDllAccepts, fileName) && Succeeds(ZipDllOpens, fileName);
}

namespace {
TArchiverType CheckZip(const std::string& fileName) {
    return IsZipArchive(fileName) ? TArchiverType::atZip : TArchiverType::atNone;
}
std::unique_ptr<TArchiver> CreateZip() { return CreateArchiver<TZip32>(); }
// The variable exists so that the registration runs during static initialisation.
const bool registered = RegisterArchiverDriver({TArchiverType::atZip, CreateZip, ccsZip, CheckZip});
}  // namespace

}  // namespace arckit
