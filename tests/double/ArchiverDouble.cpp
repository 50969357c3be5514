// A scripted archiver DLL. Built in several variants (see CMakeLists.txt): DOUBLE_PREFIX names the
// entries; a variant leaves an entry out, as a DLL that lacks it, by defining DOUBLE_LEAVE_OUT_<entry>
// (e.g. DOUBLE_LEAVE_OUT_FindNext). The exports are generated from the entry table; what each entry
// does is scripted below. A DLL whose command entry is spelled apart from its other entries names it
// with DOUBLE_COMMAND_NAME; one with a second command entry (a packer beside a lister) names that
// with DOUBLE_PACK_COMMAND_NAME, and its calls are logged as "PackCommand(...)".
#include <arckit/abi/ResultCodes.h>
#include <arckit/platform/WindowMessages.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiverDoubleControl.h"

using namespace arckit;

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))
// Operands of ## are not expanded, so the extra step through DOUBLE_CAT expands them first.
// Pasting directly in DOUBLE_ENTRY(FindNext) would give the name DOUBLE_PREFIXFindNext instead of
// the prefix's value followed by FindNext.
#define DOUBLE_CAT2(a, b) a##b
#define DOUBLE_CAT(a, b) DOUBLE_CAT2(a, b)
#define DOUBLE_ENTRY(suffix) DOUBLE_CAT(DOUBLE_PREFIX, suffix)

namespace {

// The initial values script a DLL that succeeds: opening, checking and owner registration answer
// 1, commands and finds answer 0. DoubleReset assigns a fresh State, so a field added here needs a
// sensible initial value.
struct State {
    std::vector<DoubleMember> members;
    std::vector<DoubleProgress> progress;
    std::string output;
    std::string memoryData;
    std::string writePath;  // a file the command writes, as a DLL writes what it extracts
    std::string writeContent;
    std::string callLog;
    std::string answers;
    int commandResult = 0;
    int openResult = 1;
    int findFirstResult = 0;
    int findNextResult = 0;
    int checkResult = 1;
    int archiveType = 0;
    int extractMemResult = 0;
    int setOwnerResult = 1;
    int killOwnerResult = 1;
    HWND owner = nullptr;
    // FindFirst answers 0x800A until the default password is this one (empty: none is needed).
    std::string requiredPassword;
    std::string defaultPassword;
    std::string dialogAnswer;
    int dialogResult = 0;
    TEnumMembersProc enumProc = nullptr;
    // One-based position in members; 0 means that no find has been made since the open.
    size_t cursor = 0;
    bool open = false;
};

State& S() {
    static State state;
    return state;
}

void Log(const std::string& line) { S().callLog += line + "\n"; }

// Zero gives "0x0". A 64-bit value needs at most 19 characters with its prefix and terminator, so
// 32 are enough.
std::string Hex(unsigned long v) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%lx", v);
    return b;
}

// Cuts the text to size - 1 and ends it with a zero: "hello" into 4 bytes gives "hel". The early
// return also keeps size - 1 from wrapping round when size is 0.
void CopyText(char* out, DWORD size, const std::string& text) {
    if (!out || size == 0) return;
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Answers null when the archive is closed, before the first find and past the end: with two
// members, cursor 3 gives null. The pointer goes into the vector, so adding members or resetting
// may invalidate it.
const DoubleMember* Current() {
    auto& s = S();
    return s.open && s.cursor > 0 && s.cursor <= s.members.size() ? &s.members[s.cursor - 1] : nullptr;
}

// Answers -1 at the end of the list and then leaves info untouched; this is what stops a caller's
// find loop.
int Fill(TDllMemberInfo* info) {
    const DoubleMember* m = Current();
    if (!m) return -1;
    std::memset(info, 0, sizeof *info);
    info->dwOriginalSize = m->size32;
    info->dwCompressedSize = m->packed32;
    info->wRatio = m->ratio;
    info->wDate = m->dosDate;
    info->wTime = m->dosTime;
    // The length is that of the target field, so the arrays of DoubleMember must be at least as
    // long as those of TDllMemberInfo.
    std::memcpy(info->szFileName, m->name, sizeof info->szFileName);
    std::memcpy(info->szAttribute, m->attribute, sizeof info->szAttribute);
    std::memcpy(info->szMode, m->mode, sizeof info->szMode);
    return 0;
}

// Sends the scripted messages in order until the window answers nonzero. Without an owner window
// nothing is sent, but a 0 is still recorded for each. The answers of successive commands pile up
// in one list until a reset.
void SendProgress() {
    auto& s = S();
    // Registering the same name gives the same message number, so sender and receiver agree
    // without sharing a constant.
    const UINT message = RegisterWindowMessage(kProgressMessageName);
    for (const auto& p : s.progress) {
        EXTRACTINGINFOEX info{};
        std::memcpy(info.exinfo.szSourceFileName, p.sourceName, kArchiverNameLength);
        std::memcpy(info.exinfo.szDestFileName, p.destName, kArchiverNameLength);
        // SendMessage returns after the window has handled the message, so info may live on the
        // stack and the answer is there to be tested.
        const LRESULT answer =
            s.owner ? SendMessage(s.owner, message, p.state, reinterpret_cast<LPARAM>(&info)) : 0;
        if (!s.answers.empty()) s.answers += ",";
        s.answers += std::to_string(answer);
        if (answer) break;
    }
}

// Here an answer of 0 stops, the reverse of SendProgress, where nonzero stops. The answer is
// logged before the test, so the member that ended the enumeration is in the log too.
void Enumerate() {
    auto& s = S();
    if (!s.enumProc) return;
    for (const auto& m : s.members) {
        TEnumMemberInfo64 e{};
        e.dwStructSize = sizeof e;
        e.llOriginalSize = m.size64;
        e.llCompressedSize = m.packed64;
        std::memcpy(e.szFileName, m.name, sizeof e.szFileName);
        // The procedure is read from the state for every member, so one installed while the loop
        // runs receives the members that follow.
        const int32_t answer = s.enumProc(&e);
        Log(std::string("EnumMember(") + m.name + ")=" + std::to_string(answer));
        if (answer == 0) break;
    }
}

}  // namespace

