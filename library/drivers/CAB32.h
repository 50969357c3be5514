// The CAB driver: binds "CAB32.DLL", whose verbs are switches ("-x", "-a", "-f", none for memory)
// followed by a few flags derived from the option set. Cabinets are never changed in place, so
// deleting and updating keep the driver base's errors.
#pragma once

#include <arckit/core/Archiver.h>
#include <arckit/drivers/SharedDll.h>

#include <string>

namespace arckit {

extern TSharedDll<TArchiverDll> CabDll;

class TCab32 : public TArchiver {
public:
    void LoadDLL() override;
    void FreeDLL() override;
    TCustomArchiverDll* GetDll() override;
    // Sends the archive's full path.
    void BuildExtractCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) override;
    void BuildPackCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                          const std::string& dir, const TArgList& files, bool useResponseFile,
                          std::string& cmdLine) override;
    void BuildSfxCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                         const std::string& dir, std::string& cmdLine) override;
    void BuildExtractMemCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                                const std::string& memberName, std::string& cmdLine) override;

protected:
    friend std::unique_ptr<TCab32> CreateArchiver<TCab32>();
    TCab32() = default;

private:
    void BuildCabCommand(const std::string& verb, const std::string& archiveFileName,
                         TArchiverOptions& options, const std::string& dir, const TArgList& files,
                         bool useResponseFile, std::string& cmdLine);
};

// Content check for type detection: never raises.
bool IsCabArchive(const std::string& fileName);

}  // namespace arckit
