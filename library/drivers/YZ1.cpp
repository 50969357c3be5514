#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/core/D2Utils.h>
#include <arckit/core/PasswordPrompt.h>
#include <arckit/drivers/SelfExtractorFile.h>
#include <arckit/drivers/YZ1.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <string.h>

#include <array>

namespace arckit {

TSharedDll<TYZ1Dll> Yz1Dll;
// Both names are variables and are tried in this order; a null or empty one is skipped. A change
// has no effect while a binding exists, because LoadYz1Dll then returns at once.
const char* Yz1PrimaryDllName = "YYZ32.DLL";
const char* Yz1SecondaryDllName = "YZ1.DLL";

// ---- TYZ1Dll ----

void TYZ1Dll::Unload() {
    // These entry addresses point into the loaded module, so they are cleared before it goes and
    // cannot be called after the unload.
    SetDefaultPasswordProc = nullptr;
    PasswordDialogProc = nullptr;
    TArchiverDll::Unload();
}

HARC TYZ1Dll::OpenArchive(HWND window, const std::string& fileName, DWORD mode) {
    // Kept for the whole binding, not for each archive: the latest OpenArchive decides which
    // window owns the password dialog in FindFirst.
    OwnerWindow = window;
    return TArchiverDll::OpenArchive(window, fileName, mode);
}

int TYZ1Dll::SetDefaultPassword(HARC archive, const char* password) {
    // The entry is optional: without a loaded module or without the entry the result is -1, and
    // nothing is raised here.
    if (!Module || !ResolveEntry(SetDefaultPasswordProc, Module, Prefix + "SetDefaultPassword", false))
        return -1;
    return SetDefaultPasswordProc(archive, password);
}

int TYZ1Dll::PasswordDialog(HWND window, char* buffer, DWORD size) {
    // The DLL's own dialog is preferred, and AskPassword fills the same buffer when the DLL has
    // none. FindFirst takes a negative result as giving up.
    if (Module && ResolveEntry(PasswordDialogProc, Module, Prefix + "PasswordDialog", false))
        return PasswordDialogProc(window, buffer, size);
    return AskPassword(window, buffer, size);
}

namespace {
// The entered password, wiped when the attempt is over and whatever way the call ends.
class TPasswordBuffer {
public:
    TPasswordBuffer() { bytes_.fill(0); }
    ~TPasswordBuffer() { Wipe(); }
    TPasswordBuffer(const TPasswordBuffer&) = delete;
    TPasswordBuffer& operator=(const TPasswordBuffer&) = delete;

    char* Data() { return bytes_.data(); }
    DWORD Size() const { return DWORD(bytes_.size()); }
    // What the dialog left, cut at the buffer's end should it have written no terminator.
    const char* Password() {
        bytes_.back() = '\0';
        return bytes_.data();
    }
    // explicit_bzero is used because a compiler may drop a plain memset on a buffer that is about
    // to be destroyed.
    void Wipe() { explicit_bzero(bytes_.data(), bytes_.size()); }

private:
    // One byte is reserved for the terminator, so a password has at most 255 characters.
    std::array<char, 256> bytes_;
};
}  // namespace

int TYZ1Dll::FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info) {
    TPasswordBuffer buffer;
    int result = 0;
    for (int attemptsLeft = 4; attemptsLeft > 0; --attemptsLeft) {
        result = TArchiverDll::FindFirst(archive, wildcard, info);
        if (result != kWarnPassword) return result;
        if (PasswordDialog(OwnerWindow, buffer.Data(), buffer.Size()) < 0) return result;
        SetDefaultPassword(archive, buffer.Password());
        buffer.Wipe();
    }
    return result;
}

// ---- TYZ1 ----

namespace {
bool IsSet(const char* dllName) { return dllName && *dllName; }

// A failed load leaves no binding behind, so that the next attempt tries both files again.
bool TryLoadYz1Dll(const char* dllName) {
    if (!IsSet(dllName)) return false;
    try {
        Yz1Dll.Emplace(ArchiverMessages::Yz1Description, dllName, "Yz1").Load();
        return true;
    } catch (const std::exception&) {
        Yz1Dll.reset();
        return false;
    }
}

std::string Yz1DllNames() {
    std::string names;
    for (const char* name : {Yz1PrimaryDllName, Yz1SecondaryDllName}) {
        if (!IsSet(name)) continue;
        // The joint is added only between two names, so the message stays well formed when just
        // one of them is set.
        if (!names.empty()) names += ArchiverMessages::Yz1DllNameJoint;
        names += name;
    }
    return names;
}

void LoadYz1Dll() {
    if (Yz1Dll) return;
    // The second file is tried only after the first has failed. The exceptions of both attempts
    // are swallowed, so the caller sees just the one raised below, which lists the names.
    if (TryLoadYz1Dll(Yz1PrimaryDllName) || TryLoadYz1Dll(Yz1SecondaryDllName)) return;
    throw EArchiver(Format(ArchiverMessages::Yz1NeedsDll, {Yz1DllNames()}));
}

// The search path's stub for the flavour: DOS for gw <= 0 (and unset), Win32 for a positive gw.
std::string FindSfxStub(bool win32) {
    if (!win32) {
        const std::string stub = SearchPath("yzdos16.sfx");
        if (stub.empty()) throw EArchiver(Format(ArchiverMessages::Yz1DosSfxNeedsStub, {"yzdos16.sfx"}));
        return stub;
    }
    // The order is the preference: "yzdec.exe" is used only when "yzw32cui.sfx" is not found.
    for (const char* name : {"yzw32cui.sfx", "yzdec.exe"}) {
        const std::string stub = SearchPath(name);
        if (!stub.empty()) return stub;
    }
    throw EArchiver(ArchiverMessages::Yz1Win32SfxNeedsStub);
}
}  // namespace

