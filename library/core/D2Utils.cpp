#include <arckit/core/D2Utils.h>
#include <arckit/platform/CodePage.h>
#include <arckit/platform/FileTime.h>

namespace arckit {

bool DosDateTimeToUtc(WORD dosDate, WORD dosTime, FILETIME& utcFileTime) {
    if (dosDate == 0 && dosTime == 0) {
        utcFileTime = FILETIME{};
        return true;
    }
    FILETIME local;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return false;
    return LocalFileTimeToFileTime(&local, &utcFileTime) != 0;
}

std::string JoinPath(const std::string& dir, const std::string& fileName) {
    if (dir.empty()) return fileName;
    if (EndsWithChar(dir, PathDelim)) return dir + fileName;
    return dir + PathDelim + fileName;
}

}  // namespace arckit
