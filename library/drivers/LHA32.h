// The LHA driver: binds "UNLHA32.DLL" and passes every option through as the DLL switch of the same
// name, in declaration order.
#pragma once

#include <arckit/core/Archiver.h>
#include <arckit/drivers/SharedDll.h>

#include <string>

namespace arckit {

// One binding for the whole program, defined in LHA32.cpp; the instances hold no DLL of their own.
extern TSharedDll<TArchiverDll> LhaDll;

// Each Build method chooses only what its operation needs and leaves the text to BuildLhaCommand.
// Where a method takes useResponseFile, it ignores the flag and asks options.ResFileUsage instead;
// TArj32 overrides extraction to obey the flag.
class TLha32 : public TArchiver {
public:
    void LoadDLL() override;
    // Resets the shared binding, so other instances lose it too until it is loaded again.
    void FreeDLL() override;
    TCustomArchiverDll* GetDll() override;
    void BuildExtractCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) override;
    void BuildPackCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                          const std::string& dir, const TArgList& files, bool useResponseFile,
                          std::string& cmdLine) override;
    // Ignores dir as well: the command is built with an empty folder.
    void BuildDeleteCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                            const std::string& dir, const TArgList& files, bool useResponseFile,
                            std::string& cmdLine) override;
    void BuildUpdateCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                            const std::string& dir, const TArgList& files, bool useResponseFile,
                            std::string& cmdLine) override;
    void BuildSfxCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                         const std::string& dir, std::string& cmdLine) override;
    // Sends one member with an empty verb and folder, and never asks for a response file.
    void BuildExtractMemCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                                const std::string& memberName, std::string& cmdLine) override;

protected:
    friend std::unique_ptr<TLha32> CreateArchiver<TLha32>();
    // Protected so that instances come from CreateArchiver, the friend above, while TArj32 can
    // still derive.
    TLha32() = default;

    // Shared with the ARJ driver.
    void BuildLhaCommand(const std::string& verb, const std::string& archiveFileName,
                         TArchiverOptions& options, const std::string& dir, const TArgList& files,
                         bool useResponseFile, std::string& cmdLine);
};

// Content check for type detection: never raises.
bool IsLhaArchive(const std::string& fileName);

}  // namespace arckit
