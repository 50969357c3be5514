// The abstract format driver. The base fixes the order of every operation: build the command line
// through the format's builder slot, record it, hand it to the DLL binding with the caller's output
// buffer, return the DLL's result unchanged. A format lacking an operation keeps the base builder,
// which fails with a fixed message.
#pragma once

#include <arckit/core/ArchiverDll.h>
#include <arckit/core/ArchiverOptions.h>
#include <arckit/core/CmdOpt.h>
#include <arckit/platform/ArgList.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace arckit {

class TArchiver {
public:
    virtual ~TArchiver() = default;
    TArchiver(const TArchiver&) = delete;
    TArchiver& operator=(const TArchiver&) = delete;

    // Slot order.
    virtual void LoadDLL();                                                                      // 0
    virtual void FreeDLL();                                                                      // 1
    virtual TCustomArchiverDll* GetDll() = 0;                                                    // 2
    virtual HARC OpenArchive(HWND window, const std::string& archiveFileName, DWORD mode);       // 3
    virtual int FindFirst(HARC archive, TArcMemberInfo& info, const std::string& wildcard);      // 4
    virtual int FindNext(HARC archive, TArcMemberInfo& info);                                    // 5
    virtual int CloseArchive(HARC archive);                                                      // 6
    virtual void FilterMember(TEnumMemberInfo64& info, TArchiverOptions& options, bool& abort);  // 7
    virtual int Extract(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                        const std::string& dir, const TArgList& files, bool useResponseFile,
                        std::string& cmdLine,
                        std::string& output);  // 8
    virtual int Pack(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                     const std::string& dir, const TArgList& files, bool useResponseFile,
                     std::string& cmdLine,
                     std::string& output);  // 9
    virtual int Delete(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                       const std::string& dir, const TArgList& files, bool useResponseFile,
                       std::string& cmdLine,
                       std::string& output);  // 10
    virtual int Update(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                       const std::string& dir, const TArgList& files, bool useResponseFile,
                       std::string& cmdLine,
                       std::string& output);  // 11
    virtual int MakeSfx(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                        const std::string& dir, std::string& cmdLine, std::string& output);  // 12
    virtual int ExtractMem(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                           const std::string& memberName, BYTE* buffer, DWORD bufferSize, DWORD* writtenSize,
                           std::string& cmdLine);                                           // 13
    virtual int CheckArchive(const std::string& archiveFileName, int mode, int extraMode);  // 14
    virtual void BuildExtractCommand(HWND window, const std::string& archiveFileName,
                                     TArchiverOptions& options, const std::string& dir, const TArgList& files,
                                     bool useResponseFile,
                                     std::string& cmdLine) = 0;  // 15
    virtual void BuildPackCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                                  const std::string& dir, const TArgList& files, bool useResponseFile,
                                  std::string& cmdLine);  // 16
    virtual void BuildDeleteCommand(HWND window, const std::string& archiveFileName,
                                    TArchiverOptions& options, const std::string& dir, const TArgList& files,
                                    bool useResponseFile,
                                    std::string& cmdLine);  // 17
    virtual void BuildUpdateCommand(HWND window, const std::string& archiveFileName,
                                    TArchiverOptions& options, const std::string& dir, const TArgList& files,
                                    bool useResponseFile,
                                    std::string& cmdLine);  // 18
    virtual void BuildSfxCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                                 const std::string& dir, std::string& cmdLine);  // 19
    virtual void BuildExtractMemCommand(HWND window, const std::string& archiveFileName,
                                        TArchiverOptions& options, const std::string& memberName,
                                        std::string& cmdLine);                // 20
    virtual bool SetOwnerWindow(HWND window, TArchiverCallback callback);     // 21
    virtual bool KillOwnerWindow(HWND window);                                // 22
    virtual int SetEnumMembersProc(TEnumMembersProc proc, DWORD recordSize);  // 23
    virtual int ClearEnumMembersProc();                                       // 24
    virtual void EnsureDLL();                                                 // 25

    bool HasOwnerWindow() const { return ownerWindow_ != nullptr; }
    HWND OwnerWindow() const { return ownerWindow_; }

protected:
    TArchiver() = default;

    int BuildAndRun(HWND window, const std::string& archiveFileName, bool packCommand, std::string& cmdLine,
                    std::string& output, const std::string& password,
                    const std::function<void(std::string&)>& build);
    int RunCommand(HWND window, const std::string& archiveFileName, const std::string& cmdLine,
                   std::string& output);
    int RunPackCommand(HWND window, const std::string& archiveFileName, const std::string& cmdLine,
                       std::string& output);
    void AddArchiveAndDir(TCmdOpt& cmdOpt, const std::string& archiveFileName, const std::string& dir);
    int AddFileList(TCmdOpt& cmdOpt, TArchiverOptions& options, const TArgList& files, bool useResponseFile);

private:
    class TCommandFilesScope;
    int AddPrivateResponseFile(TCmdOpt& cmdOpt, const TArgList& files);

    HWND ownerWindow_ = nullptr;
    // The library's own response files of the command being built and sent. The builder is gone
    // before the DLL runs, so the operation that sends the command drops them when it returns or
    // throws; a command only built, never sent, keeps them until the next command or the driver goes.
    std::vector<std::unique_ptr<TPrivateResponseFile>> commandFiles_;
};

// Constructs a driver and loads its class's DLL, as every construction of a driver does; an
// exception from the load (e.g. ENoArchiverDLL) ends the construction.
template <class Driver>
std::unique_ptr<Driver> CreateArchiver() {
    auto driver = std::unique_ptr<Driver>(new Driver());
    driver->EnsureDLL();
    return driver;
}

}  // namespace arckit