// ---- what the entries do ----

namespace scripted {

// The call is logged before any callback runs, so the log shows it even if a callback ends the run
// early. A stop asked for by a callback ends only that callback's loop: the file and the output
// are still written, and the scripted result is returned unchanged.
int LoggedCommand(const char* label, HWND window, const char* commandLine, char* output, DWORD outputSize) {
    auto& s = S();
    Log(std::string(label) + "(" + commandLine + "," + std::to_string(outputSize) + "," +
        (output ? "buffer" : "null") + "," + Hex(reinterpret_cast<uintptr_t>(window)) + ")");
    // Has to come before CopyText, which overwrites the buffer: the logged byte is what the caller
    // left there, 0 for a cleared buffer.
    if (output && outputSize > 0) Log(std::string("OutputFirstByte=") + std::to_string(int(output[0])));
    Enumerate();
    SendProgress();
    // An empty path means that no file is scripted. A path that cannot be opened is passed over
    // and does not alter the result.
    if (!s.writePath.empty()) {
        if (FILE* f = std::fopen(s.writePath.c_str(), "wb")) {
            std::fwrite(s.writeContent.data(), 1, s.writeContent.size(), f);
            std::fclose(f);
        }
    }
    CopyText(output, outputSize, s.output);
    return s.commandResult;
}

int Command(HWND window, const char* commandLine, char* output, DWORD outputSize) {
    return LoggedCommand("Command", window, commandLine, output, outputSize);
}

// A refused open returns before open and cursor change. A successful one rewinds the listing; as
// there is one cursor, a second open restarts the listing of the first.
HARC OpenArchive(HWND, const char* path, DWORD mode) {
    auto& s = S();
    Log(std::string("OpenArchive(") + path + "," + Hex(mode) + ")");
    if (s.openResult == 0) return nullptr;
    s.open = true;
    s.cursor = 0;
    return reinterpret_cast<HARC>(uintptr_t(0x5000));
}

// Accepts any handle, null included, and logs it as "CloseArchive(0x0)". With open false, Current
// has no member, whatever the cursor says.
int CloseArchive(HARC archive) {
    Log("CloseArchive(" + Hex(reinterpret_cast<uintptr_t>(archive)) + ")");
    S().open = false;
    return 0;
}

int FindFirst(HARC, const char* wildcard, TDllMemberInfo* info) {
    auto& s = S();
    Log(std::string("FindFirst(") + wildcard + ")");
    if (s.findFirstResult != 0) return s.findFirstResult;
    if (s.requiredPassword != s.defaultPassword) return kWarnPassword;
    s.cursor = 1;
    return Fill(info);
}

// After FindFirst put the cursor on 1, two members give one success here (2) and then -1 (3). A
// scripted result leaves the cursor where it was.
int FindNext(HARC, TDllMemberInfo* info) {
    auto& s = S();
    Log("FindNext");
    if (s.findNextResult != 0) return s.findNextResult;
    ++s.cursor;
    return Fill(info);
}

// Copies what fits and adds no terminator: "hello" into 3 bytes gives "hel" and a written count of
// 3. With a null buffer the count is still reported.
int ExtractMem(HWND, const char* commandLine, BYTE* buffer, DWORD size, time_t*, WORD*, DWORD* written) {
    auto& s = S();
    Log(std::string("ExtractMem(") + commandLine + "," + std::to_string(size) + ")");
    const size_t n = std::min<size_t>(s.memoryData.size(), size);
    if (buffer && n) std::memcpy(buffer, s.memoryData.data(), n);
    if (written) *written = DWORD(n);
    return s.extractMemResult;
}

BOOL CheckArchive(const char* path, int mode) {
    Log(std::string("CheckArchive(") + path + "," + std::to_string(mode) + ")");
    return S().checkResult;
}

int GetArchiveType(const char* path) {
    Log(std::string("GetArchiveType(") + path + ")");
    return S().archiveType;
}

BOOL SetOwnerWindowEx(HWND window, TArchiverCallback) {
    Log("SetOwnerWindowEx(" + Hex(reinterpret_cast<uintptr_t>(window)) + ")");
    S().owner = window;
    return S().setOwnerResult;
}

BOOL KillOwnerWindowEx(HWND window) {
    Log("KillOwnerWindowEx(" + Hex(reinterpret_cast<uintptr_t>(window)) + ")");
    S().owner = nullptr;
    return S().killOwnerResult;
}

// The size does not steer anything; it is logged so that a test can check what the caller passed.
BOOL SetEnumMembersProc64(TEnumMembersProc proc, DWORD size) {
    Log("SetEnumMembersProc64(" + std::to_string(size) + ")");
    S().enumProc = proc;
    return 1;
}

int GetFileNameEx(HARC, char* buffer, int size) {
    const DoubleMember* m = Current();
    if (!m) return -1;
    const int length = int(strnlen(m->name, sizeof m->name));
    if (buffer && size > length) std::memcpy(buffer, m->name, size_t(length) + 1);
    return length;
}

BOOL ClearEnumMembersProc64() {
    Log("ClearEnumMembersProc64");
    S().enumProc = nullptr;
    return 1;
}

// This and the other Ex entries ignore the handle and answer for the member of the last find. When
// they answer 0, the caller's variable is untouched.
BOOL GetWriteTimeEx(HARC, FILETIME* t) {
    const DoubleMember* m = Current();
    if (!m || !m->hasEx) return 0;
    *t = m->writeTime;
    return 1;
}
BOOL GetAccessTimeEx(HARC, FILETIME* t) {
    const DoubleMember* m = Current();
    if (!m || !m->hasEx) return 0;
    *t = m->accessTime;
    return 1;
}
BOOL GetCreateTimeEx(HARC, FILETIME* t) {
    const DoubleMember* m = Current();
    if (!m || !m->hasEx) return 0;
    *t = m->createTime;
    return 1;
}
// Independent of size32, so a member can be scripted with a size that does not fit in 32 bits.
BOOL GetOriginalSizeEx(HARC, uint64_t* size) {
    const DoubleMember* m = Current();
    if (!m || !m->hasEx) return 0;
    *size = m->size64;
    return 1;
}
BOOL GetCompressedSizeEx(HARC, uint64_t* size) {
    const DoubleMember* m = Current();
    if (!m || !m->hasEx) return 0;
    *size = m->packed64;
    return 1;
}

}  // namespace scripted

