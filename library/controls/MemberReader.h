// One read of an archive's member list, as both views do it: a temporary archive file component
// owned by the view, every member record copied, the component gone afterwards on every path.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>
#include <arckit/platform/Component.h>

#include <atomic>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace arckit {

// Calls onMember for each record that FindFirst/FindNext deliver, until the first non-zero result,
// which it returns (-1 at our DLLs' normal end, an error code where the archive is damaged). An
// archive that cannot be opened delivers nothing and gives 0. Errors of the component (no driver,
// DLL or entry missing) pass to the caller.
int ReadArchiveMembers(TComponent* owner, HWND window, const std::string& fileName,
                       const std::function<void(const TArcMemberInfo&)>& onMember);

// What a caller may add to a reading into a vector.
struct TMemberReadControl {
    // A stop requested ends the reading between two records, the archive closed; the records so
    // far stay and 0 is returned.
    std::stop_token stop;
    std::atomic<size_t>* read = nullptr;  // counts the records, where given
    std::function<void()> onOpened;       // once the DLL has opened the archive, before any record
};

// The same, appending each record to members. A worker thread may run it with a component of its
// own (no owner, window 0): nothing of the window thread is touched then.
int ReadArchiveMembers(TComponent* owner, HWND window, const std::string& fileName,
                       std::vector<TArcMemberInfo>& members, const TMemberReadControl& control = {});

// The stored name of a record: up to its NUL, at most 512 bytes.
std::string_view StoredNameView(const TArcMemberInfo& record);
inline std::string StoredName(const TArcMemberInfo& record) { return std::string(StoredNameView(record)); }

// Calls visit(index, record, stored name) for each record in order, the records a little ahead
// asked into the cache meanwhile: a walk over a million records of 598 bytes otherwise waits on
// memory, and on the page tables, at nearly every record.
template <typename Visit>
void ForEachStoredName(const std::vector<TArcMemberInfo>& records, Visit&& visit) {
    constexpr size_t kAhead = 8;
    for (size_t index = 0; index < records.size(); ++index) {
        if (index + kAhead < records.size()) __builtin_prefetch(records[index + kAhead].Info.szFileName);
        visit(index, records[index], StoredNameView(records[index]));
    }
}

}  // namespace arckit
