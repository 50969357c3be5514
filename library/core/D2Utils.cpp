/*
 * Converts DOS times through the calling thread's own converter, refreshed first so that a changed
 * TZ takes effect, and joins paths.
 */
#include <arckit/core/D2Utils.h>
#include <arckit/core/DosTimeToUtc.h>
#include <arckit/platform/CodePage.h>
#include <arckit/platform/FileTime.h>

namespace arckit {

bool DosDateTimeToUtc(WORD dosDate, WORD dosTime, FILETIME& utcFileTime) {
    TDosTimeToUtc& converter = ThreadDosTimeToUtc();
    converter.Refresh();
    return converter.Convert(dosDate, dosTime, utcFileTime);
}

std::string JoinPath(const std::string& dir, const std::string& fileName) {
    // A delimiter here would make a relative name absolute.
    if (dir.empty()) return fileName;
    if (EndsWithChar(dir, PathDelim)) return dir + fileName;
    return dir + PathDelim + fileName;
}

}  // namespace arckit