// ---- the common entry set ----

// DOUBLE_KEPT(Name) is 0 when the variant defines DOUBLE_LEAVE_OUT_<Name> (to 1, as -D does), else 1.
#define DOUBLE_SECOND(first, second, ...) second
// The comma made by DOUBLE_LEFT_OUT_IF_1 appears only after expansion; this extra pass lets it
// separate arguments.
#define DOUBLE_SECOND_OF(...) DOUBLE_SECOND(__VA_ARGS__)
#define DOUBLE_LEFT_OUT_IF_1 ~, 0
// Left out: the paste gives DOUBLE_LEFT_OUT_IF_1, the list becomes "~, 0, 1, ~" and its second
// item is 0. Kept: the paste gives one unknown name, the list is "name, 1, ~" and the second item
// is 1.
#define DOUBLE_KEPT(Name) \
    DOUBLE_SECOND_OF(DOUBLE_CAT(DOUBLE_LEFT_OUT_IF_, DOUBLE_CAT(DOUBLE_LEAVE_OUT_, Name)), 1, ~)
#define DOUBLE_WHEN_KEPT_0(...)
#define DOUBLE_WHEN_KEPT_1(...) __VA_ARGS__
#define DOUBLE_WHEN_KEPT(Name) DOUBLE_CAT(DOUBLE_WHEN_KEPT_, DOUBLE_KEPT(Name))

// Params and Args bring their own parentheses, so they form the signature and the call as they
// stand. For an entry left out nothing is generated, and GetProcAddress does not find it.
#define DOUBLE_DEFINE_ENTRY(ExportedName, Name, Result, Params, Args) \
    DOUBLE_WHEN_KEPT(Name)(DOUBLE_EXPORT Result ExportedName Params { return scripted::Name Args; })
