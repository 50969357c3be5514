/*
 * Calls the entry points of an archiver DLL through a table of function pointers and completes the
 * member records it returns. TCustomArchiverDll makes the calls and fills in times and sizes after
 * each successful find; TArchiverDll owns the module and runs Prepare for an entry before handing
 * over to the base method. ResolveEntry looks an entry up once and keeps the pointer. Load must
 * have succeeded before entries can be found in the module, and Unload clears the pointers before
 * the module goes.
 */
#include <arckit/core/ArchiverDll.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/DosTimeToUtc.h>
#include <arckit/platform/DynamicLibrary.h>

#include <cstring>
#include <optional>

namespace arckit {

// ---- TCustomArchiverDll ----

TCustomArchiverDll::~TCustomArchiverDll() { TCustomArchiverDll::Unload(); }

void TCustomArchiverDll::Unload() {
// ARCHIVER_ENTRIES applies the given macro to every entry in its list, so an entry added there is
// cleared here and listed in EntryPointer without further edits.
#define ARCKIT_CLEAR_ENTRY(Ctx, Name, ...) Name##Proc = nullptr;
    ARCHIVER_ENTRIES(ARCKIT_CLEAR_ENTRY, ~)
#undef ARCKIT_CLEAR_ENTRY
}

void* TCustomArchiverDll::EntryPointer(int index) const {
#define ARCKIT_ENTRY_ADDRESS(Ctx, Name, ...) reinterpret_cast<void*>(Name##Proc),
    void* const pointers[kEntryCount] = {ARCHIVER_ENTRIES(ARCKIT_ENTRY_ADDRESS, ~)};
#undef ARCKIT_ENTRY_ADDRESS
    // An index outside 0 to kEntryCount - 1 gives null, and so does an entry that has not been
    // resolved; the caller cannot tell the two apart.
    return index >= 0 && index < kEntryCount ? pointers[index] : nullptr;
}

int TCustomArchiverDll::Command(HWND window, const std::string&, const char* commandLine, char* output,
                                DWORD outputSize) {
    // An empty std::string still has a non-null data pointer, so a size of 0 is turned into a null
    // buffer here. The archive name is not used, as the command line carries everything this entry
    // takes.
    return CallEntry<TArchiverEntry::Command>(window, commandLine, outputSize == 0 ? nullptr : output,
                                              outputSize);
}

int TCustomArchiverDll::PackCommand(HWND window, const std::string& archiveFileName, const char* commandLine,
                                    char* output, DWORD outputSize) {
    // By default packing is an ordinary command; the archive name is passed on for a binding that
    // needs it.
    return Command(window, archiveFileName, commandLine, output, outputSize);
}

BOOL TCustomArchiverDll::CheckArchive(const char* fileName, int mode) {
    return CallEntry<TArchiverEntry::CheckArchive>(fileName, mode);
}

int TCustomArchiverDll::CloseArchive(HARC archive) {
    return CallEntry<TArchiverEntry::CloseArchive>(archive);
}

int TCustomArchiverDll::ExtractMem(HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize,
                                   time_t* time, WORD* attributes, DWORD* writtenSize) {
    return CallEntry<TArchiverEntry::ExtractMem>(window, commandLine, buffer, bufferSize, time, attributes,
                                                 writtenSize);
}

int TCustomArchiverDll::FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info) {
    // The zone is read once per listing, not per member.
    ThreadDosTimeToUtc().Refresh();
    const int result = CallEntry<TArchiverEntry::FindFirst>(archive, wildcard.c_str(), &info.Info);
    // Only a result of 0 means that there is a member, so after any other result the added time
    // and size fields keep their old content.
    if (result == 0) CompleteMemberInfo(archive, info);
    return result;
}

// Does not refresh the time zone, so a listing has to begin with FindFirst for the times converted
// here to use a current one.
int TCustomArchiverDll::FindNext(HARC archive, TArcMemberInfo& info) {
    const int result = CallEntry<TArchiverEntry::FindNext>(archive, &info.Info);
    if (result == 0) CompleteMemberInfo(archive, info);
    return result;
}

BOOL TCustomArchiverDll::KillOwnerWindowEx(HWND window) {
    return CallEntry<TArchiverEntry::KillOwnerWindowEx>(window);
}

HARC TCustomArchiverDll::OpenArchive(HWND window, const std::string& fileName, DWORD mode) {
    return CallEntry<TArchiverEntry::OpenArchive>(window, fileName.c_str(), mode);
}

BOOL TCustomArchiverDll::SetOwnerWindowEx(HWND window, TArchiverCallback callback) {
    return CallEntry<TArchiverEntry::SetOwnerWindowEx>(window, callback);
}

BOOL TCustomArchiverDll::GetWriteTimeEx(HARC archive, FILETIME& time) {
    return CallEntry<TArchiverEntry::GetWriteTimeEx>(archive, &time);
}

BOOL TCustomArchiverDll::GetCreateTimeEx(HARC archive, FILETIME& time) {
    return CallEntry<TArchiverEntry::GetCreateTimeEx>(archive, &time);
}