void TYZ1::LoadDLL() { LoadYz1Dll(); }

void TYZ1::FreeDLL() { Yz1Dll.reset(); }

TCustomArchiverDll* TYZ1::GetDll() { return Yz1Dll.get(); }

int TYZ1::MakeSfx(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir, std::string&,
                  std::string&) {
    const std::string stub = FindSfxStub(o.gw > 0);
    // The stub finds the archive by its size in the last four bytes, most significant first.
    WriteSelfExtractor(Yz1SfxOutputPath(arc, dir), {stub, arc}, [](uint64_t archiveSize) {
        const uint32_t low = uint32_t(archiveSize);
        // An archive of 70000 bytes (0x00011170) gives the bytes 00 01 11 70. The braces build the
        // string from a list of characters, so zero bytes are kept and the length is always four.
        return std::string{char(low >> 24), char(low >> 16), char(low >> 8), char(low)};
    });
    return 0;
}

std::string Yz1SfxOutputPath(const std::string& archiveFileName, const std::string& dir) {
    return SelfExtractorPath(archiveFileName, dir, ".exe");
}

namespace {
// The DLL's level switch for a method; -1 for none.
int LevelSwitchOf(int method) {
    // The mapping does not follow the size of the number: method 9 gives level 0, while methods 0
    // and 2 both give level 2.
    switch (method) {
        case 0:
        case 2:
            return 2;
        case 1:
            return 1;
        case 9:
            return 0;
        default:
            return -1;
    }
}
}  // namespace

void TYZ1::BuildYz1Command(const std::string& verb, const std::string& arc, TArchiverOptions& o,
                           const std::string& dir, const TArgList& files, bool useResponseFile,
                           std::string& cmdLine) {
    // For example, m = 0 with c = 0 gives level 2 and "c" 2, while m = 9 with c = 1 gives level 0
    // and keeps "c" at 1.
    const int y = LevelSwitchOf(o.m);
    const int c = y == 2 ? 2 : o.c;  // level 2 fixes the "-c" value whatever c holds
    TCmdOpt cmd;
    cmd.Append("-+");
    cmd.AddNum("c", c);
    cmd.AddNum("y", y);
    cmd.AddBool("i", o.n > 0 || HasOwnerWindow());
    cmd.AddNum("z", o.p);
    cmd.AddNum("x", o.x);
    cmd.Append(o.UserOptions);
    AddArchiveAndDir(cmd, arc, dir);
    AddFileList(cmd, o, files, useResponseFile);
    cmdLine = verb + cmd.CmdText;
}

void TYZ1::BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                               const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    // Here the caller's useResponseFile is passed on unchanged; o.ResFileUsage is not consulted in
    // this driver's builders.
    BuildYz1Command("x", arc, o, dir, files, useResponseFile, cmdLine);
}

void TYZ1::BuildPackCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                            const TArgList& files, bool useResponseFile, std::string& cmdLine) {
    BuildYz1Command("c", arc, o, dir, files, useResponseFile, cmdLine);
}

// ---- the content check ----

bool IsYz1Archive(const std::string& fileName) {
    try {
        // Loading comes first and may raise; the handler below turns that into false, so false can
        // also mean that no DLL could be loaded.
        LoadYz1Dll();
        const std::string name = ExpandFileName(fileName);
        if (!FileExists(name)) return false;
        // This goes through TYZ1Dll::OpenArchive, so it also sets the shared OwnerWindow to null.
        // After the close, h is only compared with null, to tell whether the DLL accepted the
        // file.
        HARC h = Yz1Dll->OpenArchive(nullptr, name, M_ERROR_MESSAGE_OFF | M_REGARDLESS_INIT_FILE);
        Yz1Dll->CloseArchive(h);
        return h != nullptr;
    } catch (const Exception&) {
        return false;
    }
}

namespace {
TArchiverType CheckYz1(const std::string& fileName) {
    return IsYz1Archive(fileName) ? TArchiverType::atYz1 : TArchiverType::atNone;
}
std::unique_ptr<TArchiver> CreateYz1() { return CreateArchiver<TYZ1>(); }
// The initialisation registers the driver together with CheckYz1, which loads the DLL only when a
// file is actually checked.
const bool registered = RegisterArchiverDriver({TArchiverType::atYz1, CreateYz1, ccsYz1, CheckYz1});
}  // namespace

}  // namespace arckit