#ifndef DOUBLE_COMMAND_NAME
// By default the command entry carries the bare prefix, with no suffix.
#define DOUBLE_COMMAND_NAME DOUBLE_PREFIX
#endif
#define DOUBLE_COMMAND_ENTRY(Ctx, Name, Suffix, Result, Params, Args, ...) \
    DOUBLE_DEFINE_ENTRY(DOUBLE_COMMAND_NAME, Name, Result, Params, Args)
#define DOUBLE_SUFFIXED_ENTRY(Ctx, Name, Suffix, Result, Params, Args, ...) \
    DOUBLE_DEFINE_ENTRY(DOUBLE_ENTRY(Name), Name, Result, Params, Args)

// Neither generating macro reads Ctx, so a lone ~ will do for it.
ARCHIVER_COMMAND_ENTRY(DOUBLE_COMMAND_ENTRY, ~)
ARCHIVER_SUFFIXED_ENTRIES(DOUBLE_SUFFIXED_ENTRY, ~)

#ifdef DOUBLE_PACK_COMMAND_NAME
DOUBLE_EXPORT int DOUBLE_PACK_COMMAND_NAME(HWND window, const char* commandLine, char* output,
                                           DWORD outputSize) {
    // Runs the same script as Command, so the result set for "Command" applies here as well.
    return scripted::LoggedCommand("PackCommand", window, commandLine, output, outputSize);
}
#endif

// The password entries of the YZ1 DLLs, in the variants that define DOUBLE_PASSWORD_ENTRIES
// (DOUBLE_NO_PASSWORD_DIALOG leaves the dialog out).
#ifdef DOUBLE_PASSWORD_ENTRIES
DOUBLE_EXPORT int DOUBLE_ENTRY(SetDefaultPassword)(HARC archive, const char* password) {
    // Any password is accepted here; a wrong one shows at the next FindFirst.
    Log("SetDefaultPassword(" + Hex(reinterpret_cast<uintptr_t>(archive)) + "," + password + ")");
    S().defaultPassword = password;
    return 0;
}
#ifndef DOUBLE_NO_PASSWORD_DIALOG
// The answer goes to the caller's buffer alone. It does not become the default password until the
// caller hands it to SetDefaultPassword.
DOUBLE_EXPORT int DOUBLE_ENTRY(PasswordDialog)(HWND window, char* buffer, DWORD size) {
    Log("PasswordDialog(" + Hex(reinterpret_cast<uintptr_t>(window)) + "," + std::to_string(size) + ")");
    CopyText(buffer, size, S().dialogAnswer);
    return S().dialogResult;
}
#endif
#endif

// ---- control ----

DOUBLE_EXPORT void DoubleReset() { S() = State{}; }
DOUBLE_EXPORT void DoubleAddMember(const DoubleMember* m) { S().members.push_back(*m); }
DOUBLE_EXPORT void DoubleAddProgress(const DoubleProgress* p) { S().progress.push_back(*p); }
DOUBLE_EXPORT void DoubleSetOutput(const char* text) { S().output = text; }
// The explicit length keeps zero bytes, where DoubleSetOutput ends at the first one.
DOUBLE_EXPORT void DoubleSetMemoryData(const void* data, DWORD size) {
    S().memoryData.assign(static_cast<const char*>(data), size);
}
// Stays in force until a reset: every later command writes the file anew.
DOUBLE_EXPORT void DoubleSetWriteOnCommand(const char* path, const void* data, DWORD size) {
    S().writePath = path;
    S().writeContent.assign(static_cast<const char*>(data), size);
}
DOUBLE_EXPORT void DoubleSetPassword(const char* required, const char* dialogAnswer) {
    S().requiredPassword = required;
    S().dialogAnswer = dialogAnswer;
}
// The pointer goes into the live log and may dangle after the next logged call or a reset, so copy
// the text at once.
DOUBLE_EXPORT const char* DoubleCallLog() { return S().callLog.c_str(); }
DOUBLE_EXPORT const char* DoubleProgressAnswers() { return S().answers.c_str(); }

// A name that is not in the chain changes nothing and is not reported.
DOUBLE_EXPORT void DoubleSetResult(const char* entry, int result) {
    auto& s = S();
    const std::string e = entry;
    if (e == "Command")
        s.commandResult = result;
    else if (e == "OpenArchive")
        s.openResult = result;
    else if (e == "FindFirst")
        s.findFirstResult = result;
    else if (e == "FindNext")
        s.findNextResult = result;
    else if (e == "CheckArchive")
        s.checkResult = result;
    else if (e == "GetArchiveType")
        s.archiveType = result;
    else if (e == "ExtractMem")
        s.extractMemResult = result;
    else if (e == "SetOwnerWindowEx")
        s.setOwnerResult = result;
    else if (e == "KillOwnerWindowEx")
        s.killOwnerResult = result;
    else if (e == "PasswordDialog")
        s.dialogResult = result;
}
