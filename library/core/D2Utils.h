// File time and path utilities shared by the DLL binding and the self-extractor builders.
#pragma once

#include <arckit/platform/WinTypes.h>

#include <string>

namespace arckit {

// DOS date and time (local) to a UTC file time; both 0 give the zero time. False when the date or
// time is not valid or cannot be converted.
bool DosDateTimeToUtc(WORD dosDate, WORD dosTime, FILETIME& utcFileTime);

// The host path delimiter ("/" here, "\" on Windows).
inline constexpr char PathDelim = '/';

// dir + delimiter + fileName, without doubling a delimiter already at the end of dir (the last
// character is taken by the system code page, so a trail byte never counts as one).
std::string JoinPath(const std::string& dir, const std::string& fileName);

}  // namespace arckit
