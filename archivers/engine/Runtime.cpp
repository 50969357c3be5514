#include "Runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "ArchiveReader.h"
#include "ListingCache.h"
#include "MemberRecords.h"
#include "MemberWalk.h"
#include "Operations.h"
#include "OutputText.h"
#include "ResultCodes.h"
#include "RunContext.h"
#include "SplitPieces.h"
#include "Wildcard.h"

namespace arc {

namespace {

constexpr DWORD kModeMatchWholePath = 0x100;
constexpr DWORD kModeMatchFileName = 0x200;
// Differs from kOk and from the positive result codes, so a caller can tell the end of the list
// from a failure.
constexpr int kFindEnd = -1;

// The library's member record is packed: its FILETIME and 64-bit fields sit at unaligned offsets
// (558, 582, ...) and the binding hands us pointers to them.
template <typename T>
void StoreUnaligned(T* target, const T& value) {
    std::memcpy(static_cast<void*>(target), &value, sizeof value);
}

}  // namespace

// One handle from OpenArchive: its own reader and the member last found.
struct TRuntime::TOpenArchive {
    std::mutex mutex;
    std::string path;
    DWORD mode = 0;
    std::unique_ptr<TArchiveReader> reader;
    bool readerFresh = true;  // nothing read from it yet
    std::string wildcard;
    TMember last;
    // The member last found: last (read from the archive or from the cached listing), or null.
    const TMember* found = nullptr;
    int failure = 0;      // a handle whose archive broke stays broken
    bool closed = false;  // out of the table: its answers are not to be kept
    // A listing kept from an earlier handle on the same unchanged file: served instead of reading.
    std::shared_ptr<const TListing> cached;
    size_t cachedNext = 0;
    // While every member of the file is read, they are collected for the cache.
    TListingCollector collector;
};

namespace {

// The answers a thread's last FindFirst/FindNext left, for the Ex entries it calls next.
struct TLastFound {
    const void* runtime = nullptr;
    uintptr_t handle = 0;
    uint64_t change = 0;
    TExAnswers answers;
};

TLastFound& LastFound() {
    thread_local TLastFound last;
    return last;
}

uint64_t FirstChangeNumber() {
    return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) | 1;
}

}  // namespace

TRuntime::TRuntime(const TDllDescription& description)
    : description_(description), changes_(FirstChangeNumber()) {}
TRuntime::~TRuntime() = default;

namespace {

// A handle only lists its archive: its reader never reads a member's data.
TOpenRequest ListingRequest() {
    TOpenRequest request;
    request.listingOnly = true;
    return request;
}

// A volume's listing depends on the other volumes of its set, which the cache does not watch.
bool CachesListingOf(const TFormat& format, const std::string& path) {
    return format.CachesListings() && !format.IsVolumeOfSet(path) && !HasPieceNumber(path);
}

// A complete listing goes to the cache when the file did not change while it was read.
template <typename THandle>
void KeepListing(THandle& handle) {
    auto done = handle.collector.Finish();
    if (!done) return;
    const std::optional<TListingKey> now = ListingKeyOf(handle.reader->FileDescriptor());
    if (now && *now == done->first) DllListingCache().Store(handle.path, *now, std::move(done->second));
}

}  // namespace

void TRuntime::Remember(HARC archive, const TOpenArchive& handle) {
    auto& last = LastFound();
    last.runtime = handle.closed ? nullptr : this;
    last.handle = reinterpret_cast<uintptr_t>(archive);
    last.answers = ExAnswersOf(handle.found);
    last.change = changes_.fetch_add(1, std::memory_order_acq_rel) + 1;
}

TExAnswers TRuntime::AnswersFor(HARC archive) {
    const auto& last = LastFound();
    if (last.runtime == this && last.handle == reinterpret_cast<uintptr_t>(archive) &&
        last.change == changes_.load(std::memory_order_acquire))
        return last.answers;
    auto handle = Find(archive);
    if (!handle) return {};
    std::lock_guard lock(handle->mutex);
    return ExAnswersOf(handle->found);
}

