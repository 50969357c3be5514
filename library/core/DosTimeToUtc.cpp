#include <arckit/core/DosTimeToUtc.h>
#include <arckit/platform/FileTime.h>

#include <cstdlib>
#include <ctime>

namespace arckit {

namespace {

constexpr int64_t kHour = 3600;
// Each side of an hour, how far its offset must hold for the hour to be unambiguous: a change of
// the offset by d leaves wall-clock times within d of it missing or twice; d is an hour for
// daylight saving, two for double summer time.
constexpr int64_t kMargin = 3 * kHour;

int64_t OffsetAt(int64_t utcSeconds) {
    const time_t t = time_t(utcSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return 0;
    return tm.tm_gmtoff;
}

// mktime of the local wall-clock time (seconds as if UTC), daylight saving left to the zone.
int64_t MakeTime(int64_t localSeconds) {
    const time_t asUtc = time_t(localSeconds);
    std::tm tm{};
    gmtime_r(&asUtc, &tm);
    tm.tm_isdst = -1;
    return int64_t(mktime(&tm));
}

}  // namespace

void TDosTimeToUtc::Refresh() {
    const char* env = std::getenv("TZ");
    const bool set = env != nullptr;
    if (read_ && set == tzSet_ && (!set || tz_ == env)) return;
    // localtime_r does not look at TZ again by itself.
    tzset();
    read_ = true;
    tzSet_ = set;
    tz_ = set ? env : "";
    slots_.fill(TSlot{});
}

int32_t TDosTimeToUtc::HourOffset(int64_t hourStartLocal) {
    // The offset in force where this wall-clock time would be, checked to map back onto it.
    const int64_t offset = OffsetAt(hourStartLocal - OffsetAt(hourStartLocal));
    const int64_t start = hourStartLocal - offset;
    const bool plain = OffsetAt(start) == offset && OffsetAt(start + kHour - 1) == offset &&
                       OffsetAt(start - kMargin) == offset && OffsetAt(start + kHour + kMargin) == offset;
    return plain ? int32_t(-offset) : kPerMember;
}

bool TDosTimeToUtc::Convert(WORD dosDate, WORD dosTime, FILETIME& utcFileTime) {
    if (dosDate == 0 && dosTime == 0) {
        utcFileTime = FILETIME{};
        return true;
    }
    FILETIME local;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
    if (!read_) Refresh();
    const int64_t localSeconds = FileTimeToUnixTime(local);
    const uint32_t key = 1 + ((uint32_t(dosDate) << 5) | (dosTime >> 11));
    TSlot& slot = slots_[(key * 2654435761u) >> 22];  // the top 10 bits: kSlots slots
    if (slot.key != key) slot = {key, HourOffset(localSeconds - localSeconds % kHour)};
    const int64_t utc = slot.offset == kPerMember ? MakeTime(localSeconds) : localSeconds + slot.offset;
    utcFileTime = UnixTimeToFileTime(utc);
    return true;
}

TDosTimeToUtc& ThreadDosTimeToUtc() {
    thread_local TDosTimeToUtc converter;
    return converter;
}

}  // namespace arckit
