#include "SevenZip32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ArchiverErrors.h"
#include "ArchiverMessages.h"
#include "ArchiverTypes.h"
#include "D2Utils.h"
#include "Exceptions.h"
#include "FileNames.h"
#include "Format.h"
#include "Registry.h"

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

void TSevenZip32::FreeDLL() { SevenZipDll.reset(); }

TCustomArchiverDll* TSevenZip32::GetDll() { return SevenZipDll.get(); }

// ---- command lines ----

namespace {
// The one overwrite rule of an extraction: rename the new file, skip it, or overwrite.
const char* OverwriteSwitch(const TArchiverOptions& o) {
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
    cmd.Append(o.UserOptions);
    // Alone as an argument, the archive path must not be read as a switch.
    CheckCommandLineName(arc);
    cmd.AddStr("", PathNotReadAsSwitch(arc));
    AddFileList(cmd, o, files, useResponseFile);
    // Decided after the switches, so "e" keeps the overwrite rule chosen for "x".
    const std::string finalVerb = verb == "x" && o.x == 0 ? "e" : verb;
    cmdLine = finalVerb + cmd.CmdText;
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
    BuildSevenZipCommand("d", arc, o, "", files, o.ResFileUsage.Contains(TResFileUse::ruOnRemoveItem),
                         cmdLine);
}

// ---- the self-extractor ----

namespace {
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using TFile = std::unique_ptr<FILE, FileCloser>;

struct TSfxPiece {
    std::string path;
    TFile file;
};

std::string Reason() { return std::strerror(errno); }

TSfxPiece OpenPiece(const std::string& path) {
    TFile f(std::fopen(path.c_str(), "rb"));
    if (!f) throw EFOpenError(Format(ArchiverMessages::SfxCannotOpenFile, {path, Reason()}));
    return {path, std::move(f)};
}

// The installation folder first, then the standard search; empty when neither has it. A name
// with a folder of its own is taken as it stands.
std::string FindSfxModule(const std::string& installFolder, const std::string& module) {
    if (!installFolder.empty() && module.find(PathDelim) == std::string::npos) {
        const std::string inFolder = JoinPath(installFolder, module);
        if (FileExists(inFolder)) return ExpandFileName(inFolder);
    }
    return SearchPath(module);
}

// The path with the extension of its file name (from its last ".") replaced, or appended.
std::string ReplaceExtension(const std::string& path, const std::string& extension) {
    const size_t dot = path.rfind('.');
    const size_t delim = path.rfind(PathDelim);
    if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return path + extension;
    return path.substr(0, dot) + extension;
}

std::string SfxOutputPath(const std::string& arc, const std::string& dir) {
    const std::string exe = ReplaceExtension(arc, ".exe");
    return dir.empty() ? exe : JoinPath(dir, ExtractFileName(exe));
}

[[noreturn]] void RaiseCannotCreate(const std::string& path, const std::string& reason) {
    throw EFCreateError(Format(ArchiverMessages::CannotCreateFile, {path, reason}));
}

// Creating the output truncates it: when it is one of the pieces (an archive named a.exe), that
// piece would be lost before it is read.
void RefuseOutputThatIsAPiece(const std::string& output, const std::vector<TSfxPiece>& pieces) {
    struct stat out {};
    if (stat(output.c_str(), &out) != 0) return;
    for (const auto& piece : pieces) {
        struct stat in {};
        if (fstat(fileno(piece.file.get()), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw EArchiver(Format(ArchiverMessages::SfxOutputIsInput, {output}));
    }
}

// A self-extracting file is a program: whoever may read it may run it (the umask shapes both).
TFile CreateRunnable(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0777);
    if (fd < 0) RaiseCannotCreate(path, Reason());
    struct stat st {};
    if (fstat(fd, &st) == 0) fchmod(fd, (st.st_mode & 0777) | ((st.st_mode & 0444) >> 2));
    TFile f(fdopen(fd, "wb"));
    if (!f) {
        const std::string reason = Reason();
        close(fd);
        RaiseCannotCreate(path, reason);
    }
    return f;
}

void CopyWhole(const TSfxPiece& from, FILE* to, const std::string& toPath) {
    char block[64 * 1024];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, from.file.get())) > 0)
        if (std::fwrite(block, 1, n, to) != n) break;
    if (std::ferror(from.file.get()))
        throw EReadError(Format(ArchiverMessages::SfxStreamReadError, {from.path, Reason()}));
    if (std::ferror(to)) throw EWriteError(Format(ArchiverMessages::StreamWriteError, {toPath, Reason()}));
}

// Joins the pieces into output; a failure removes the unfinished output.
void WriteJoined(const std::string& output, const std::vector<TSfxPiece>& pieces) {
    TFile exe = CreateRunnable(output);
    try {
        for (const auto& piece : pieces) CopyWhole(piece, exe.get(), output);
        if (std::fclose(exe.release()) != 0)
            throw EWriteError(Format(ArchiverMessages::StreamWriteError, {output, Reason()}));
    } catch (...) {
        exe.reset();
        std::remove(output.c_str());
        throw;
    }
}
}  // namespace

int TSevenZip32::MakeSfx(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                         std::string&, std::string&) {
    const std::string installFolder = ReadLocalMachineString("SOFTWARE\\7-ZIP", "Path");
    if (SevenZipSfxModule.empty()) SevenZipSfxModule = SevenZipSfxModules[0];
    if (o.gw <= 0) throw EArchiver(ArchiverMessages::SevenZipNo16BitSfx);
    const std::string module = FindSfxModule(installFolder, SevenZipSfxModule);
    if (module.empty()) throw ESfxNoRequiredFile("7z", "", SevenZipSfxModule);

    // Every piece is opened before the output is created, so a missing one leaves nothing behind.
    std::vector<TSfxPiece> pieces;
    pieces.push_back(OpenPiece(module));
    if (!SevenZipSfxConfig.empty()) pieces.push_back(OpenPiece(SevenZipSfxConfig));
    pieces.push_back(OpenPiece(arc));
    const std::string output = SfxOutputPath(arc, dir);
    RefuseOutputThatIsAPiece(output, pieces);
    WriteJoined(output, pieces);
    return 0;
}

namespace {
std::unique_ptr<TArchiver> CreateSevenZip() { return CreateArchiver<TSevenZip32>(); }
const bool registered = RegisterArchiverDriver({TArchiverType::at7z, CreateSevenZip, 0, nullptr});
}  // namespace
