/*
 * Formats numbers, times and names for listing lines by appending to the caller's string. Numbers
 * are made in small stack buffers, and times are split into date and clock by plain arithmetic
 * that knows no time zone. For local time the seconds must therefore be shifted beforehand, which
 * is what LocalTimeMemo does.
 */
#include "ListingText.h"

#include <arckit/platform/FileTime.h>
#include <arckit/platform/PrintableName.h>

#include <algorithm>
#include <charconv>
#include <chrono>

namespace arckit::arctool {

namespace {

// Meant for 0 to 99: higher digits are dropped.
void AppendTwoDigits(std::string& out, unsigned value) {
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

void AppendDecimal(std::string& out, int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// Printable ASCII other than "\": shown as it is.
bool ShownAsItIs(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
}

}  // namespace

void AppendRightAligned(std::string& out, uint64_t value, size_t width) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    const auto digits = size_t(end - text);
    if (digits < width) out.append(width - digits, ' ');
    out.append(text, end);
}

void AppendTime(std::string& out, int64_t seconds, bool utc) {
    using namespace std::chrono;
    // floor rounds towards the past, so times before 1970 come out right: -1 falls on day -1,
    // which leaves 86399 for the clock, 1969-12-31 23:59:59.
    const auto day = floor<days>(sys_seconds{std::chrono::seconds{seconds}});
    const year_month_day date{day};
    const int64_t inDay = seconds - int64_t(day.time_since_epoch().count()) * 86400;
    AppendDecimal(out, int(date.year()));
    out += '-';
    AppendTwoDigits(out, unsigned(date.month()));
    out += '-';
    AppendTwoDigits(out, unsigned(date.day()));
    out += utc ? 'T' : ' ';
    AppendTwoDigits(out, unsigned(inDay / 3600));
    out += ':';
    AppendTwoDigits(out, unsigned(inDay / 60 % 60));
    out += ':';
    AppendTwoDigits(out, unsigned(inDay % 60));
    if (utc) out += 'Z';
}

int64_t LocalTimeMemo::ToLocal(int64_t utcSeconds) {
    constexpr int64_t kHalfHour = 1800;
    // Division truncates towards zero, so a negative time with a remainder takes one off: -1 gives
    // half hour -1, not 0, while -1800 divides evenly and needs no correction.
    const int64_t halfHour = utcSeconds / kHalfHour - (utcSeconds % kHalfHour < 0);
    // has_ is needed because 0 is a real half hour, the first of 1970.
    if (!has_ || halfHour != halfHour_) {
        offset_ = UtcSecondsToLocal(utcSeconds) - utcSeconds;
        halfHour_ = halfHour;
        has_ = true;
    }
    return utcSeconds + offset_;
}

void AppendPrintableName(std::string& out, std::string_view name) {
    if (ShownAsItIs(name))
        out.append(name);
    else
        out += PrintableName(name);
}

}  // namespace arckit::arctool
