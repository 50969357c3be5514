#include "ArchiverDll.h"

#include "ArchiverErrors.h"
#include "D2Utils.h"
#include "DynamicLibrary.h"

// ---- TCustomArchiverDll ----

TCustomArchiverDll::~TCustomArchiverDll() { TCustomArchiverDll::Unload(); }

void TCustomArchiverDll::Unload() {
    CommandProc = nullptr;
    OpenArchiveProc = nullptr;
    CloseArchiveProc = nullptr;
    FindFirstProc = nullptr;
    FindNextProc = nullptr;
    ExtractMemProc = nullptr;
    CheckArchiveProc = nullptr;
    SetOwnerWindowExProc = nullptr;
    KillOwnerWindowExProc = nullptr;
    GetWriteTimeExProc = nullptr;
    GetCreateTimeExProc = nullptr;
    GetAccessTimeExProc = nullptr;
    GetOriginalSizeExProc = nullptr;
    GetCompressedSizeExProc = nullptr;
    GetArchiveTypeProc = nullptr;
    SetEnumMembersProc64Proc = nullptr;
    ClearEnumMembersProc64Proc = nullptr;
}

void* TCustomArchiverDll::EntryPointer(int index) const {
    const void* pointers[kEntryCount] = {
        reinterpret_cast<void*>(CommandProc),           reinterpret_cast<void*>(OpenArchiveProc),
        reinterpret_cast<void*>(CloseArchiveProc),      reinterpret_cast<void*>(FindFirstProc),
        reinterpret_cast<void*>(FindNextProc),          reinterpret_cast<void*>(ExtractMemProc),
        reinterpret_cast<void*>(CheckArchiveProc),      reinterpret_cast<void*>(SetOwnerWindowExProc),
        reinterpret_cast<void*>(KillOwnerWindowExProc), reinterpret_cast<void*>(GetWriteTimeExProc),
        reinterpret_cast<void*>(GetCreateTimeExProc),   reinterpret_cast<void*>(GetAccessTimeExProc),
        reinterpret_cast<void*>(GetOriginalSizeExProc), reinterpret_cast<void*>(GetCompressedSizeExProc),
        reinterpret_cast<void*>(GetArchiveTypeProc),    reinterpret_cast<void*>(SetEnumMembersProc64Proc),
        reinterpret_cast<void*>(ClearEnumMembersProc64Proc)};
    return index >= 0 && index < kEntryCount ? const_cast<void*>(pointers[index]) : nullptr;
}

int TCustomArchiverDll::Command(HWND window, const std::string&, const char* commandLine, char* output,
                                DWORD outputSize) {
    return CommandProc(window, commandLine, outputSize == 0 ? nullptr : output, outputSize);
}

int TCustomArchiverDll::PackCommand(HWND window, const std::string& archiveFileName, const char* commandLine,
                                    char* output, DWORD outputSize) {
    return Command(window, archiveFileName, commandLine, output, outputSize);
}

BOOL TCustomArchiverDll::CheckArchive(const char* fileName, int mode) { return CheckArchiveProc(fileName, mode); }

int TCustomArchiverDll::CloseArchive(HARC archive) { return CloseArchiveProc(archive); }

int TCustomArchiverDll::ExtractMem(HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize,
                                   time_t* time, WORD* attributes, DWORD* writtenSize) {
    return ExtractMemProc(window, commandLine, buffer, bufferSize, time, attributes, writtenSize);
}

int TCustomArchiverDll::FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info) {
    const int result = FindFirstProc(archive, wildcard.c_str(), &info.Info);
    if (result == 0) CompleteMemberInfo(archive, info);
    return result;
}

int TCustomArchiverDll::FindNext(HARC archive, TArcMemberInfo& info) {
    const int result = FindNextProc(archive, &info.Info);
    if (result == 0) CompleteMemberInfo(archive, info);
    return result;
}

BOOL TCustomArchiverDll::KillOwnerWindowEx(HWND window) {
    return KillOwnerWindowExProc ? KillOwnerWindowExProc(window) : 0;
}

HARC TCustomArchiverDll::OpenArchive(HWND window, const std::string& fileName, DWORD mode) {
    return OpenArchiveProc(window, fileName.c_str(), mode);
}

