// The fields of arctool's listing lines, appended to one reused buffer: a listing prints a line per
// member, so the formatting must cost less than the DLL's walk (no iostream per field, no locale
// work in strftime, no string per field).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arckit::arctool {

// value in decimal, right-aligned in width columns (wider when it needs more, as printf's %12llu).
void AppendRightAligned(std::string& out, uint64_t value, size_t width);

// seconds since 1970 as "YYYY-MM-DD HH:MM:SS", or "YYYY-MM-DDTHH:MM:SSZ" when utc: what
// strftime's "%Y-%m-%d %H:%M:%S" gives for gmtime(seconds), the year unpadded past 9999.
void AppendTime(std::string& out, int64_t seconds, bool utc);

// UtcSecondsToLocal for the times of one listing, which mostly fall in a few half hours: the
// offset of the last half hour asked is kept, so a run of members costs no zone look-up (the zone
// cache behind UtcSecondsToLocal reads TZ on every call). The half hour is that cache's own step:
// both give one offset per half hour.
class LocalTimeMemo {
public:
    int64_t ToLocal(int64_t utcSeconds);

private:
    bool has_ = false;
    int64_t halfHour_ = 0;
    int64_t offset_ = 0;
};

// The name as PrintableName shows it; names of printable ASCII without "\" (nearly all) are
// appended as they are, without the escaping pass.
void AppendPrintableName(std::string& out, std::string_view name);

}  // namespace arckit::arctool