// Gives back shared ownership, so a handle closed on another thread stays alive until the call
// using it is done.
std::shared_ptr<TRuntime::TOpenArchive> TRuntime::Find(HARC archive) {
    std::lock_guard lock(stateMutex_);
    auto it = archives_.find(reinterpret_cast<uintptr_t>(archive));
    return it == archives_.end() ? nullptr : it->second;
}

int TRuntime::Command(HWND, const char* commandLine, char* output, DWORD outputSize) {
    if (!output) outputSize = 0;
    return RunCommand(commandLine ? commandLine : "", false, output, outputSize, nullptr);
}

int TRuntime::ExtractMem(HWND, const char* commandLine, BYTE* buffer, DWORD bufferSize, time_t* time,
                         WORD* attributes, DWORD* writtenSize) {
    TMemoryTarget target{buffer, buffer ? bufferSize : 0, time, attributes, writtenSize};
    return RunCommand(commandLine ? commandLine : "", true, nullptr, 0, &target);
}

int TRuntime::RunCommand(std::string_view line, bool memory, char* output, DWORD outputSize,
                         const void* memoryTarget) {
    std::unique_lock command(commandMutex_, std::try_to_lock);
    if (!command.owns_lock()) {
        TOutputText text;
        text.Line("another command of this DLL is running");
        text.CopyTo(output, outputSize);
        return kErrAlreadyRunning;
    }
    running_ = true;
    struct TClearRunning {
        std::atomic<bool>& flag;
        ~TClearRunning() { flag = false; }
    } clearRunning{running_};
    TCaller caller;
    {
        std::lock_guard lock(stateMutex_);
        caller = {ownerWindow_, enumProc_};
    }
    TRunContext context(caller);
    ForgetLocalOffset();
    const TParsedCommand parsed = description_.parser(line, memory);
    if (parsed.code != 0) {
        context.Fail(parsed.code, parsed.error);
    } else {
        const TCommand& c = parsed.command;
        switch (c.operation) {
            case TOperation::Extract:
            case TOperation::Test:
                RunExtract(c, description_.format, context);
                break;
            case TOperation::List:
                RunList(c, description_.format, context);
                break;
            case TOperation::MakeSfx:
                RunMakeSfx(c, description_.format, context);
                break;
            case TOperation::AdjustOffsets:
                RunAdjustOffsets(c, description_.format, context);
                break;
            case TOperation::ExtractMem:
                RunExtractMem(c, description_.format, *static_cast<const TMemoryTarget*>(memoryTarget),
                              context);
                break;
            default:
                RunChange(c, description_.format, context);
                break;
        }
    }
    context.Output().CopyTo(output, outputSize);
    return context.Result();
}

BOOL TRuntime::CheckArchive(const char* archivePath, int mode) {
    if (!archivePath) return 0;
    TCaller caller;
    {
        std::lock_guard lock(stateMutex_);
        caller.ownerWindow = ownerWindow_;  // progress only: the enumeration procedure is for commands
    }
    TRunContext context(caller);
    return CheckArchiveFile(archivePath, mode, description_.format, context) ? 1 : 0;
}

int TRuntime::GetArchiveType(const char* archivePath) {
    if (!archivePath) return -1;
    TOpenFailure failure;
    auto reader = TArchiveReader::Open(archivePath, description_.format, TOpenRequest{}, failure);
    if (reader) return reader->TypeCode();
    // A file that cannot be opened gives -1; other failures give 0.
    return failure.code == kErrArcFileOpen ? -1 : 0;
}

