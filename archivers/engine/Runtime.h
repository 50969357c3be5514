// The state of one archiver DLL and its whole entry set: open archive handles, the owner window,
// the enumeration procedure, and the one command that may run at a time. Each DLL has one runtime,
// made by ARCENGINE_DEFINE_DLL (Exports.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "ArchiverDllInterface.h"
#include "Command.h"
#include "Format.h"

namespace arc {

struct TDllDescription {
    const char* name;  // "UNLHA32.DLL"
    const TFormat& format;
    TDialectParser parser;
    WORD version;  // GetVersion: major * 100 + minor
};

class TRuntime {
public:
    explicit TRuntime(const TDllDescription& description);
    ~TRuntime();

    int Command(HWND window, const char* commandLine, char* output, DWORD outputSize);
    int ExtractMem(HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize, time_t* time,
                   WORD* attributes, DWORD* writtenSize);
    BOOL CheckArchive(const char* archivePath, int mode);
    int GetArchiveType(const char* archivePath);
    WORD GetVersion() const { return description_.version; }
    BOOL GetRunning() const { return running_.load() ? 1 : 0; }

    HARC OpenArchive(HWND window, const char* archivePath, DWORD mode);
    int CloseArchive(HARC archive);
    int FindFirst(HARC archive, const char* wildcard, TDllMemberInfo* info);
    int FindNext(HARC archive, TDllMemberInfo* info);
    BOOL GetWriteTimeEx(HARC archive, FILETIME* time);
    BOOL GetCreateTimeEx(HARC archive, FILETIME* time);
    BOOL GetAccessTimeEx(HARC archive, FILETIME* time);
    BOOL GetOriginalSizeEx(HARC archive, uint64_t* size);
    BOOL GetCompressedSizeEx(HARC archive, uint64_t* size);

    BOOL SetOwnerWindowEx(HWND window, TArchiverCallback callback);
    BOOL KillOwnerWindowEx(HWND window);
    BOOL SetEnumMembersProc64(TEnumMembersProc proc, DWORD recordSize);
    BOOL ClearEnumMembersProc64();

private:
    struct TOpenArchive;
    [[nodiscard]] std::shared_ptr<TOpenArchive> Find(HARC archive);
    int RunCommand(std::string_view line, bool memory, char* output, DWORD outputSize,
                   const void* memoryTarget);

    const TDllDescription& description_;
    std::mutex stateMutex_;  // guards the fields below
    std::map<uintptr_t, std::shared_ptr<TOpenArchive>> archives_;
    uintptr_t nextHandle_ = 0x1000;
    HWND ownerWindow_ = nullptr;
    TEnumMembersProc enumProc_ = nullptr;
    std::mutex commandMutex_;  // one command at a time
    std::atomic<bool> running_{false};
};

}  // namespace arc
