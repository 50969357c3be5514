/*
 * Converts between DOS dates, FILETIME values and Unix seconds, and moves times between UTC and
 * the local wall clock. DOS dates pass through a day count to seconds and then to ticks, with no
 * zone applied. The local conversions look up the shifted time in whole seconds and apply just the
 * difference to the ticks, so the fraction of a second survives. Both lookups share a per-thread
 * cache of zone offsets.
 */
#include <arckit/platform/FileTime.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <unordered_map>

namespace arckit {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
// The offset found for the first time asked within a half hour serves later times in that half
// hour.
constexpr int64_t kBucketSeconds = 1800;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps it out of the month formula.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // With March as month 0, (153 * n + 2) / 5 gives the days before month n: 0, 31, 61, 92 and so
    // on.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years of 146097 days. 1970-01-01 falls on day 135080 of era 4, and 4 * 146097
    // + 135080 - 719468 = 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of DaysFromCivil, using the same eras and years that start in March.
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Leap days are taken out before dividing by 365. Day 1460, the last of the first four years,
    // gives 1459 / 365 = 3; undivided by this correction it would land in year 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 belong to the year that began the March before, so the civil year is one
    // higher.
    y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

// Zone offsets (UTC minus wall clock) per half hour, per thread, dropped when TZ changes.
struct ZoneCache {
    std::string tz;
    bool tzSet = false;
    bool valid = false;
    std::unordered_map<int64_t, int64_t> localToUtc;
    std::unordered_map<int64_t, int64_t> utcToLocal;

    void Refresh() {
        const char* env = std::getenv("TZ");
        const bool set = env != nullptr;
        // An unset TZ and an empty one select different zones, so the flag is compared as well as
        // the text.
        if (valid && set == tzSet && (!set || tz == env)) return;
        // localtime_r is not required to look at TZ itself, so a changed zone has to be loaded
        // here.
        tzset();
        tzSet = set;
        tz = set ? env : "";
        localToUtc.clear();
        utcToLocal.clear();
        valid = true;
    }
    void Bound(std::unordered_map<int64_t, int64_t>& m) {
        // Empties the whole map once it has passed 65536 half hours, so times spread over many
        // years cannot grow it without limit.
        if (m.size() > 65536) m.clear();
    }
};

ZoneCache& Cache() {
    // One cache per thread needs no lock; the refresh on each access notices a changed TZ before
    // an old offset is used.
    thread_local ZoneCache cache;
    cache.Refresh();
    return cache;
}

// Rounds towards minus infinity, so times before 1970 fall in the right bucket and day:
// FloorDiv(-1, 1800) is -1, where plain division gives 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t LocalSecondsToUtc(int64_t localSeconds) {
    auto& cache = Cache();
    const int64_t bucket = FloorDiv(localSeconds, kBucketSeconds);
    if (auto it = cache.localToUtc.find(bucket); it != cache.localToUtc.end())
        return localSeconds + it->second;
    const int64_t days = FloorDiv(localSeconds, 86400);
    const int64_t secs = localSeconds - days * 86400;
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = int(m) - 1;
    tm.tm_mday = int(d);
    tm.tm_hour = int(secs / 3600);
    tm.tm_min = int(secs / 60 % 60);
    tm.tm_sec = int(secs % 60);
    // Leaves it to mktime to decide whether daylight saving applies at this wall time.
    tm.tm_isdst = -1;
    const time_t utc = mktime(&tm);
    // One hour east of UTC this is -3600.
    const int64_t offset = int64_t(utc) - localSeconds;
    cache.Bound(cache.localToUtc);
    cache.localToUtc.emplace(bucket, offset);
    return localSeconds + offset;
}

int64_t UtcSecondsToLocal(int64_t utcSeconds) {
    auto& cache = Cache();
    const int64_t bucket = FloorDiv(utcSeconds, kBucketSeconds);
    if (auto it = cache.utcToLocal.find(bucket); it != cache.utcToLocal.end()) return utcSeconds + it->second;
    const time_t t = time_t(utcSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_gmtoff counts seconds east of UTC, so the offsets in utcToLocal are wall clock minus UTC,
    // opposite in sign to those in localToUtc.
    const int64_t offset = tm.tm_gmtoff;
    cache.Bound(cache.utcToLocal);
    cache.utcToLocal.emplace(bucket, offset);
    return utcSeconds + offset;
}

namespace {

// Times come from archives: one outside what a FILETIME holds is clamped to its ends, never wrapped.
constexpr int64_t kMaxTicks = std::numeric_limits<int64_t>::max();

int64_t ClampedTicks(uint64_t ticks) { return ticks > uint64_t(kMaxTicks) ? kMaxTicks : int64_t(ticks); }

// ticks moved by a zone offset of deltaSeconds, kept within 0 .. kMaxTicks.
uint64_t ShiftTicks(int64_t ticks, int64_t deltaSeconds) {
    int64_t result = 0;
    // ticks comes from ClampedTicks and is not negative, so an overflow can only be upwards and
    // ends at the top.
    if (__builtin_add_overflow(ticks, deltaSeconds * kTicksPerSecond, &result)) return uint64_t(kMaxTicks);
    return result < 0 ? 0 : uint64_t(result);
}

}  // namespace

FILETIME UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds) {
    // One second is held back so that adding the fraction below cannot pass kMaxTicks.
    constexpr int64_t kMaxSeconds = kMaxTicks / kTicksPerSecond - kFileTimeUnixEpochSeconds - 1;
    if (seconds < -kFileTimeUnixEpochSeconds) return UInt64ToFileTime(0);
    if (seconds > kMaxSeconds) return UInt64ToFileTime(uint64_t(kMaxTicks));
    // A nanosecond count of a full second or more loses its whole seconds; 1500 ns adds 15 ticks.
    const int64_t ticks =
        (seconds + kFileTimeUnixEpochSeconds) * kTicksPerSecond + nanoseconds % 1000000000u / 100;
    return UInt64ToFileTime(uint64_t(ticks));
}

