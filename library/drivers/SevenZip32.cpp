#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/core/D2Utils.h>
#include <arckit/drivers/PasswordOnLine.h>
#include <arckit/drivers/SelfExtractorFile.h>
#include <arckit/drivers/SevenZip32.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <arckit/platform/Registry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace arckit {

TSharedDll<TArchiverDll> SevenZipDll;
std::string SevenZipSfxModule;
std::string SevenZipSfxConfig;

std::string ReadLocalMachineString(const std::string& keyPath, const std::string& valueName) {
    TRegistry registry(KEY_READ);
    registry.RootKey = HKEY_LOCAL_MACHINE;
    if (!registry.OpenKey(keyPath, false)) return {};
    return registry.ReadString(valueName);
}

void TSevenZip32::LoadDLL() {
    if (SevenZipDll) return;
    SevenZipDll.Emplace(ArchiverMessages::SevenZipDescription, "7-zip32.dll", "SevenZip").Load();
}

// Frees the binding for all driver objects at once; a pointer taken from GetDll before this call
// is dangling afterwards.
void TSevenZip32::FreeDLL() { SevenZipDll.reset(); }

TCustomArchiverDll* TSevenZip32::GetDll() { return SevenZipDll.get(); }

// ---- command lines ----

namespace {
// The one overwrite rule of an extraction: rename the new file, skip it, or overwrite.
const char* OverwriteSwitch(const TArchiverOptions& o) {
    // The order of the tests is the priority: m = 2 with jn = 1 gives "-aou", and jn = 1 with c =
    // 1 gives "-aos". With none of them set no switch is written.
    if (o.m == 2) return "-aou";
    if (o.jn > 0) return "-aos";
    if (o.c > 0) return "-aoa";
    return nullptr;
}
}  // namespace

void TSevenZip32::BuildSevenZipCommand(const std::string& verb, const std::string& arc, TArchiverOptions& o,
                                       const std::string& dir, const TArgList& files, bool useResponseFile,
                                       std::string& cmdLine) {
    TCmdOpt cmd;
    if (verb == "x")
        if (const char* overwrite = OverwriteSwitch(o)) cmd.Append(overwrite);
    cmd.Append("-ms=off");
    if (o.n > 0) cmd.Append("-hide");
    if (o.r == 0) cmd.Append("-r-");
    if (o.r > 1) cmd.Append("-r");
    cmd.AddPath("w", o.w);
    if (o.y > 0) cmd.Append("-y");
    cmd.AddFiles("x!", {&o.jx()});
    cmd.AddPath("o", dir);
    const size_t passwordAt = cmd.CmdText.size();
    cmd.Append(o.UserOptions);
    // Alone as an argument, the archive path must not be read as a switch.
    CheckCommandLineName(arc);
    cmd.AddStr("", PathNotReadAsSwitch(arc));
    AddFileList(cmd, o, files, useResponseFile);
    // Decided after the switches, so "e" keeps the overwrite rule chosen for "x".
    const std::string finalVerb = verb == "x" && o.x == 0 ? "e" : verb;
    const std::string_view text = cmd.CmdText;
    ComposePasswordLine(finalVerb + std::string(text.substr(0, passwordAt)), text.substr(passwordAt),
                        kPasswordInQuotedSwitch, o.Password, cmdLine);
}

void TSevenZip32::BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o,
                                      const std::string& dir, const TArgList& files, bool,
                                      std::string& cmdLine) {
    BuildSevenZipCommand("x", arc, o, dir, files, o.ResFileUsage.Contains(TResFileUse::ruOnUnpack), cmdLine);
}

void TSevenZip32::BuildPackCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                   const TArgList& files, bool, std::string& cmdLine) {
    BuildSevenZipCommand("u", arc, o, dir, files, o.ResFileUsage.Contains(TResFileUse::ruOnPack), cmdLine);
}

void TSevenZip32::BuildDeleteCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string&,
                                     const TArgList& files, bool, std::string& cmdLine) {
    // A deletion has no target folder, so the caller's dir is dropped and an empty one passed on.
    BuildSevenZipCommand("d", arc, o, "", files, o.ResFileUsage.Contains(TResFileUse::ruOnRemoveItem),
                         cmdLine);
}

// ---- the self-extractor ----

namespace {
// The installation folder first, then the standard search; empty when neither has it. A name
// with a folder of its own is taken as it stands.
std::string FindSfxModule(const std::string& installFolder, const std::string& module) {
    if (!installFolder.empty() && module.find(PathDelim) == std::string::npos) {
        const std::string inFolder = JoinPath(installFolder, module);
        if (FileExists(inFolder)) return ExpandFileName(inFolder);
    }
    return SearchPath(module);
}
}  // namespace

TSevenZipSfxSettings TSevenZip32::SfxSettingsInUse() const {
    if (!sfxSettings_) {
        if (SevenZipSfxModule.empty()) SevenZipSfxModule = SevenZipSfxModules[0];
        return {SevenZipSfxModule, SevenZipSfxConfig};
    }
    TSevenZipSfxSettings settings = *sfxSettings_;
    if (settings.Module.empty()) settings.Module = SevenZipSfxModules[0];
    return settings;
}

int TSevenZip32::MakeSfx(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                         std::string&, std::string&) {
    const std::string installFolder = ReadLocalMachineString("SOFTWARE\\7-ZIP", "Path");
    const TSevenZipSfxSettings settings = SfxSettingsInUse();
    if (o.gw <= 0) throw EArchiver(ArchiverMessages::SevenZipNo16BitSfx);
    const std::string module = FindSfxModule(installFolder, settings.Module);
    if (module.empty()) throw ESfxNoRequiredFile("7z", "", settings.Module);

    std::vector<std::string> pieces{module};
    if (!settings.Config.empty()) pieces.push_back(settings.Config);
    pieces.push_back(arc);
    WriteSelfExtractor(SelfExtractorPath(arc, dir, ".exe"), pieces);
    return 0;
}

namespace {
std::unique_ptr<TArchiver> CreateSevenZip() { return CreateArchiver<TSevenZip32>(); }
// Initialising this constant is what registers the driver; the null last field means there is no
// content check.
const bool registered = RegisterArchiverDriver({TArchiverType::at7z, CreateSevenZip, 0, nullptr});
}  // namespace

}  // namespace arckit