BOOL TCustomArchiverDll::SetOwnerWindowEx(HWND window, TArchiverCallback callback) {
    return SetOwnerWindowExProc ? SetOwnerWindowExProc(window, callback) : 0;
}

BOOL TCustomArchiverDll::GetWriteTimeEx(HARC archive, FILETIME& time) {
    return GetWriteTimeExProc ? GetWriteTimeExProc(archive, &time) : 0;
}

BOOL TCustomArchiverDll::GetCreateTimeEx(HARC archive, FILETIME& time) {
    return GetCreateTimeExProc ? GetCreateTimeExProc(archive, &time) : 0;
}

BOOL TCustomArchiverDll::GetAccessTimeEx(HARC archive, FILETIME& time) {
    return GetAccessTimeExProc ? GetAccessTimeExProc(archive, &time) : 0;
}

BOOL TCustomArchiverDll::GetOriginalSizeEx(HARC archive, uint64_t& size) {
    return GetOriginalSizeExProc ? GetOriginalSizeExProc(archive, &size) : 0;
}

BOOL TCustomArchiverDll::GetCompressedSizeEx(HARC archive, uint64_t& size) {
    return GetCompressedSizeExProc ? GetCompressedSizeExProc(archive, &size) : 0;
}

int TCustomArchiverDll::GetArchiveType(const char* fileName) { return GetArchiveTypeProc(fileName); }

BOOL TCustomArchiverDll::SetEnumMembersProc64(TEnumMembersProc proc, DWORD recordSize) {
    return SetEnumMembersProc64Proc ? SetEnumMembersProc64Proc(proc, recordSize) : 0;
}

BOOL TCustomArchiverDll::ClearEnumMembersProc64() {
    return ClearEnumMembersProc64Proc ? ClearEnumMembersProc64Proc() : 0;
}

void TCustomArchiverDll::CompleteMemberInfo(HARC archive, TArcMemberInfo& info) {
    // The record is packed: fill aligned locals and copy them in.
    const WORD date = info.Info.wDate;
    const WORD time = info.Info.wTime;
    FILETIME writeTime{}, accessTime{}, createTime{};
    if (!GetWriteTimeEx(archive, writeTime)) DosDateTimeToUtc(date, time, writeTime);
    if (!GetAccessTimeEx(archive, accessTime)) DosDateTimeToUtc(date, time, accessTime);
    if (!GetCreateTimeEx(archive, createTime)) DosDateTimeToUtc(date, time, createTime);
    uint64_t originalSize = 0, compressedSize = 0;
    if (!GetOriginalSizeEx(archive, originalSize)) originalSize = info.Info.dwOriginalSize;
    if (!GetCompressedSizeEx(archive, compressedSize)) compressedSize = info.Info.dwCompressedSize;
    info.ftLastWriteTime = writeTime;
    info.ftLastAccessTime = accessTime;
    info.ftCreationTime = createTime;
    info.llOriginalSize = originalSize;
    info.llCompressedSize = compressedSize;
}

// ---- ResolveEntry ----

bool ResolveEntry(void*& entry, HMODULE module, const std::string& entryName, bool mustExist) {
    if (entry) return true;
    entry = GetProcAddress(module, entryName);
    if (entry) return true;
    char modulePath[257];
    GetModuleFileName(module, modulePath, sizeof modulePath);
    if (!mustExist) return false;
    throw EEntryNotFound(modulePath, entryName);
}

// ---- TArchiverDll ----

TArchiverDll::TArchiverDll(std::string description, std::string dllFileName, std::string prefix)
    : Description(std::move(description)), DllFileName(std::move(dllFileName)), Prefix(std::move(prefix)) {}

TArchiverDll::~TArchiverDll() { TArchiverDll::Unload(); }

void TArchiverDll::Load() {
    if (!Module) Module = LoadLibrary(DllFileName);
    if (!Module) throw ENoArchiverDLL(Description, DllFileName);
}

void TArchiverDll::Unload() {
    TCustomArchiverDll::Unload();
    if (Module) FreeLibrary(Module);
    Module = nullptr;
}

