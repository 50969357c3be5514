// The binding between a format driver and one archiver DLL: one code pointer per entry, each entry
// as a virtual operation, and completion of every member record the DLL returns.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>

#include <string>
#include <type_traits>

namespace arckit {

class TCustomArchiverDll {
public:
    TCustomArchiverDll() = default;
    TCustomArchiverDll(const TCustomArchiverDll&) = delete;
    TCustomArchiverDll& operator=(const TCustomArchiverDll&) = delete;
    virtual ~TCustomArchiverDll();

    // Slot order.
    virtual void Load() = 0;  // 0
    virtual void Unload();    // 1
    virtual int Command(HWND window, const std::string& archiveFileName, const char* commandLine,
                        char* output, DWORD outputSize);  // 2
    virtual int PackCommand(HWND window, const std::string& archiveFileName, const char* commandLine,
                            char* output, DWORD outputSize);    // 3
    virtual BOOL CheckArchive(const char* fileName, int mode);  // 4
    virtual int CloseArchive(HARC archive);                     // 5
    virtual int ExtractMem(HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize, time_t* time,
                           WORD* attributes, DWORD* writtenSize);                            // 6
    virtual int FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info);  // 7
    virtual int FindNext(HARC archive, TArcMemberInfo& info);                                // 8
    virtual BOOL KillOwnerWindowEx(HWND window);                                             // 9
    virtual HARC OpenArchive(HWND window, const std::string& fileName, DWORD mode);          // 10
    virtual BOOL SetOwnerWindowEx(HWND window, TArchiverCallback callback);                  // 11
    virtual BOOL GetWriteTimeEx(HARC archive, FILETIME& time);                               // 12
    virtual BOOL GetCreateTimeEx(HARC archive, FILETIME& time);                              // 13
    virtual BOOL GetAccessTimeEx(HARC archive, FILETIME& time);                              // 14
    virtual BOOL GetOriginalSizeEx(HARC archive, uint64_t& size);                            // 15
    virtual BOOL GetCompressedSizeEx(HARC archive, uint64_t& size);                          // 16
    virtual int GetArchiveType(const char* fileName);                                        // 17
    virtual BOOL SetEnumMembersProc64(TEnumMembersProc proc, DWORD recordSize);              // 18
    virtual BOOL ClearEnumMembersProc64();                                                   // 19
    virtual int GetFileNameEx(HARC archive, char* buffer, int size);                         // 20

    // Fills the UTC times and 64-bit sizes after a successful FindFirst/FindNext, from the Ex
    // entries where the DLL has them, else from the DOS date and time and the 32-bit sizes.
    void CompleteMemberInfo(HARC archive, TArcMemberInfo& info);

    // The whole stored name of the member just found: the record's field, or where that is full,
    // what GetFileNameEx gives (a name longer than 512 bytes).
    std::string WholeMemberName(HARC archive, const TArcMemberInfo& info);

    // Entry pointers, null until resolved, in the table's order: CommandProc, OpenArchiveProc, ...
#define ARCKIT_ENTRY_POINTER(Ctx, Name, ...) TArc##Name##Proc Name##Proc = nullptr;
    ARCHIVER_ENTRIES(ARCKIT_ENTRY_POINTER, ~)
#undef ARCKIT_ENTRY_POINTER

    static constexpr int kEntryCount = kArchiverEntryCount;
    // The pointers in field order, for code that treats them alike.
    void* EntryPointer(int index) const;

    // The pointer of one entry of the table.
    template <TArchiverEntry E>
    typename TArchiverEntryRow<E>::Proc& EntryProc() {
        return ProcOf(TEntryTag<E>{});
    }

protected:
    // Calls the entry through its pointer. A required entry is called without a test (the subclass
    // resolved it or raised); an optional one that is not resolved answers its failure value.
    template <TArchiverEntry E, typename... Args>
    typename TArchiverEntryRow<E>::Result CallEntry(Args... args) {
        using Row = TArchiverEntryRow<E>;
        const auto proc = EntryProc<E>();
        if constexpr (!Row::mustExist) {
            if (!proc) return Row::failure;
        }
        return proc(args...);
    }

private:
    template <TArchiverEntry E>
    using TEntryTag = std::integral_constant<TArchiverEntry, E>;
#define ARCKIT_ENTRY_PROC_OF(Ctx, Name, ...) \
    TArc##Name##Proc& ProcOf(TEntryTag<TArchiverEntry::Name>) { return Name##Proc; }
    ARCHIVER_ENTRIES(ARCKIT_ENTRY_PROC_OF, ~)
#undef ARCKIT_ENTRY_PROC_OF
};

// Looks an entry up unless already resolved. A missing entry raises EEntryNotFound when it must
// exist, else answers false and leaves the pointer null so that the next call looks again.
bool ResolveEntry(void*& entry, HMODULE module, const std::string& entryName, bool mustExist);

template <typename Proc>
bool ResolveEntry(Proc& entry, HMODULE module, const std::string& entryName, bool mustExist) {
    void* raw = reinterpret_cast<void*>(entry);
    const bool found = ResolveEntry(raw, module, entryName, mustExist);
    entry = reinterpret_cast<Proc>(raw);
    return found;
}

// Binds exactly one DLL file, loaded by name on first use; entries are prefix + suffix.
class TArchiverDll : public TCustomArchiverDll {
public:
    TArchiverDll(std::string description, std::string dllFileName, std::string prefix);
    ~TArchiverDll() override;

    void Load() override;
    void Unload() override;
    int Command(HWND window, const std::string& archiveFileName, const char* commandLine, char* output,
                DWORD outputSize) override;
    BOOL CheckArchive(const char* fileName, int mode) override;
    int CloseArchive(HARC archive) override;
    int ExtractMem(HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize, time_t* time,
                   WORD* attributes, DWORD* writtenSize) override;
    int FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info) override;
    int FindNext(HARC archive, TArcMemberInfo& info) override;
    BOOL KillOwnerWindowEx(HWND window) override;
    HARC OpenArchive(HWND window, const std::string& fileName, DWORD mode) override;
    BOOL SetOwnerWindowEx(HWND window, TArchiverCallback callback) override;
    BOOL GetWriteTimeEx(HARC archive, FILETIME& time) override;
    BOOL GetCreateTimeEx(HARC archive, FILETIME& time) override;
    BOOL GetAccessTimeEx(HARC archive, FILETIME& time) override;
    BOOL GetOriginalSizeEx(HARC archive, uint64_t& size) override;
    BOOL GetCompressedSizeEx(HARC archive, uint64_t& size) override;
    int GetArchiveType(const char* fileName) override;
    BOOL SetEnumMembersProc64(TEnumMembersProc proc, DWORD recordSize) override;
    BOOL ClearEnumMembersProc64() override;
    int GetFileNameEx(HARC archive, char* buffer, int size) override;

    HMODULE Module = nullptr;
    std::string Description;
    std::string DllFileName;
    std::string Prefix;

private:
    // What the table says the operation does before its call: load the DLL or not, then look the
    // entry up as prefix + suffix, raising or not when it is missing.
    template <TArchiverEntry E>
    void Prepare() {
        using Row = TArchiverEntryRow<E>;
        if constexpr (Row::loadsDll) Load();
        // Resolved once; the name is not even built again on the per-member calls.
        if (!EntryProc<E>()) ResolveEntry(EntryProc<E>(), Module, Prefix + Row::suffix, Row::mustExist);
    }
};

}  // namespace arckit