HARC TRuntime::OpenArchive(HWND, const char* archivePath, DWORD mode) {
    if (!archivePath) return nullptr;
    auto handle = std::make_shared<TOpenArchive>();
    handle->path = archivePath;
    handle->mode = mode;
    // A file whose listing is kept is known to be an archive: opening its reader (for ZIP, reading
    // its whole directory twice) waits until a listing is read from the file after all.
    if (CachesListingOf(description_.format, archivePath))
        handle->cached = DllListingCache().Find(archivePath);
    if (!handle->cached) {
        TOpenFailure failure;
        handle->reader = TArchiveReader::Open(archivePath, description_.format, ListingRequest(), failure);
        if (!handle->reader) return nullptr;
    }
    std::lock_guard lock(stateMutex_);
    const uintptr_t id = nextHandle_;
    nextHandle_ += 0x10;
    archives_.emplace(id, std::move(handle));
    return reinterpret_cast<HARC>(id);
}

int TRuntime::CloseArchive(HARC archive) {
    std::shared_ptr<TOpenArchive> handle;
    {
        std::lock_guard lock(stateMutex_);
        auto it = archives_.find(reinterpret_cast<uintptr_t>(archive));
        if (it == archives_.end()) return kErrHarcNotOpened;
        handle = std::move(it->second);
        archives_.erase(it);
    }
    std::lock_guard lock(handle->mutex);  // a FindNext running on another thread ends first
    handle->closed = true;
    changes_.fetch_add(1, std::memory_order_acq_rel);
    handle->reader.reset();
    return kOk;
}

int TRuntime::FindFirst(HARC archive, const char* wildcard, TDllMemberInfo* info) {
    auto handle = Find(archive);
    if (!handle) return kErrHarcNotOpened;
    ForgetLocalOffset();  // the zone may have changed since the last listing
    {
        std::lock_guard lock(handle->mutex);
        handle->found = nullptr;  // it may point into the listing about to be let go
        const bool caches = CachesListingOf(description_.format, handle->path);
        handle->cached = caches ? DllListingCache().Find(handle->path) : nullptr;
        handle->cachedNext = 0;
        handle->collector.Stop();
        if (handle->cached) {
            handle->failure = 0;
        } else if (!handle->readerFresh || !handle->reader) {
            TOpenFailure failure;
            handle->reader =
                TArchiveReader::Open(handle->path, description_.format, ListingRequest(), failure);
            if (!handle->reader) {
                handle->failure = failure.code;
                Remember(archive, *handle);
                return failure.code;
            }
            handle->failure = 0;
        }
        handle->wildcard = wildcard && *wildcard ? wildcard : "*";
        const bool everything = handle->wildcard == "*" || handle->wildcard == "*.*";
        if (caches && !handle->cached && everything) {
            if (const auto key = ListingKeyOf(handle->reader->FileDescriptor()))
                handle->collector.Start(*key);
        }
    }
    return FindNext(archive, info);
}

int TRuntime::FindNext(HARC archive, TDllMemberInfo* info) {
    auto handle = Find(archive);
    if (!handle) return kErrHarcNotOpened;
    std::lock_guard lock(handle->mutex);
    const int result = FindNextOf(*handle, info);
    Remember(archive, *handle);
    return result;
}

int TRuntime::FindNextOf(TOpenArchive& openArchive, TDllMemberInfo* info) {
    TOpenArchive* const handle = &openArchive;
    if (handle->failure) return handle->failure;
    if (!handle->reader && !handle->cached) return kErrHarcNotOpened;
    handle->readerFresh = false;
    handle->found = nullptr;
    const std::string& pattern = handle->wildcard;
    const bool everything = pattern == "*" || pattern == "*.*";
    TMember& member = handle->last;
    const bool nameOnly = (handle->mode & kModeMatchFileName) && !(handle->mode & kModeMatchWholePath);
    const auto matchesName = [&](std::string_view name) {
        if (everything) return true;
        // A folder matches with or without its trailing "/".
        std::string_view subject = nameOnly ? FileNamePart(name) : name;
        std::string_view bare = subject;
        if (bare.size() > 1 && bare.back() == '/') bare.remove_suffix(1);
        return MatchWildcard(pattern, subject) || MatchWildcard(pattern, bare);
    };
    const auto matches = [&](const TMember& m) { return matchesName(m.name); };
    if (handle->cached) {
        const TListing& listing = *handle->cached;
        while (handle->cachedNext < listing.size()) {
            const size_t index = handle->cachedNext++;
            if (!matchesName(listing.NameAt(index))) continue;
            listing.Load(index, member);
            handle->found = &member;
            if (info) FillMemberInfo(member, *info);
            return kOk;
        }
        return kFindEnd;
    }
    // A member whose header libarchive refused is still listed when its name is known; extracting
    // it fails by name.
    TMemberWalk walk(*handle->reader, TDamageRule::ListNamed, matches);
    switch (walk.Next(member)) {
        case TWalkStep::End:
            KeepListing(*handle);
            return kFindEnd;
        case TWalkStep::Damage:
            handle->collector.Stop();
            handle->failure = kErrHeaderBroken;
            return kErrHeaderBroken;
        case TWalkStep::Member:
            break;
    }
    // A copy is kept for the cache; the member is served from last.
    handle->collector.Add(member);
    handle->found = &member;
    if (info) FillMemberInfo(member, *info);
    return kOk;
}

