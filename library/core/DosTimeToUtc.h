// DOS dates and times (the local wall clock) to UTC file times for a run of members. A listing
// converts one time or more per member, mostly from a few distinct hours: the zone is read when a
// run starts and the offset kept per distinct date and hour, where mktime would read TZ and walk
// the zone's rules for every member. The results are mktime's: an hour near a change of the zone's
// offset (daylight saving, a zone moved) is converted by mktime member by member.
#pragma once

#include <arckit/platform/WinTypes.h>

#include <array>
#include <cstdint>
#include <string>

namespace arckit {

class TDosTimeToUtc {
public:
    // Reads TZ; a zone other than the one the kept offsets were found in drops them.
    void Refresh();
    // What DosDateTimeToUtc answers, in the zone read by the last Refresh (the first call reads it).
    bool Convert(WORD dosDate, WORD dosTime, FILETIME& utcFileTime);

private:
    // An hour's offset (UTC minus wall clock), or kPerMember when mktime converts each member.
    static constexpr int32_t kPerMember = INT32_MIN;
    struct TSlot {
        uint32_t key = 0;  // 0: empty, else 1 + (date << 5 | hour)
        int32_t offset = 0;
    };
    static constexpr size_t kSlots = 1024;

    int32_t HourOffset(int64_t hourStartLocal);

    bool read_ = false;
    bool tzSet_ = false;
    std::string tz_;
    std::array<TSlot, kSlots> slots_{};
};

// The converter of the calling thread, for code that converts outside a listing.
TDosTimeToUtc& ThreadDosTimeToUtc();

}  // namespace arckit
