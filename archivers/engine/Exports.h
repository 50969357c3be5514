// The entry set of one archiver DLL, with C linkage under the DLL's prefix. A DLL is then:
//
//   static const TMyFormat format;
//   static const arc::TDllDescription description{"MY32.DLL", format, arc::ParseLhaCommand, 100};
//   ARCENGINE_DEFINE_DLL(My, description)
//
// which exports My, MyOpenArchive, MyFindFirst, ... and MyGetVersion, MyGetRunning. No exception
// ever leaves an entry: the caller is C.
#pragma once

#include "ArchiverDllInterface.h"
#include "ResultCodes.h"
#include "Runtime.h"

namespace arc {

// The entry's failure value for any exception (in practice only std::bad_alloc can arise).
template <typename Result, typename Call>
Result Guarded(Result onFailure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace arc

#define ARCENGINE_EXPORT extern "C" __attribute__((visibility("default")))

#define ARCENGINE_DEFINE_DLL(Prefix, description)                                                           \
    namespace {                                                                                             \
    arc::TRuntime& Prefix##Runtime() {                                                                      \
        static arc::TRuntime runtime(description);                                                          \
        return runtime;                                                                                     \
    }                                                                                                       \
    }                                                                                                       \
    ARCENGINE_EXPORT int Prefix(HWND window, const char* line, char* output, DWORD size) {                  \
        return arc::Guarded(int(arc::kErrNoMemory),                                                         \
                            [&] { return Prefix##Runtime().Command(window, line, output, size); });         \
    }                                                                                                       \
    ARCENGINE_EXPORT HARC Prefix##OpenArchive(HWND window, const char* path, DWORD mode) {                  \
        return arc::Guarded(HARC(nullptr),                                                                  \
                            [&] { return Prefix##Runtime().OpenArchive(window, path, mode); });             \
    }                                                                                                       \
    ARCENGINE_EXPORT int Prefix##CloseArchive(HARC archive) {                                               \
        return arc::Guarded(int(arc::kErrHarcNotOpened),                                                    \
                            [&] { return Prefix##Runtime().CloseArchive(archive); });                       \
    }                                                                                                       \
    ARCENGINE_EXPORT int Prefix##FindFirst(HARC archive, const char* wildcard, TDllMemberInfo* info) {      \
        return arc::Guarded(int(arc::kErrNoMemory),                                                         \
                            [&] { return Prefix##Runtime().FindFirst(archive, wildcard, info); });          \
    }                                                                                                       \
    ARCENGINE_EXPORT int Prefix##FindNext(HARC archive, TDllMemberInfo* info) {                             \
        return arc::Guarded(int(arc::kErrNoMemory),                                                         \
                            [&] { return Prefix##Runtime().FindNext(archive, info); });                     \
    }                                                                                                       \
    ARCENGINE_EXPORT int Prefix##ExtractMem(HWND window, const char* line, BYTE* buffer, DWORD size,        \
                                            time_t* time, WORD* attributes, DWORD* written) {               \
        return arc::Guarded(int(arc::kErrNoMemory), [&] {                                                   \
            return Prefix##Runtime().ExtractMem(window, line, buffer, size, time, attributes, written);     \
        });                                                                                                 \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##CheckArchive(const char* path, int mode) {                                \
        return arc::Guarded(BOOL(0), [&] { return Prefix##Runtime().CheckArchive(path, mode); });           \
    }                                                                                                       \
    ARCENGINE_EXPORT int Prefix##GetArchiveType(const char* path) {                                         \
        return arc::Guarded(int(-1), [&] { return Prefix##Runtime().GetArchiveType(path); });               \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##SetOwnerWindowEx(HWND window, TArchiverCallback callback) {               \
        return arc::Guarded(BOOL(0), [&] { return Prefix##Runtime().SetOwnerWindowEx(window, callback); }); \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##KillOwnerWindowEx(HWND window) {                                          \
        return arc::Guarded(BOOL(0), [&] { return Prefix##Runtime().KillOwnerWindowEx(window); });          \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##GetWriteTimeEx(HARC archive, FILETIME* time) {                            \
        return arc::Guarded(BOOL(0), [&] { return Prefix##Runtime().GetWriteTimeEx(archive, time); });      \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##GetCreateTimeEx(HARC archive, FILETIME* time) {                           \
        return arc::Guarded(BOOL(0), [&] { return Prefix##Runtime().GetCreateTimeEx(archive, time); });     \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##GetAccessTimeEx(HARC archive, FILETIME* time) {                           \
        return arc::Guarded(BOOL(0), [&] { return Prefix##Runtime().GetAccessTimeEx(archive, time); });     \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##GetOriginalSizeEx(HARC archive, uint64_t* size) {                         \
        return arc::Guarded(BOOL(0), [&] { return Prefix##Runtime().GetOriginalSizeEx(archive, size); });   \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##GetCompressedSizeEx(HARC archive, uint64_t* size) {                       \
        return arc::Guarded(BOOL(0), [&] { return Prefix##Runtime().GetCompressedSizeEx(archive, size); }); \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##SetEnumMembersProc64(TEnumMembersProc proc, DWORD recordSize) {           \
        return arc::Guarded(BOOL(0),                                                                        \
                            [&] { return Prefix##Runtime().SetEnumMembersProc64(proc, recordSize); });      \
    }                                                                                                       \
    ARCENGINE_EXPORT BOOL Prefix##ClearEnumMembersProc64() {                                                \
        return arc::Guarded(BOOL(0), [&] { return Prefix##Runtime().ClearEnumMembersProc64(); });           \
    }                                                                                                       \
    ARCENGINE_EXPORT WORD Prefix##GetVersion() { return Prefix##Runtime().GetVersion(); }                   \
    ARCENGINE_EXPORT BOOL Prefix##GetRunning() { return Prefix##Runtime().GetRunning(); }