BOOL TRuntime::GetWriteTimeEx(HARC archive, FILETIME* time) {
    if (!time) return 0;
    const TExAnswers a = AnswersFor(archive);
    if (!a.writeKnown) return 0;
    StoreUnaligned(time, a.write);
    return 1;
}

BOOL TRuntime::GetCreateTimeEx(HARC archive, FILETIME* time) {
    if (!time) return 0;
    const TExAnswers a = AnswersFor(archive);
    if (!a.createKnown) return 0;
    StoreUnaligned(time, a.create);
    return 1;
}

BOOL TRuntime::GetAccessTimeEx(HARC archive, FILETIME* time) {
    if (!time) return 0;
    const TExAnswers a = AnswersFor(archive);
    if (!a.accessKnown) return 0;
    StoreUnaligned(time, a.access);
    return 1;
}

BOOL TRuntime::GetOriginalSizeEx(HARC archive, uint64_t* size) {
    if (!size) return 0;
    const TExAnswers a = AnswersFor(archive);
    if (!a.found || !a.sizeStated) return 0;
    StoreUnaligned(size, a.size);
    return 1;
}

BOOL TRuntime::GetCompressedSizeEx(HARC archive, uint64_t* size) {
    if (!size) return 0;
    const TExAnswers a = AnswersFor(archive);
    if (!a.found) return 0;
    StoreUnaligned(size, a.packed);
    return 1;
}

BOOL TRuntime::SetOwnerWindowEx(HWND window, TArchiverCallback) {
    // Null is refused here; taking the window away is the task of KillOwnerWindowEx.
    if (!window) return 0;
    std::lock_guard lock(stateMutex_);
    ownerWindow_ = window;
    return 1;
}

BOOL TRuntime::KillOwnerWindowEx(HWND window) {
    std::lock_guard lock(stateMutex_);
    // A null argument removes whichever window is set, while a window other than the one set is
    // refused.
    if (!ownerWindow_ || (window && window != ownerWindow_)) return 0;
    ownerWindow_ = nullptr;
    return 1;
}

BOOL TRuntime::SetEnumMembersProc64(TEnumMembersProc proc, DWORD recordSize) {
    // Another record size means another layout: refuse rather than write past the caller's record.
    if (!proc || recordSize != kEnumMemberInfoSize) return 0;
    std::lock_guard lock(stateMutex_);
    enumProc_ = proc;
    return 1;
}

int TRuntime::GetFileNameEx(HARC archive, char* buffer, int size) {
    auto handle = Find(archive);
    if (!handle) return -1;
    std::lock_guard lock(handle->mutex);
    if (!handle->found || handle->found->name.size() > size_t(std::numeric_limits<int>::max() - 1)) return -1;
    const std::string& name = handle->found->name;
    if (buffer && size > int(name.size())) std::memcpy(buffer, name.c_str(), name.size() + 1);
    return int(name.size());
}

BOOL TRuntime::ClearEnumMembersProc64() {
    std::lock_guard lock(stateMutex_);
    enumProc_ = nullptr;
    return 1;
}

}  // namespace arc
