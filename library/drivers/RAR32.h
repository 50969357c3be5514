// The RAR driver: binds "UNRAR32.DLL", which only reads archives. Packing, deleting, updating and
// self-extractors keep the driver base's failures.
#pragma once

#include <arckit/core/Archiver.h>
#include <arckit/drivers/SharedDll.h>

#include <string>

namespace arckit {

extern TSharedDll<TArchiverDll> RarDll;

class TRar32 : public TArchiver {
public:
    void LoadDLL() override;
    void FreeDLL() override;
    TCustomArchiverDll* GetDll() override;
    // The caller's response-file flag is ignored: ResFileUsage decides.
    void BuildExtractCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) override;
    void BuildExtractMemCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                                const std::string& memberName, std::string& cmdLine) override;

protected:
    friend std::unique_ptr<TRar32> CreateArchiver<TRar32>();
    TRar32() = default;

private:
    void BuildRarCommand(const std::string& verb, const std::string& archiveFileName,
                         TArchiverOptions& options, const std::string& dir, const TArgList& files,
                         bool useResponseFile, std::string& cmdLine);
};

// Content check for type detection: never raises, and leaves RarDll loaded.
bool IsRarArchive(const std::string& fileName);

}  // namespace arckit
