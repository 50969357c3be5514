/*
 * Runs archive commands for a format driver: the format's builder writes the command line, the
 * line is stored for the caller, the binding from GetDll runs it, and the DLL's number comes back
 * unchanged. BuildAndRun does this for the operations with output text, while ExtractMem repeats
 * the steps around a memory buffer. Two scope objects frame each command: one keeps response files
 * alive during the call, the other masks the password in the stored line afterwards. The builders
 * here throw, so a format without its own refuses that operation before the DLL is reached.
 */
#include <arckit/core/Archiver.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/platform/FileNames.h>
#include <string.h>

namespace arckit {

// Holds the command's own response files for as long as the operation that sends it runs.
class TArchiver::TCommandFilesScope {
public:
    // Clearing on entry drops files left by a command that was built but never sent. The list
    // belongs to the driver, so operations on one driver must not nest: the inner one would drop
    // files the outer command still needs.
    explicit TCommandFilesScope(TArchiver& driver) : files_(driver.commandFiles_) { files_.clear(); }
    ~TCommandFilesScope() { files_.clear(); }
    TCommandFilesScope(const TCommandFilesScope&) = delete;
    TCommandFilesScope& operator=(const TCommandFilesScope&) = delete;

private:
    std::vector<std::unique_ptr<TPrivateResponseFile>>& files_;
};

namespace {

// The line an operation keeps for its caller, once the DLL has run it: the password, wherever it
// stands, is overwritten and masked; the working copy is wiped.
class TSentLine {
public:
    TSentLine(std::string& kept, const std::string& password) : kept_(kept), password_(password) {}
    ~TSentLine() {
        explicit_bzero(built.data(), built.size());
        if (password_.empty()) return;
        for (size_t at = kept_.find(password_); at != std::string::npos; at = kept_.find(password_, at)) {
            // This occurrence is zeroed first because replace may move a growing line to a new
            // buffer and release the old bytes as they are.
            explicit_bzero(kept_.data() + at, password_.size());
            kept_.replace(at, password_.size(), kMask);
            // The search goes on after the mask, not inside it: with the password * the eight
            // asterisks just written would match again without end. A match at index 10 lets the
            // search resume at 18.
            at += kMask.size();
        }
    }
    TSentLine(const TSentLine&) = delete;
    TSentLine& operator=(const TSentLine&) = delete;

