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

#include "Command.h"
#include "DllInterface.h"
#include "Format.h"
#include "MemberRecords.h"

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

    // The common entry set, one operation per entry of the table (ArchiverEntries.h), with the
    // entry's own signature: Command, OpenArchive, CloseArchive, FindFirst, ...
#define ARCENGINE_RUNTIME_ENTRY(Ctx, Name, Suffix, Result, Params, ...) Result Name Params;
    ARCHIVER_ENTRIES(ARCENGINE_RUNTIME_ENTRY, ~)
#undef ARCENGINE_RUNTIME_ENTRY

    // Our own additions to the set.
    WORD GetVersion() const { return description_.version; }
    BOOL GetRunning() const { return running_.load() ? 1 : 0; }

private:
    struct TOpenArchive;
    [[nodiscard]] std::shared_ptr<TOpenArchive> Find(HARC archive);
    int FindNextOf(TOpenArchive& handle, TDllMemberInfo* info);
    // The Ex entries' answers about the member the handle found last. The calling thread keeps
    // them from its own last FindFirst/FindNext, served while no other call changed any handle.
    void Remember(HARC archive, const TOpenArchive& handle);
    [[nodiscard]] TExAnswers AnswersFor(HARC archive);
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
    // Moves on with every change of a handle's last member (FindFirst, FindNext, CloseArchive).
    // It starts past any value an earlier runtime at the same address handed out.
    std::atomic<uint64_t> changes_;
};

}  // namespace arc