BOOL TCustomArchiverDll::GetAccessTimeEx(HARC archive, FILETIME& time) {
    return CallEntry<TArchiverEntry::GetAccessTimeEx>(archive, &time);
}

BOOL TCustomArchiverDll::GetOriginalSizeEx(HARC archive, uint64_t& size) {
    return CallEntry<TArchiverEntry::GetOriginalSizeEx>(archive, &size);
}

BOOL TCustomArchiverDll::GetCompressedSizeEx(HARC archive, uint64_t& size) {
    return CallEntry<TArchiverEntry::GetCompressedSizeEx>(archive, &size);
}

int TCustomArchiverDll::GetArchiveType(const char* fileName) {
    return CallEntry<TArchiverEntry::GetArchiveType>(fileName);
}

BOOL TCustomArchiverDll::SetEnumMembersProc64(TEnumMembersProc proc, DWORD recordSize) {
    return CallEntry<TArchiverEntry::SetEnumMembersProc64>(proc, recordSize);
}

BOOL TCustomArchiverDll::ClearEnumMembersProc64() {
    return CallEntry<TArchiverEntry::ClearEnumMembersProc64>();
}

int TCustomArchiverDll::GetFileNameEx(HARC archive, char* buffer, int size) {
    return CallEntry<TArchiverEntry::GetFileNameEx>(archive, buffer, size);
}

std::string TCustomArchiverDll::WholeMemberName(HARC archive, const TArcMemberInfo& info) {
    // The length is bounded because a name that fills the field may have no NUL.
    const std::string field(info.Info.szFileName, strnlen(info.Info.szFileName, kArchiverNameLength));
    // Only a full field may have been cut; a DLL without the entry gives what the field holds.
    if (field.size() < kArchiverNameLength - 1) return field;
    // A null buffer of size 0 asks for the length alone.
    const int length = GetFileNameEx(archive, nullptr, 0);
    // Covers a zero or negative answer as well as a name that is no longer than the field. The
    // size is cast to int because a negative length compared as unsigned would look huge.
    if (length <= int(field.size())) return field;
    std::string whole(size_t(length) + 1, '\0');
    // The second call must confirm the first. For a length of 700 the buffer has 701 bytes, the
    // call must return 700, and the resize then drops the NUL; with any other answer the shorter
    // name from the field is used.
    if (GetFileNameEx(archive, whole.data(), int(whole.size())) != length) return field;
    whole.resize(size_t(length));
    return whole;
}

// The queries below name only the archive, not a member, so they concern the member just found and
// must run before the next find. Each value falls back on its own: a DLL may give the write time
// but not the others.
void TCustomArchiverDll::CompleteMemberInfo(HARC archive, TArcMemberInfo& info) {
    // The record is packed: fill aligned locals and copy them in.
    const WORD date = info.Info.wDate;
    const WORD time = info.Info.wTime;
    // The DOS fields stand in for every time the DLL does not give: converted once, when needed.
    std::optional<FILETIME> fromDos;
    const auto dosTime = [&] {
        // Three missing times cost one conversion, and none is made when the DLL gives all three.
        if (!fromDos) {
            // Emplace starts from a zeroed time, so the value is defined even if the conversion
            // writes nothing.
            fromDos.emplace();
            ThreadDosTimeToUtc().Convert(date, time, *fromDos);
        }
        return *fromDos;
    };
    FILETIME writeTime{}, accessTime{}, createTime{};
    if (!GetWriteTimeEx(archive, writeTime)) writeTime = dosTime();
    if (!GetAccessTimeEx(archive, accessTime)) accessTime = dosTime();
    if (!GetCreateTimeEx(archive, createTime)) createTime = dosTime();
    uint64_t originalSize = 0, compressedSize = 0;
    // A failed query leaves nothing to rely on in the local, so it is overwritten with the size
    // from the basic record.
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
    // An entry found earlier is reused without looking at the module, which is why Unload has to
    // reset the pointers.
    if (entry) return true;
    entry = GetProcAddress(module, entryName);
    if (entry) return true;
    char modulePath[257];
    GetModuleFileName(module, modulePath, sizeof modulePath);
    // A missing optional entry is reported by false and stays null, so the next call looks it up
    // again; a required one raises with the module's path and the entry's name.
    if (!mustExist) return false;
    throw EEntryNotFound(modulePath, entryName);
}

// ---- TArchiverDll ----

TArchiverDll::TArchiverDll(std::string description, std::string dllFileName, std::string prefix)
    : Description(std::move(description)), DllFileName(std::move(dllFileName)), Prefix(std::move(prefix)) {}

TArchiverDll::~TArchiverDll() { TArchiverDll::Unload(); }

void TArchiverDll::Load() {
    // Loading twice keeps the first module, so the one FreeLibrary in Unload balances it. After a
    // failure Module stays null and a later call tries again.
    if (!Module) Module = LoadLibrary(DllFileName);
    if (!Module) throw ENoArchiverDLL(Description, DllFileName);
}

