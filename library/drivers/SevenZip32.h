// The 7z driver: binds "7-zip32.dll" (entries "SevenZip..."), builds its commands in 7-Zip's own
// switch syntax and makes self-extracting archives itself, by joining a self-extractor module of
// the 7-Zip installation, an optional configuration file and the archive. 7z archives are known
// by their extension alone: the unit has no content check.
#pragma once

#include <arckit/core/Archiver.h>
#include <arckit/drivers/SharedDll.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace arckit {

extern TSharedDll<TArchiverDll> SevenZipDll;

// The self-extractor modules 7-Zip ships, the first being the default.
inline constexpr std::array<const char*, 5> SevenZipSfxModules{"7z.sfx", "7zC.sfx", "7zCon.sfx", "7zS.sfx",
                                                               "7zSD.sfx"};
// The module's file name; set to the first of SevenZipSfxModules by the first MakeSfx that finds
// it empty. On Linux, "7zCon.sfx" (the console module) is the one that runs.
extern std::string SevenZipSfxModule;
// A configuration file written between the module and the archive; empty: none.
extern std::string SevenZipSfxConfig;

// A program's own choice for one driver, in place of the two process-wide strings above: the
// module (empty: the first of SevenZipSfxModules) and the configuration file (empty: none).
struct TSevenZipSfxSettings {
    std::string Module, Config;
};

// The string value of a key under HKEY_LOCAL_MACHINE, opened for reading only; empty when the key
// or the value is missing. A value of another type raises the registry's ERegistryException.
std::string ReadLocalMachineString(const std::string& keyPath, const std::string& valueName);

class TSevenZip32 : public TArchiver {
public:
    void LoadDLL() override;
    void FreeDLL() override;
    TCustomArchiverDll* GetDll() override;
    // Writes <archive without extension>.exe (in dir when given) itself; runs no DLL command and
    // leaves cmdLine and output as they were. With settings given to the driver, those are used and
    // SevenZipSfxModule and SevenZipSfxConfig are neither read nor set.
    int MakeSfx(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                const std::string& dir, std::string& cmdLine, std::string& output) override;
    // The three builders take the response-file choice from options.ResFileUsage, not the caller.
    void BuildExtractCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) override;
    void BuildPackCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                          const std::string& dir, const TArgList& files, bool useResponseFile,
                          std::string& cmdLine) override;
    void BuildDeleteCommand(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                            const std::string& dir, const TArgList& files, bool useResponseFile,
                            std::string& cmdLine) override;

    // This driver's self-extractor settings; none (the default): the process-wide strings.
    void SetSfxSettings(std::optional<TSevenZipSfxSettings> settings) { sfxSettings_ = std::move(settings); }
    [[nodiscard]] const std::optional<TSevenZipSfxSettings>& SfxSettings() const { return sfxSettings_; }

protected:
    friend std::unique_ptr<TSevenZip32> CreateArchiver<TSevenZip32>();
    TSevenZip32() = default;

private:
    // The module's file name and the configuration file MakeSfx uses.
    [[nodiscard]] TSevenZipSfxSettings SfxSettingsInUse() const;

    std::optional<TSevenZipSfxSettings> sfxSettings_;
    void BuildSevenZipCommand(const std::string& verb, const std::string& archiveFileName,
                              TArchiverOptions& options, const std::string& dir, const TArgList& files,
                              bool useResponseFile, std::string& cmdLine);
};

}  // namespace arckit
