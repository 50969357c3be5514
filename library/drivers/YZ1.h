// The YZ1 driver: works through "YYZ32.DLL" or "YZ1.DLL" (whichever loads first, entries "Yz1..."),
// asks for a password when listing meets a protected member, and makes self-extractors itself by
// joining a stub with the archive. Deleting, updating and extracting to memory keep the driver
// base's errors.
#pragma once

#include <arckit/abi/ResultCodes.h>
#include <arckit/core/Archiver.h>
#include <arckit/drivers/SharedDll.h>

#include <string>

namespace arckit {

// The DLL's result for a member that needs a password.

using TYz1SetDefaultPasswordProc = int (*)(HARC archive, const char* password);
using TYz1PasswordDialogProc = int (*)(HWND window, char* buffer, DWORD size);

class TYZ1Dll : public TArchiverDll {
public:
    using TArchiverDll::TArchiverDll;

    // Forgets the two password entries with the others.
    void Unload() override;
    // Remembers the window: the password question is owned by it.
    HARC OpenArchive(HWND window, const std::string& fileName, DWORD mode) override;
    // Asks for a password and tries again while the DLL answers kWarnPassword, four times at most.
    int FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info) override;

    // -1 without calling anything when the DLL lacks "Yz1SetDefaultPassword".
    int SetDefaultPassword(HARC archive, const char* password);
    // The DLL's "Yz1PasswordDialog"; without it, the program's prompt (PasswordPrompt.h); -1 when
    // neither is there. Negative: no password entered.
    int PasswordDialog(HWND window, char* buffer, DWORD size);

    HWND OwnerWindow = nullptr;
    TYz1SetDefaultPasswordProc SetDefaultPasswordProc = nullptr;
    TYz1PasswordDialogProc PasswordDialogProc = nullptr;
};

extern TSharedDll<TYZ1Dll> Yz1Dll;
// The DLL files tried, in this order; a null (or empty) name is skipped.
extern const char* Yz1PrimaryDllName;    // "YYZ32.DLL"
extern const char* Yz1SecondaryDllName;  // "YZ1.DLL"

class TYZ1 : public TArchiver {
public:
    void LoadDLL() override;
    void FreeDLL() override;
    TCustomArchiverDll* GetDll() override;
    // Writes stub + archive + the archive's size (4 bytes, big-endian) without the DLL.
    int MakeSfx(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                const std::string& dir, std::string& cmdLine, std::string& output) override;
    void BuildExtractCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) override;
    void BuildPackCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                          const std::string& dir, const TArgList& files, bool useResponseFile,
                          std::string& cmdLine) override;

protected:
    friend std::unique_ptr<TYZ1> CreateArchiver<TYZ1>();
    TYZ1() = default;

private:
    void BuildYz1Command(const std::string& verb, const std::string& archiveFileName,
                         TArchiverOptions& options, const std::string& dir, const TArgList& files,
                         bool useResponseFile, std::string& cmdLine);
};

// The self-extractor's path: the archive's with ".exe" for its extension, in dir when one is given.
std::string Yz1SfxOutputPath(const std::string& archiveFileName, const std::string& dir);

// Content check for type detection: never raises.
bool IsYz1Archive(const std::string& fileName);

}  // namespace arckit
