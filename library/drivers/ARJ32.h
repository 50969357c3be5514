// The ARJ driver: binds "UNARJ32J.DLL", which takes the LHA DLL's command lines, so every command
// is built by the LHA driver's builder; only extraction decides the response file differently.
#pragma once

#include <arckit/drivers/LHA32.h>
#include <arckit/drivers/SharedDll.h>

#include <string>

namespace arckit {

extern TSharedDll<TArchiverDll> ArjDll;

class TArj32 : public TLha32 {
public:
    void LoadDLL() override;
    void FreeDLL() override;
    TCustomArchiverDll* GetDll() override;
    // Writes the response file when the caller asks for it, whatever Options.ResFileUsage holds.
    void BuildExtractCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) override;

protected:
    friend std::unique_ptr<TArj32> CreateArchiver<TArj32>();
    TArj32() = default;
};

// Content check for type detection: never raises.
bool IsArjArchive(const std::string& fileName);

}  // namespace arckit
