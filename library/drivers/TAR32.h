// The TAR family: plain tar (TTar32), gzip or compress compressed tar (TTgz32) and bzip2 compressed
// tar (TBZ232), all through "TAR32.DLL". The subclasses add nothing; TTar32 asks what it is and adds
// that kind's compression switch.
#pragma once

#include <arckit/core/Archiver.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/SharedDll.h>

#include <string>

namespace arckit {

// One binding for all three classes: freeing it through any of them frees it for all.
extern TSharedDll<TArchiverDll> TarDll;

class TTar32 : public TArchiver {
public:
    void LoadDLL() override;
    void FreeDLL() override;
    TCustomArchiverDll* GetDll() override;
    // Writes the self-extracting file itself (stub, then archive): no DLL command runs, and the
    // command line and output are left as they were.
    int MakeSfx(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                const std::string& dir, std::string& cmdLine, std::string& output) override;
    // The two builders take the response-file flag from the options' ResFileUsage, not the caller's.
    void BuildExtractCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) override;
    void BuildPackCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                          const std::string& dir, const TArgList& files, bool useResponseFile,
                          std::string& cmdLine) override;
    void BuildExtractMemCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                                const std::string& memberName, std::string& cmdLine) override;

protected:
    friend std::unique_ptr<TTar32> CreateArchiver<TTar32>();
    TTar32() = default;

private:
    void BuildTarCommand(const std::string& verb, const std::string& archiveFileName,
                         TArchiverOptions& options, const std::string& dir, const TArgList& files,
                         bool useResponseFile, std::string& cmdLine);
};

class TTgz32 : public TTar32 {
protected:
    friend std::unique_ptr<TTgz32> CreateArchiver<TTgz32>();
    TTgz32() = default;
};

class TBZ232 : public TTar32 {
protected:
    friend std::unique_ptr<TBZ232> CreateArchiver<TBZ232>();
    TBZ232() = default;
};

// The driver type for one of TAR32's archive kind codes (atNone for 0, errors and unknown codes).
TArchiverType TarKindToArchiverType(int kind);

// Content check for type detection: the DLL's kind of the file as a driver type; never raises.
TArchiverType DetectTarArchiveType(const std::string& fileName);

}  // namespace arckit