    std::string built;

private:
    static constexpr std::string_view kMask = "********";
    std::string& kept_;
    const std::string& password_;
};

}  // namespace

void TArchiver::LoadDLL() { throw EArchiver(ArchiverMessages::AbstractLoadDll); }
void TArchiver::FreeDLL() { throw EArchiver(ArchiverMessages::AbstractFreeDll); }

HARC TArchiver::OpenArchive(HWND window, const std::string& archiveFileName, DWORD mode) {
    return GetDll()->OpenArchive(window, ExpandFileName(archiveFileName), mode);
}

int TArchiver::FindFirst(HARC archive, TArcMemberInfo& info, const std::string& wildcard) {
    return GetDll()->FindFirst(archive, wildcard, info);
}

int TArchiver::FindNext(HARC archive, TArcMemberInfo& info) { return GetDll()->FindNext(archive, info); }

int TArchiver::CloseArchive(HARC archive) { return GetDll()->CloseArchive(archive); }

// Leaves abort as it was, so a driver without its own filter neither changes a member nor stops
// the enumeration.
void TArchiver::FilterMember(TEnumMemberInfo64&, TArchiverOptions&, bool&) {}

// The order every command keeps: build, store the line for the caller (also when the DLL then
// fails), run it, return the DLL's result.
int TArchiver::BuildAndRun(HWND window, const std::string& archiveFileName, bool packCommand,
                           std::string& cmdLine, std::string& output, const std::string& password,
                           const std::function<void(std::string&)>& build) {
    const TCommandFilesScope files(*this);
    TSentLine line(cmdLine, password);
    build(line.built);
    // The DLL needs the real password, so cmdLine holds it during the call and is masked only when
    // line is destroyed, after the result has been taken. If build throws, cmdLine is not replaced
    // by the new command.
    cmdLine.assign(line.built);
    return packCommand ? RunPackCommand(window, archiveFileName, cmdLine, output)
                       : RunCommand(window, archiveFileName, cmdLine, output);
}

int TArchiver::Extract(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                       const std::string& dir, const TArgList& files, bool useResponseFile,
                       std::string& cmdLine, std::string& output) {
    // False sends the line through RunCommand; Pack, Delete, Update and MakeSfx pass true and go
    // through RunPackCommand.
    return BuildAndRun(
        window, archiveFileName, false, cmdLine, output, options.Password, [&](std::string& command) {
            BuildExtractCommand(window, archiveFileName, options, dir, files, useResponseFile, command);
        });
}

int TArchiver::Pack(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                    const std::string& dir, const TArgList& files, bool useResponseFile, std::string& cmdLine,
                    std::string& output) {
    return BuildAndRun(
        window, archiveFileName, true, cmdLine, output, options.Password, [&](std::string& command) {
            BuildPackCommand(window, archiveFileName, options, dir, files, useResponseFile, command);
        });
}

int TArchiver::Delete(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                      const std::string& dir, const TArgList& files, bool useResponseFile,
                      std::string& cmdLine, std::string& output) {
    return BuildAndRun(
        window, archiveFileName, true, cmdLine, output, options.Password, [&](std::string& command) {
            BuildDeleteCommand(window, archiveFileName, options, dir, files, useResponseFile, command);
        });
}

int TArchiver::Update(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                      const std::string& dir, const TArgList& files, bool useResponseFile,
                      std::string& cmdLine, std::string& output) {
    return BuildAndRun(
        window, archiveFileName, true, cmdLine, output, options.Password, [&](std::string& command) {
            BuildUpdateCommand(window, archiveFileName, options, dir, files, useResponseFile, command);
        });
}

int TArchiver::MakeSfx(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                       const std::string& dir, std::string& cmdLine, std::string& output) {
    return BuildAndRun(
        window, archiveFileName, true, cmdLine, output, options.Password,
        [&](std::string& command) { BuildSfxCommand(window, archiveFileName, options, dir, command); });
}

int TArchiver::ExtractMem(HWND window, const std::string& archiveFileName, TArchiverOptions& options,
                          const std::string& memberName, BYTE* buffer, DWORD bufferSize, DWORD* writtenSize,
                          std::string& cmdLine) {
    // Same order as BuildAndRun, written out because the data goes to the caller's byte buffer and
    // there is no output text. The two nulls further down stand for the member's time and
    // attributes, which are not asked for.
    const TCommandFilesScope files(*this);
    TSentLine line(cmdLine, options.Password);
    BuildExtractMemCommand(window, archiveFileName, options, memberName, line.built);
    cmdLine.assign(line.built);
    return GetDll()->ExtractMem(window, cmdLine.c_str(), buffer, bufferSize, nullptr, nullptr, writtenSize);
}

int TArchiver::CheckArchive(const std::string& archiveFileName, int mode, int extraMode) {
    // The values are added, not or-ed, so they must share no bits: 1 and 4 give 5, but 1 and 1
    // give 2.
    return GetDll()->CheckArchive(archiveFileName.c_str(), mode + extraMode);
}

void TArchiver::BuildPackCommand(HWND, const std::string&, TArchiverOptions&, const std::string&,
                                 const TArgList&, bool, std::string&) {
    // Raised while BuildAndRun is still building, so the caller's line is not replaced and the DLL
    // is not called.
    throw EArchiver(ArchiverMessages::PackNotSupported);
}

void TArchiver::BuildDeleteCommand(HWND, const std::string&, TArchiverOptions&, const std::string&,
                                   const TArgList&, bool, std::string&) {
    throw EArchiver(ArchiverMessages::DeleteNotSupported);
}

void TArchiver::BuildUpdateCommand(HWND, const std::string&, TArchiverOptions&, const std::string&,
                                   const TArgList&, bool, std::string&) {
    throw EArchiver(ArchiverMessages::UpdateNotSupported);
}

void TArchiver::BuildSfxCommand(HWND, const std::string&, TArchiverOptions&, const std::string&,
                                std::string&) {
    throw EArchiver(ArchiverMessages::SfxNotSupported);
}

void TArchiver::BuildExtractMemCommand(HWND, const std::string&, TArchiverOptions&, const std::string&,
                                       std::string&) {
    throw EArchiver(ArchiverMessages::ExtractMemNotSupported);
}

bool TArchiver::SetOwnerWindow(HWND window, TArchiverCallback callback) {
    ownerWindow_ = window;
    // The window is already recorded at this point, so HasOwnerWindow says true whatever the DLL
    // answers; only the result tells.
    return GetDll()->SetOwnerWindowEx(window, callback) != 0;
}

bool TArchiver::KillOwnerWindow(HWND window) {
    const bool result = GetDll()->KillOwnerWindowEx(window) != 0;
    ownerWindow_ = nullptr;
    return result;
}

int TArchiver::SetEnumMembersProc(TEnumMembersProc proc, DWORD recordSize) {
    return GetDll()->SetEnumMembersProc64(proc, recordSize);
}

int TArchiver::ClearEnumMembersProc() { return GetDll()->ClearEnumMembersProc64(); }

// CreateArchiver calls this once the driver is fully constructed: a virtual call from the base
// constructor would reach this class's LoadDLL, which throws.
void TArchiver::EnsureDLL() { LoadDLL(); }

int TArchiver::RunCommand(HWND window, const std::string& archiveFileName, const std::string& cmdLine,
                          std::string& output) {
    // The current size of output is the capacity offered to the DLL, so the caller sizes the
    // string beforehand.
    return GetDll()->Command(window, archiveFileName, cmdLine.c_str(), output.data(), DWORD(output.size()));
}

int TArchiver::RunPackCommand(HWND window, const std::string& archiveFileName, const std::string& cmdLine,
                              std::string& output) {
    return GetDll()->PackCommand(window, archiveFileName, cmdLine.c_str(), output.data(),
                                 DWORD(output.size()));
}

void TArchiver::AddArchiveAndDir(TCmdOpt& cmdOpt, const std::string& archiveFileName,
                                 const std::string& dir) {
    CheckCommandLineName(archiveFileName);
    CheckCommandLineName(dir);
    cmdOpt.AddStr("", PathNotReadAsSwitch(archiveFileName));
    cmdOpt.AddPath("", PathNotReadAsSwitch(dir));
}

int TArchiver::AddFileList(TCmdOpt& cmdOpt, TArchiverOptions& options, const TArgList& files,
                           bool useResponseFile) {
    int count;
    // The caller's response file wins, but only when asked for and named: with useResponseFile
    // true and an empty ResFileName the choice falls to the next test.
    if (useResponseFile && options.ResFileName != UnsetString && !options.ResFileName.empty())
        count = cmdOpt.AddResponseFile(files, options.ResFileName);
    else if (cmdOpt.HasNameReadAsSwitch(files))
        count = AddPrivateResponseFile(cmdOpt, files);  // there every line is one name, read literally
    else
        count = cmdOpt.AddFiles("", files);
    // The user's own list follows the files in all three cases and is not part of the returned
    // count.
    cmdOpt.Append(options.UserFileList);
    return count;
}

int TArchiver::AddPrivateResponseFile(TCmdOpt& cmdOpt, const TArgList& files) {
    auto file = std::make_unique<TPrivateResponseFile>();
    const int count = cmdOpt.AddResponseFile(files, *file);
    // Stored only after the list has been added; if AddResponseFile throws, the local pointer
    // frees the object. From here the driver owns it, past the end of the builder.
    commandFiles_.push_back(std::move(file));
    return count;
}

}  // namespace arckit