void TArchiverDll::Unload() {
    // The pointers lead into the module, so they are cleared before it is freed. With Module set
    // to null, a second Unload does nothing more, and Load may follow.
    TCustomArchiverDll::Unload();
    if (Module) FreeLibrary(Module);
    Module = nullptr;
}

int TArchiverDll::Command(HWND window, const std::string& archiveFileName, const char* commandLine,
                          char* output, DWORD outputSize) {
    // The pattern of the methods below: prepare the one entry, then call the base version by its
    // qualified name, since a plain call would come back here.
    Prepare<TArchiverEntry::Command>();
    return TCustomArchiverDll::Command(window, archiveFileName, commandLine, output, outputSize);
}

BOOL TArchiverDll::CheckArchive(const char* fileName, int mode) {
    Prepare<TArchiverEntry::CheckArchive>();
    return TCustomArchiverDll::CheckArchive(fileName, mode);
}

int TArchiverDll::CloseArchive(HARC archive) {
    Prepare<TArchiverEntry::CloseArchive>();
    return TCustomArchiverDll::CloseArchive(archive);
}

int TArchiverDll::ExtractMem(HWND window, const char* commandLine, BYTE* buffer, DWORD bufferSize,
                             time_t* time, WORD* attributes, DWORD* writtenSize) {
    Prepare<TArchiverEntry::ExtractMem>();
    return TCustomArchiverDll::ExtractMem(window, commandLine, buffer, bufferSize, time, attributes,
                                          writtenSize);
}

int TArchiverDll::FindFirst(HARC archive, const std::string& wildcard, TArcMemberInfo& info) {
    // Prepares the FindFirst entry alone; the time and size queries that complete the record have
    // methods of their own below, each with its own Prepare.
    Prepare<TArchiverEntry::FindFirst>();
    return TCustomArchiverDll::FindFirst(archive, wildcard, info);
}

int TArchiverDll::FindNext(HARC archive, TArcMemberInfo& info) {
    Prepare<TArchiverEntry::FindNext>();
    return TCustomArchiverDll::FindNext(archive, info);
}

BOOL TArchiverDll::KillOwnerWindowEx(HWND window) {
    Prepare<TArchiverEntry::KillOwnerWindowEx>();
    return TCustomArchiverDll::KillOwnerWindowEx(window);
}

HARC TArchiverDll::OpenArchive(HWND window, const std::string& fileName, DWORD mode) {
    Prepare<TArchiverEntry::OpenArchive>();
    return TCustomArchiverDll::OpenArchive(window, fileName, mode);
}

BOOL TArchiverDll::SetOwnerWindowEx(HWND window, TArchiverCallback callback) {
    Prepare<TArchiverEntry::SetOwnerWindowEx>();
    return TCustomArchiverDll::SetOwnerWindowEx(window, callback);
}

BOOL TArchiverDll::GetWriteTimeEx(HARC archive, FILETIME& time) {
    Prepare<TArchiverEntry::GetWriteTimeEx>();
    return TCustomArchiverDll::GetWriteTimeEx(archive, time);
}

BOOL TArchiverDll::GetCreateTimeEx(HARC archive, FILETIME& time) {
    Prepare<TArchiverEntry::GetCreateTimeEx>();
    return TCustomArchiverDll::GetCreateTimeEx(archive, time);
}

BOOL TArchiverDll::GetAccessTimeEx(HARC archive, FILETIME& time) {
    Prepare<TArchiverEntry::GetAccessTimeEx>();
    return TCustomArchiverDll::GetAccessTimeEx(archive, time);
}

BOOL TArchiverDll::GetOriginalSizeEx(HARC archive, uint64_t& size) {
    Prepare<TArchiverEntry::GetOriginalSizeEx>();
    return TCustomArchiverDll::GetOriginalSizeEx(archive, size);
}

BOOL TArchiverDll::GetCompressedSizeEx(HARC archive, uint64_t& size) {
    Prepare<TArchiverEntry::GetCompressedSizeEx>();
    return TCustomArchiverDll::GetCompressedSizeEx(archive, size);
}

int TArchiverDll::GetArchiveType(const char* fileName) {
    Prepare<TArchiverEntry::GetArchiveType>();
    return TCustomArchiverDll::GetArchiveType(fileName);
}

BOOL TArchiverDll::SetEnumMembersProc64(TEnumMembersProc proc, DWORD recordSize) {
    Prepare<TArchiverEntry::SetEnumMembersProc64>();
    return TCustomArchiverDll::SetEnumMembersProc64(proc, recordSize);
}

BOOL TArchiverDll::ClearEnumMembersProc64() {
    Prepare<TArchiverEntry::ClearEnumMembersProc64>();
    return TCustomArchiverDll::ClearEnumMembersProc64();
}

int TArchiverDll::GetFileNameEx(HARC archive, char* buffer, int size) {
    Prepare<TArchiverEntry::GetFileNameEx>();
    return TCustomArchiverDll::GetFileNameEx(archive, buffer, size);
}

}  // namespace arckit
