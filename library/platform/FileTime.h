// File times and DOS dates. FILETIME counts 100 ns since 1601-01-01; a "local" file time counts the
// same way on the local wall clock. Local/UTC conversion uses the zone rules in force at the given
// moment (daylight saving included) and caches them per half hour, since glibc re-reads the zone
// file on every mktime/localtime call when TZ is unset.
#pragma once

#include <arckit/platform/WinTypes.h>

#include <cstdint>

namespace arckit {

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kFileTimeUnixEpochSeconds = 11644473600LL;

// DOS date (bits 15-9 year since 1980, 8-5 month, 4-0 day) and time (15-11 hour, 10-5 minute,
// 4-0 seconds / 2) to a local file time; false for a field out of range.
BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, FILETIME* localFileTime);
// Local file time to DOS date and time; false before 1980 or after 2107.
BOOL FileTimeToDosDateTime(const FILETIME* localFileTime, WORD* dosDate, WORD* dosTime);

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* utcFileTime);
BOOL FileTimeToLocalFileTime(const FILETIME* utcFileTime, FILETIME* localFileTime);

// -1, 0 or 1.
int32_t CompareFileTime(const FILETIME* a, const FILETIME* b);

// Wall-clock seconds (as if UTC) <-> Unix seconds, with the local zone's rules at that moment.
int64_t LocalSecondsToUtc(int64_t localSeconds);
int64_t UtcSecondsToLocal(int64_t utcSeconds);

FILETIME UnixTimeToFileTime(int64_t seconds, uint32_t nanoseconds = 0);
int64_t FileTimeToUnixTime(FILETIME ft);  // whole seconds, rounded down

// With TZ unset, glibc looks at /etc/localtime again on every mktime/localtime call, our libraries'
// and libarchive's alike: a stat per member, a third of the time of listing a large archive. Naming
// that same file in TZ keeps the zone and reads it once. Programs call this first thing in main,
// before any thread starts (setenv is not thread-safe); a TZ already set is left alone.
void PinSystemTimeZone();

}  // namespace arckit
