#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/D2Utils.h>
#include <arckit/drivers/SelfExtractorFile.h>
#include <arckit/drivers/TAR32.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>

namespace arckit {

TSharedDll<TArchiverDll> TarDll;

namespace {
constexpr char kSfxStub[] = "kmtarsef.exe";
constexpr char kSfxArchiveKind[] = "tar/tgz";

// Stored before it loads: when the DLL is missing the binding stays, unloaded, and every later
// operation that loads tries again.
void LoadTarDll() {
    if (TarDll) return;
    TarDll.Emplace(ArchiverMessages::TarDescription, "TAR32.DLL", "Tar").Load();
}

// "-z9", or the bare "-z" (the DLL's default level) for a level of 0 or below.
void AddCompression(TCmdOpt& cmd, const std::string& name, int level) {
    if (level > 0)
        cmd.AddNum(name, level);
    else
        cmd.Append("-" + name);
}

template <class Kind>
bool Is(const TTar32* driver) {
    return dynamic_cast<const Kind*>(driver) != nullptr;
}
}  // namespace

void TTar32::LoadDLL() { LoadTarDll(); }

void TTar32::FreeDLL() { TarDll.reset(); }

TCustomArchiverDll* TTar32::GetDll() { return TarDll.get(); }

void TTar32::BuildTarCommand(const std::string& verb, const std::string& arc, TArchiverOptions& o,
                             const std::string& dir, const TArgList& files, bool useResponseFile,
                             std::string& cmdLine) {
    TCmdOpt cmd;
    cmd.SeparateValue = true;
    if (o.a > 0) cmd.Append("-AH");
    if (o.a == 0) cmd.Append("-I");
    // Unlike ZIP and BGA, the dialog is switched off only while no owner window is registered.
    if (!HasOwnerWindow() && o.n > 0) cmd.Append("--display-dialog=0");
    if (o.o > 0) cmd.Append("-g");
    cmd.AddNum("-check-all-path=", o.p);
    cmd.AddNum("-use-directory=", o.x);
    if (Is<TTgz32>(this)) AddCompression(cmd, "z", o.jm);
    if (Is<TBZ232>(this)) AddCompression(cmd, "B", o.jm);
    cmd.Append(o.UserOptions);
    if (!arc.empty()) {
        // A quote or line break would end the argument; a relative "-name" stays a name even for a
        // DLL that takes every "-..." for a switch.
        CheckCommandLineName(arc);
        cmd.AddStr("f", PathNotReadAsSwitch(arc));
    }
    cmd.AddPath("o", PathNotReadAsSwitch(dir));
    AddFileList(cmd, o, files, useResponseFile);
    cmdLine = verb + cmd.CmdText;
}

void TTar32::BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                                 const TArgList& files, bool, std::string& cmdLine) {
    BuildTarCommand("x", arc, o, dir, files, o.ResFileUsage.Contains(TResFileUse::ruOnUnpack), cmdLine);
}

void TTar32::BuildPackCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                              const TArgList& files, bool, std::string& cmdLine) {
    BuildTarCommand("c", arc, o, dir, files, o.ResFileUsage.Contains(TResFileUse::ruOnPack), cmdLine);
}

void TTar32::BuildExtractMemCommand(HWND, const std::string& arc, TArchiverOptions& o,
                                    const std::string& member, std::string& cmdLine) {
    BuildTarCommand("", arc, o, "", {member}, false, cmdLine);
}

int TTar32::MakeSfx(HWND, const std::string& arc, TArchiverOptions&, const std::string& dir, std::string&,
                    std::string&) {
    if (Is<TBZ232>(this)) throw EArchiver(ArchiverMessages::TarBz2NoSfx);
    const std::string stub = SearchPath(kSfxStub);
    if (stub.empty()) throw ESfxNoRequiredFile(kSfxArchiveKind, "", kSfxStub);
    WriteSelfExtractor(SelfExtractorPath(arc, dir, ".EXE"), {stub, arc});
    return 0;
}

// ---- the content check ----

TArchiverType TarKindToArchiverType(int kind) {
    // 1 to 7 are TAR32's own kinds. Above them, tar.lzma, tar.xz, lzma, xz, tar.zst, zst, tar.lz4
    // and lz4 (8 to 15) are compressed as the gzip kinds are; cpio and rpm (32 + the compression)
    // and ar (48 + it) are containers the DLL reads whatever their compression, as it reads tar.
    struct KindRange {
        int first, last;
        TArchiverType type;
    };
    static constexpr KindRange kRanges[] = {
        {1, 1, TArchiverType::atTar},  {2, 5, TArchiverType::atTgz},   {6, 7, TArchiverType::atBZ2},
        {8, 15, TArchiverType::atTgz}, {32, 47, TArchiverType::atTar}, {48, 63, TArchiverType::atTar},
    };
    for (const auto& r : kRanges)
        if (kind >= r.first && kind <= r.last) return r.type;
    return TArchiverType::atNone;
}

TArchiverType DetectTarArchiveType(const std::string& fileName) {
    try {
        LoadTarDll();
        return TarKindToArchiverType(TarDll->GetArchiveType(fileName.c_str()));
    } catch (const Exception&) {
        return TArchiverType::atNone;
    }
}

namespace {
std::unique_ptr<TArchiver> CreateTar() { return CreateArchiver<TTar32>(); }
std::unique_ptr<TArchiver> CreateTgz() { return CreateArchiver<TTgz32>(); }
std::unique_ptr<TArchiver> CreateBz2() { return CreateArchiver<TBZ232>(); }
// One content check tells the three kinds apart, so only the first row carries it.
const bool registered =
    RegisterArchiverDriver({TArchiverType::atTar, CreateTar, ccsTar, DetectTarArchiveType}) &&
    RegisterArchiverDriver({TArchiverType::atTgz, CreateTgz, 0, nullptr}) &&
    RegisterArchiverDriver({TArchiverType::atBZ2, CreateBz2, 0, nullptr});
}  // namespace

}  // namespace arckit
