// Filling the interface's records from a member: the 558-byte member record, the progress record
// and the enumeration record.
#pragma once

#include <string>

#include "DllInterface.h"
#include "Member.h"

namespace arc {

// Attribute letters, one position each: r read-only, d folder, h hidden, a archive, s system,
// l symlink; "-" where the bit is clear. A folder with the archive bit reads "-d-a--".
[[nodiscard]] std::string AttributeText(const TMember& member);
// Tenths of a percent, packed / original (0 for an empty member, at most 65535).
[[nodiscard]] WORD Ratio(const TMember& member);
// The member's write time as a local DOS date and time; both 0 when outside 1980-2107 or unknown.
// The zone is the one TZ named when ForgetLocalOffset was last called on this thread (each
// listing and command calls it first).
void DosDateTime(const TMember& member, WORD& dosDate, WORD& dosTime);
void ForgetLocalOffset();
[[nodiscard]] FILETIME ToFileTime(const TMemberTime& time);
[[nodiscard]] DWORD Low32(uint64_t value);  // sizes beyond 32 bits read 0xFFFFFFFF

void FillMemberInfo(const TMember& member, TDllMemberInfo& info);
void FillProgressInfo(const TMember& member, const std::string& outputPath, EXTRACTINGINFOEX& info);
void FillEnumInfo(const TMember& member, TEnumMemberInfo64& info);

// What the Ex entries answer about a member (GetWriteTimeEx, GetOriginalSizeEx, ...), worked out
// once when it is found; found is false for no member.
struct TExAnswers {
    bool found = false;
    bool writeKnown = false, createKnown = false, accessKnown = false, sizeStated = false;
    FILETIME write{}, create{}, access{};
    uint64_t size = 0, packed = 0;
};
[[nodiscard]] TExAnswers ExAnswersOf(const TMember* member);

}  // namespace arc