int64_t FileTimeToUnixTime(FILETIME ft) {
    // Dividing before the epoch is subtracted works on an unsigned count, so times before 1970
    // round down too.
    return int64_t(FileTimeToUInt64(ft) / kTicksPerSecond) - kFileTimeUnixEpochSeconds;
}

BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* localFileTime) {
    // For example, 0x5821 holds 44, 1 and 1, which is 2024-01-01.
    const int year = 1980 + (dosDate >> 9);
    const int month = (dosDate >> 5) & 15;
    const int day = dosDate & 31;
    const int hour = dosTime >> 11;
    const int minute = (dosTime >> 5) & 63;
    const int second = (dosTime & 31) * 2;
    // The month is tested before DaysInMonth uses it as an index. Five bits of doubled seconds
    // reach 62, so stored values 30 and 31 are refused. Nothing is written on failure.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59 || !localFileTime)
        return 0;
    const int64_t seconds =
        DaysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
    *localFileTime = UnixTimeToFileTime(seconds);
    return 1;
}

BOOL FileTimeToDosDateTime(const FILETIME* localFileTime, WORD* dosDate, WORD* dosTime) {
    if (!localFileTime) return 0;
    const int64_t seconds = FileTimeToUnixTime(*localFileTime);
    const int64_t days = FloorDiv(seconds, 86400);
    const int64_t secs = seconds - days * 86400;
    int y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    // The year field has seven bits, so it ends at 1980 + 127.
    if (y < 1980 || y > 2107) return 0;
    if (dosDate) *dosDate = WORD(((y - 1980) << 9) | (m << 5) | d);
    // Odd seconds round down: 59 is stored as 29 and reads back as 58. Either output pointer may
    // be null when that half is not wanted.
    if (dosTime) *dosTime = WORD(((secs / 3600) << 11) | ((secs / 60 % 60) << 5) | (secs % 60 / 2));
    return 1;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* utcFileTime) {
    if (!localFileTime || !utcFileTime) return 0;
    const int64_t ticks = ClampedTicks(FileTimeToUInt64(*localFileTime));
    const int64_t seconds = ticks / kTicksPerSecond - kFileTimeUnixEpochSeconds;
    const int64_t utc = LocalSecondsToUtc(seconds);
    // Tested here because ShiftTicks would clamp a negative result to 0 and the call would report
    // success.
    if (utc < seconds && ticks < (seconds - utc) * kTicksPerSecond) return 0;  // before 1601
    *utcFileTime = UInt64ToFileTime(ShiftTicks(ticks, utc - seconds));
    return 1;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utcFileTime, FILETIME* localFileTime) {
    if (!localFileTime || !utcFileTime) return 0;
    const int64_t ticks = ClampedTicks(FileTimeToUInt64(*utcFileTime));
    const int64_t seconds = ticks / kTicksPerSecond - kFileTimeUnixEpochSeconds;
    const int64_t local = UtcSecondsToLocal(seconds);
    if (local < seconds && ticks < (seconds - local) * kTicksPerSecond) return 0;  // before 1601
    *localFileTime = UInt64ToFileTime(ShiftTicks(ticks, local - seconds));
    return 1;
}

int32_t CompareFileTime(const FILETIME* a, const FILETIME* b) {
    // Both pointers must be valid; the comparison is unsigned over all 64 bits.
    const uint64_t x = FileTimeToUInt64(*a), y = FileTimeToUInt64(*b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void PinSystemTimeZone() {
    // The file must be readable first, since glibc falls back to UTC when TZ names a file it
    // cannot load. The leading colon marks the rest as a file name.
    if (std::getenv("TZ") == nullptr && access("/etc/localtime", R_OK) == 0)
        setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace arckit
