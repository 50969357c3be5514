// The common entry set of the archiver DLLs, as one table. Everything that names, declares, resolves,
// forwards or exports an entry is generated from it: the entry typedefs below, the binding's pointers
// and operations (library/core/ArchiverDll.*), the exports and runtime of our own DLLs
// (archivers/engine/Exports.h, Runtime.h) and the scripted test DLL (tests/double).
#pragma once

#include <arckit/abi/ArchiverRecords.h>
#include <arckit/abi/ResultCodes.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iterator>

namespace arckit {

// Whether a binding may do without the entry.
enum class TEntryPresence {
    Required,  // a DLL without it cannot be used: EEntryNotFound
    Optional,  // missing: the operation answers the failure value and looks again next time
};

// Whether TArchiverDll loads the DLL before it resolves the entry, or relies on an earlier operation
// (the driver's LoadDLL, or one that loads) having loaded it.
enum class TEntryLoading {
    LoadsDll,
    DllLoaded,
};

// X(Ctx, Name, Suffix, Result, Params, Args, Presence, Loading, Failure)
//   Ctx       passed through unchanged, for generators that need more than the row
//   Name      the entry's token: the binding's pointer is Name##Proc, our DLLs export Prefix##Name
//   Suffix    what follows the DLL's prefix in the entry's name
//   Result, Params, Args   the signature, and its parameter names in order
//   Presence, Loading      as above
//   Failure   what the entry answers when it cannot work at all: a missing optional entry through
//             the binding, an entry of ours that failed inside (out of memory)
//
// GetFileNameEx gives the whole stored name of the member FindFirst/FindNext found last, which the
// record's 513-byte field may cut: it answers the name's length in bytes and copies the name with
// its NUL only when size is larger than that; -1 when no member was found.
//
// The command entry is the bare prefix; the others carry a suffix. A DLL may spell the two groups
// with different prefixes (a ZIP packer's "Zip" beside listing entries "UnZip..."), so each group
// is a list of its own.
#define ARCHIVER_COMMAND_ENTRY(X, Ctx)                                                               \
    X(Ctx, Command, "", int, (HWND window, const char* commandLine, char* output, DWORD outputSize), \
      (window, commandLine, output, outputSize), Required, LoadsDll, kErrNoMemory)

#define ARCHIVER_SUFFIXED_ENTRIES(X, Ctx)                                                                    \
    X(Ctx, OpenArchive, "OpenArchive", HARC, (HWND window, const char* archivePath, DWORD mode),             \
      (window, archivePath, mode), Required, LoadsDll, nullptr)                                              \
    X(Ctx, CloseArchive, "CloseArchive", int, (HARC archive), (archive), Required, LoadsDll,                 \
      kErrHarcNotOpened)                                                                                     \
    X(Ctx, FindFirst, "FindFirst", int, (HARC archive, const char* wildcard, TDllMemberInfo* info),          \
      (archive, wildcard, info), Required, LoadsDll, kErrNoMemory)                                           \
    X(Ctx, FindNext, "FindNext", int, (HARC archive, TDllMemberInfo * info), (archive, info), Required,      \
      DllLoaded, kErrNoMemory)                                                                               \
    X(Ctx, ExtractMem, "ExtractMem", int,                                                                    \
      (HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize, time_t* time, WORD* attributes, \
       DWORD* writtenSize),                                                                                  \
      (window, commandLine, buffer, bufferSize, time, attributes, writtenSize), Required, DllLoaded,         \
      kErrNoMemory)                                                                                          \
    X(Ctx, CheckArchive, "CheckArchive", BOOL, (const char* archivePath, int mode), (archivePath, mode),     \
      Required, LoadsDll, 0)                                                                                 \
    X(Ctx, SetOwnerWindowEx, "SetOwnerWindowEx", BOOL, (HWND window, TArchiverCallback callback),            \
      (window, callback), Optional, DllLoaded, 0)                                                            \
    X(Ctx, KillOwnerWindowEx, "KillOwnerWindowEx", BOOL, (HWND window), (window), Optional, DllLoaded, 0)    \
    X(Ctx, GetWriteTimeEx, "GetWriteTimeEx", BOOL, (HARC archive, FILETIME * time), (archive, time),         \
      Optional, DllLoaded, 0)                                                                                \
    X(Ctx, GetCreateTimeEx, "GetCreateTimeEx", BOOL, (HARC archive, FILETIME * time), (archive, time),       \
      Optional, DllLoaded, 0)                                                                                \
    X(Ctx, GetAccessTimeEx, "GetAccessTimeEx", BOOL, (HARC archive, FILETIME * time), (archive, time),       \
      Optional, DllLoaded, 0)                                                                                \
    X(Ctx, GetOriginalSizeEx, "GetOriginalSizeEx", BOOL, (HARC archive, uint64_t * size), (archive, size),   \
      Optional, DllLoaded, 0)                                                                                \
    X(Ctx, GetCompressedSizeEx, "GetCompressedSizeEx", BOOL, (HARC archive, uint64_t * size),                \
      (archive, size), Optional, DllLoaded, 0)                                                               \
    X(Ctx, GetArchiveType, "GetArchiveType", int, (const char* archivePath), (archivePath), Required,        \
      LoadsDll, -1)                                                                                          \
    X(Ctx, SetEnumMembersProc64, "SetEnumMembersProc64", BOOL, (TEnumMembersProc proc, DWORD recordSize),    \
      (proc, recordSize), Optional, LoadsDll, 0)                                                             \
    X(Ctx, ClearEnumMembersProc64, "ClearEnumMembersProc64", BOOL, (), (), Optional, LoadsDll, 0)            \
    X(Ctx, GetFileNameEx, "GetFileNameEx", int, (HARC archive, char* buffer, int size),                      \
      (archive, buffer, size), Optional, DllLoaded, -1)

// The whole set, in the order of the binding's pointers.
#define ARCHIVER_ENTRIES(X, Ctx) ARCHIVER_COMMAND_ENTRY(X, Ctx) ARCHIVER_SUFFIXED_ENTRIES(X, Ctx)

// ---- what the table gives every user ----

// TArcCommandProc, TArcOpenArchiveProc, ...
#define ARCHIVER_ENTRY_TYPEDEF(Ctx, Name, Suffix, Result, Params, ...) \
    using TArc##Name##Proc = Result(*) Params;
extern "C" {
ARCHIVER_ENTRIES(ARCHIVER_ENTRY_TYPEDEF, ~)
}
#undef ARCHIVER_ENTRY_TYPEDEF

// TArchiverEntry::Command, TArchiverEntry::OpenArchive, ...
#define ARCHIVER_ENTRY_ENUMERATOR(Ctx, Name, ...) Name,
enum class TArchiverEntry { ARCHIVER_ENTRIES(ARCHIVER_ENTRY_ENUMERATOR, ~) };
#undef ARCHIVER_ENTRY_ENUMERATOR

#define ARCHIVER_ENTRY_ONE(...) +1
inline constexpr int kArchiverEntryCount = 0 ARCHIVER_ENTRIES(ARCHIVER_ENTRY_ONE, ~);
#undef ARCHIVER_ENTRY_ONE

// One row, typed: TArchiverEntryRow<TArchiverEntry::FindNext>::mustExist, ::failure, ...
template <TArchiverEntry>
struct TArchiverEntryRow;

#define ARCHIVER_ENTRY_ROW(Ctx, Name, Suffix, ResultType, Params, Args, Presence, Loading, Failure) \
    template <>                                                                                     \
    struct TArchiverEntryRow<TArchiverEntry::Name> {                                                \
        using Proc = TArc##Name##Proc;                                                              \
        using Result = ResultType;                                                                  \
        static constexpr const char* suffix = Suffix;                                               \
        static constexpr bool mustExist = TEntryPresence::Presence == TEntryPresence::Required;     \
        static constexpr bool loadsDll = TEntryLoading::Loading == TEntryLoading::LoadsDll;         \
        static constexpr Result failure = Result(Failure);                                          \
    };
ARCHIVER_ENTRIES(ARCHIVER_ENTRY_ROW, ~)
#undef ARCHIVER_ENTRY_ROW

// The rows as data, in table order, for code that walks the set (loaders, checks, tests).
struct TArchiverEntryInfo {
    TArchiverEntry entry;
    const char* suffix;
    bool mustExist;
    bool loadsDll;
};

#define ARCHIVER_ENTRY_INFO(Ctx, Name, Suffix, Result, Params, Args, Presence, Loading, Failure)           \
    TArchiverEntryInfo{TArchiverEntry::Name, Suffix, TEntryPresence::Presence == TEntryPresence::Required, \
                       TEntryLoading::Loading == TEntryLoading::LoadsDll},
inline constexpr TArchiverEntryInfo kArchiverEntries[] = {ARCHIVER_ENTRIES(ARCHIVER_ENTRY_INFO, ~)};
#undef ARCHIVER_ENTRY_INFO

static_assert(std::size(kArchiverEntries) == size_t(kArchiverEntryCount));

}  // namespace arckit