int TArchiverDll::Command(HWND window, const std::string& archiveFileName, const char* commandLine, char* output,
                          DWORD outputSize) {
    Load();
    Resolve(CommandProc, "", true);
    return TCustomArchiverDll::Command(window, archiveFileName, commandLine, output, outputSize);
}

BOOL TArchiverDll::CheckArchive(const char* fileName, int mode) {
    Load();
    Resolve(CheckArchiveProc, "CheckArchive", true);
    return TCustomArchiverDll::CheckArchive(fileName, mode);
}

int TArchiverDll::CloseArchive(HARC archive) {
    Load();
    Resolve(CloseArchiveProc, "CloseArchive", true);
    return TCustomArchiverDll::CloseArchive(archive);
}

int TArchiverDll::ExtractMem(HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize, time_t* time,
                             WORD* attributes, DWORD* writtenSize) {
    Resolve(ExtractMemProc, "ExtractMem", true);
    return TCustomArchiverDll::ExtractMem(window, commandLine, buffer, bufferSize, time, attributes, writtenSize);
}

int TArchiverDll::FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info) {
    Load();
    Resolve(FindFirstProc, "FindFirst", true);
    return TCustomArchiverDll::FindFirst(archive, wildcard, info);
}

int TArchiverDll::FindNext(HARC archive, TArcMemberInfo& info) {
    Resolve(FindNextProc, "FindNext", true);
    return TCustomArchiverDll::FindNext(archive, info);
}

BOOL TArchiverDll::KillOwnerWindowEx(HWND window) {
    Resolve(KillOwnerWindowExProc, "KillOwnerWindowEx", false);
    return TCustomArchiverDll::KillOwnerWindowEx(window);
}

HARC TArchiverDll::OpenArchive(HWND window, const std::string& fileName, DWORD mode) {
    Load();
    Resolve(OpenArchiveProc, "OpenArchive", true);
    return TCustomArchiverDll::OpenArchive(window, fileName, mode);
}

BOOL TArchiverDll::SetOwnerWindowEx(HWND window, TArchiverCallback callback) {
    Resolve(SetOwnerWindowExProc, "SetOwnerWindowEx", false);
    return TCustomArchiverDll::SetOwnerWindowEx(window, callback);
}

BOOL TArchiverDll::GetWriteTimeEx(HARC archive, FILETIME& time) {
    Resolve(GetWriteTimeExProc, "GetWriteTimeEx", false);
    return TCustomArchiverDll::GetWriteTimeEx(archive, time);
}

BOOL TArchiverDll::GetCreateTimeEx(HARC archive, FILETIME& time) {
    Resolve(GetCreateTimeExProc, "GetCreateTimeEx", false);
    return TCustomArchiverDll::GetCreateTimeEx(archive, time);
}

BOOL TArchiverDll::GetAccessTimeEx(HARC archive, FILETIME& time) {
    Resolve(GetAccessTimeExProc, "GetAccessTimeEx", false);
    return TCustomArchiverDll::GetAccessTimeEx(archive, time);
}

BOOL TArchiverDll::GetOriginalSizeEx(HARC archive, uint64_t& size) {
    Resolve(GetOriginalSizeExProc, "GetOriginalSizeEx", false);
    return TCustomArchiverDll::GetOriginalSizeEx(archive, size);
}

BOOL TArchiverDll::GetCompressedSizeEx(HARC archive, uint64_t& size) {
    Resolve(GetCompressedSizeExProc, "GetCompressedSizeEx", false);
    return TCustomArchiverDll::GetCompressedSizeEx(archive, size);
}

int TArchiverDll::GetArchiveType(const char* fileName) {
    Load();
    Resolve(GetArchiveTypeProc, "GetArchiveType", true);
    return TCustomArchiverDll::GetArchiveType(fileName);
}

BOOL TArchiverDll::SetEnumMembersProc64(TEnumMembersProc proc, DWORD recordSize) {
    Load();
    Resolve(SetEnumMembersProc64Proc, "SetEnumMembersProc64", false);
    return TCustomArchiverDll::SetEnumMembersProc64(proc, recordSize);
}

BOOL TArchiverDll::ClearEnumMembersProc64() {
    Load();
    Resolve(ClearEnumMembersProc64Proc, "ClearEnumMembersProc64", false);
    return TCustomArchiverDll::ClearEnumMembersProc64();
}
