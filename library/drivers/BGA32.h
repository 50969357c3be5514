// The BGA driver: binds "BGA32.DLL" (entries "Bga..."). Extraction, packing, deletion and the
// self-extracting file all go through the one command entry and share one switch builder; the DLL
// writes the self-extractor itself.
#pragma once

#include <arckit/core/Archiver.h>
#include <arckit/drivers/SharedDll.h>

#include <string>

namespace arckit {

extern TSharedDll<TArchiverDll> BgaDll;

class TBGA32 : public TArchiver {
public:
    void LoadDLL() override;
    void FreeDLL() override;
    TCustomArchiverDll* GetDll() override;
    void BuildExtractCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) override;
    void BuildPackCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                          const std::string& dir, const TArgList& files, bool useResponseFile,
                          std::string& cmdLine) override;
    // Never carries a folder.
    void BuildDeleteCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                            const std::string& dir, const TArgList& files, bool useResponseFile,
                            std::string& cmdLine) override;
    // No names; the response-file flag is the deletion's, so a set ResFileName gives an empty "@" file.
    void BuildSfxCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                         const std::string& dir, std::string& cmdLine) override;

protected:
    friend std::unique_ptr<TBGA32> CreateArchiver<TBGA32>();
    TBGA32() = default;

private:
    void BuildBgaCommand(const std::string& verb, const std::string& archiveFileName,
                         TArchiverOptions& options, const std::string& dir, const TArgList& files,
                         bool useResponseFile, std::string& cmdLine);
};

// Content check for type detection: never raises.
bool IsBgaArchive(const std::string& fileName);

}  // namespace arckit
