/*
 * Turns a member's record into the texts of its row and orders rows by column. Row texts are made
 * when asked for: operator[] reads the record and formats it with the separators and type names of
 * the shared text source. Times go one of two ways: an exact write time through local time and
 * CalendarTimeOf, or the DOS fields taken apart bit by bit. The comparisons work on the record's
 * numbers or on names, never on the formatted texts, and all but the name comparison go through
 * CompareFileRows, which deals with folder rows before a record is touched.
 */
#include <arckit/controls/ArcListRows.h>
#include <arckit/controls/MemberNames.h>
#include <arckit/core/D2Utils.h>
#include <arckit/platform/FileTime.h>

#include <cstring>

namespace arckit {

namespace {

// The first separator character in a date or time format of the locale, e.g. "." in "dd.MM.yy".
std::string SeparatorIn(const QString& format, const std::string& fallback) {
    // Letters, digits and quotes are passed over, so "dd.MM.yy" gives "."; a space reached first
    // ends the search with the fallback.
    for (const QChar c : format) {
        if (c.isLetterOrNumber() || c == QLatin1Char('\'')) continue;
        if (c.isSpace()) break;
        return QString(c).toStdString();
    }
    return fallback;
}

// Expects a value that is not negative: 7 gives "07", and of a larger number only the last two
// digits remain.
void AppendTwoDigits(std::string& out, int value) {
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

// Compares instead of subtracting, since the difference of two 64-bit unsigned keys could wrap or
// not fit an int.
template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Folder rows first; decided stays false when both are file rows.
int FolderRowsFirst(const TArcListRow& a, const TArcListRow& b, int direction, bool& decided) {
    // Two folder rows tie, yet count as decided, so that the caller does not go on to compare
    // members they do not have.
    decided = a.IsFolder() || b.IsFolder();
    if (a.IsFolder() && b.IsFolder()) return 0;
    if (a.IsFolder()) return -direction;
    if (b.IsFolder()) return direction;
    return 0;
}

// The key function runs only when both rows are file rows, so it may dereference member without a
// check. It compares in ascending order; direction is applied here once.
template <typename Key>
int CompareFileRows(const TArcListRow& a, const TArcListRow& b, int direction, Key key) {
    bool decided = false;
    const int folders = FolderRowsFirst(a, b, direction, decided);
    if (decided) return folders;
    return key(a, b) * direction;
}

constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsPerDay = 86400;

FILETIME WriteTimeOf(const TArcMemberInfo& member) {
    FILETIME time;  // the record is packed: copied out, not referenced
    std::memcpy(&time, reinterpret_cast<const char*>(&member) + offsetof(TArcMemberInfo, ftLastWriteTime),
                sizeof time);
    return time;
}

struct TCalendarTime {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// Ticks since 1601-01-01 to a calendar time; whole seconds, 64-bit all the way, so that even the
// largest FILETIME gives a date (in the year 60056).
TCalendarTime CalendarTimeOf(uint64_t ticks) {
    // The fraction of a second is dropped, not rounded. After the division even the largest tick
    // count fits a signed 64-bit integer.
    const int64_t seconds = int64_t(ticks / kTicksPerSecond);
    const int64_t days = seconds / kSecondsPerDay;
    const int64_t inDay = seconds % kSecondsPerDay;
    // Days since 1601-01-01 to a civil date (the days-from-civil algorithm on 400-year eras,
    // shifted to start in March of year 0).
    const int64_t z = days + 584694;  // 1601-01-01 is day 584694 after 0000-03-01
    // 400 Gregorian years have 146097 days. The day count is never negative here, so plain
    // division finds the era.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365, which leaves a year of the
    // era from 0 to 399.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so the leap day falls at the end of the year; five months from
    // March have 153 days. For 0 ticks: doe 306, yoe 0, doy 306, mp 10, which gives day 1, month
    // 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const unsigned day = unsigned(doy - (153 * mp + 2) / 5 + 1);
    const unsigned month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year that began before them, hence the added
    // one: era 4 and yoe 0 give 1600, and January makes it 1601.
    const int64_t year = yoe + era * 400 + (month <= 2);
    return {year, month, day, unsigned(inDay / 3600), unsigned(inDay / 60 % 60), unsigned(inDay % 60)};
}

// The order is year, month, day whatever the locale; only the separators vary.
std::string FormatCalendarTime(const TCalendarTime& t, const TListSeparators& separators) {
    std::string text = std::to_string(t.year);
    text += separators.date;
    AppendTwoDigits(text, int(t.month));
    text += separators.date;
    AppendTwoDigits(text, int(t.day));
    text += ' ';
    AppendTwoDigits(text, int(t.hour));
    text += separators.time;
    AppendTwoDigits(text, int(t.minute));
    text += separators.time;
    AppendTwoDigits(text, int(t.second));
    return text;
}

}  // namespace

TListSeparators TListSeparators::FromLocale(const QLocale& locale) {
    TListSeparators separators;
    separators.date = SeparatorIn(locale.dateFormat(QLocale::ShortFormat), "/");
    separators.time = SeparatorIn(locale.timeFormat(QLocale::ShortFormat), ":");
    separators.decimal = locale.decimalPoint().toStdString();
    return separators;
}

uint32_t TListTextSource::TypeIndexOf(const std::string& typeName) {
    // The current count is the index a new name will get. It is stored only if the name is new,
    // and the push below keeps map and vector in step.
    const auto [it, added] = indexOf_.try_emplace(typeName, uint32_t(typeNames_.size()));
    if (added) typeNames_.push_back(typeName);
    return it->second;
}

std::string TArcListRowTexts::operator[](size_t index) const {
    // A default-constructed object, as folder rows have, holds null pointers and gives empty
    // texts.
    if (!member_ || !source_) return std::string();
    switch (index) {
        case 0:
            return source_->TypeName(type_);
        case 1:
            return std::to_string(member_->llOriginalSize);
        case 2:
            return std::to_string(member_->llCompressedSize);
        case 3:
            return FormatRatio(member_->Info.wRatio, source_->separators);
        case 4:
            // A time the record cannot hold as a calendar time is left blank; the rest of the row stands.
            return FormatMemberTime(*member_, source_->separators).value_or(std::string());
        default:
            return std::string();
    }
}

// The view points into the text source's own string, so it should not be kept while further type
// names are added: the vector may move its strings.
std::string_view TArcListRowTexts::TypeName() const {
    return member_ && source_ ? std::string_view(source_->TypeName(type_)) : std::string_view();
}

std::string FormatRatio(unsigned tenthsOfPercent, const TListSeparators& separators) {
    std::string text = std::to_string(tenthsOfPercent / 10);
    // 523 gives "52", then the decimal separator and "3"; 500 has no tenth and stays "50".
    if (const unsigned tenth = tenthsOfPercent % 10; tenth != 0) {
        text += separators.decimal;
        text += char('0' + tenth);
    }
    return text + "%";
}

bool IsValidDosDateTime(WORD dosDate, WORD dosTime) {
    FILETIME unused;
    return DosDateTimeToFileTime(dosDate, dosTime, &unused) != 0;
}

std::optional<std::string> FormatDosDateTime(WORD dosDate, WORD dosTime, const TListSeparators& separators) {
    // The bit fields can hold values that are no date, such as month 0 or 15, so they are checked
    // before being taken apart.
    if (!IsValidDosDateTime(dosDate, dosTime)) return std::nullopt;
    // Seconds are stored in steps of two. With the default separators, date 0x5A21 and time 0x6A2F
    // give 2025/01/01 13:17:30: year 45 after 1980, and 15 two-second steps.
    const TCalendarTime t{1980 + (dosDate >> 9),         unsigned((dosDate >> 5) & 15),
                          unsigned(dosDate & 31),        unsigned(dosTime >> 11),
                          unsigned((dosTime >> 5) & 63), unsigned((dosTime & 31) * 2)};
    return FormatCalendarTime(t, separators);
}

namespace {

bool HasExactWriteTime(const TArcMemberInfo& member, TDosTimeCache& cache) {
    const uint64_t ticks = FileTimeToUInt64(WriteTimeOf(member));
    if (ticks == 0)
        return false;  // what the binding leaves when neither the DLL nor the DOS fields had a time
    uint64_t fromDos = 0;
    // The write time counts as exact if the DOS fields do not convert or convert to another tick
    // count. A write time equal to the conversion adds nothing to them.
    return !cache.ToUtc(member.Info.wDate, member.Info.wTime, fromDos) || fromDos != ticks;
}

}  // namespace

bool HasExactWriteTime(const TArcMemberInfo& member) {
    TDosTimeCache once;
    return HasExactWriteTime(member, once);
}

bool TDosTimeCache::ToUtc(WORD dosDate, WORD dosTime, uint64_t& utcTicks) {
    const uint32_t key = (uint32_t(dosDate) << 16) | dosTime;
    auto it = converted_.find(key);
    // Failed conversions are kept too, with 0 ticks, so invalid fields are not tried again.
    // Entries last as long as the cache.
    if (it == converted_.end()) {
        FILETIME utc{};
        const bool ok = DosDateTimeToUtc(dosDate, dosTime, utc);
        it = converted_.emplace(key, TConverted{ok, ok ? FileTimeToUInt64(utc) : 0}).first;
    }
    utcTicks = it->second.ticks;
    return it->second.ok;
}

TDateSortKey DateSortKeyOf(const TArcMemberInfo& member, TDosTimeCache& cache) {
    TDateSortKey key;
    const WORD date = member.Info.wDate, time = member.Info.wTime;
    // With the date in the high half and the year in its top bits, plain integer order is calendar
    // order.
    key.dos = (uint32_t(date) << 16) | time;
    if (HasExactWriteTime(member, cache)) {
        key.valid = key.exact = true;
        key.utcTicks = FileTimeToUInt64(WriteTimeOf(member));
        return key;
    }
    key.valid = IsValidDosDateTime(date, time);
    uint64_t utc = 0;
    // The UTC value lets this key be compared with one that has an exact time.
    if (key.valid && cache.ToUtc(date, time, utc)) key.utcTicks = utc;
    return key;
}

int CompareDateSortKeys(const TDateSortKey& a, const TDateSortKey& b) {
    if (a.valid != b.valid) return a.valid ? 1 : -1;
    if (!a.valid) return 0;
    // Two DOS times are compared as stored, so a clock change in the local time zone cannot
    // reverse them.
    if (!a.exact && !b.exact) return Order(a.dos, b.dos);
    return Order(a.utcTicks, b.utcTicks);
}

std::optional<std::string> FormatMemberTime(const TArcMemberInfo& member, const TListSeparators& separators) {
    if (HasExactWriteTime(member)) {
        const FILETIME utc = WriteTimeOf(member);
        FILETIME local{};
        // If the conversion to local time fails, the DOS fields below still give a text.
        if (FileTimeToLocalFileTime(&utc, &local))
            return FormatCalendarTime(CalendarTimeOf(FileTimeToUInt64(local)), separators);
    }
    return FormatDosDateTime(member.Info.wDate, member.Info.wTime, separators);
}

int CompareByName(const TArcListRow& a, const TArcListRow& b, int direction) {
    // Only captions are compared, which folder rows have too, so they mix with file rows.
    return CompareMemberNames(a.caption, b.caption) * direction;
}

int CompareByType(const TArcListRow& a, const TArcListRow& b, int direction) {
    return CompareFileRows(a, b, direction, [](const TArcListRow& x, const TArcListRow& y) {
        // Names are compared, not type indexes, as those follow the order of first use.
        return CompareMemberNames(x.subItems.TypeName(), y.subItems.TypeName());
    });
}

int CompareBySize(const TArcListRow& a, const TArcListRow& b, int direction) {
    return CompareFileRows(a, b, direction, [](const TArcListRow& x, const TArcListRow& y) {
        return Order(x.member->llOriginalSize, y.member->llOriginalSize);
    });
}

int CompareByPackedSize(const TArcListRow& a, const TArcListRow& b, int direction) {
    return CompareFileRows(a, b, direction, [](const TArcListRow& x, const TArcListRow& y) {
        return Order(x.member->llCompressedSize, y.member->llCompressedSize);
    });
}

int CompareByRatio(const TArcListRow& a, const TArcListRow& b, int direction) {
    return CompareFileRows(a, b, direction, [](const TArcListRow& x, const TArcListRow& y) {
        return Order(x.member->Info.wRatio, y.member->Info.wRatio);
    });
}

int CompareByDate(const TArcListRow& a, const TArcListRow& b, int direction) {
    return CompareFileRows(a, b, direction, [](const TArcListRow& x, const TArcListRow& y) {
        TDosTimeCache cache;
        return CompareDateSortKeys(DateSortKeyOf(*x.member, cache), DateSortKeyOf(*y.member, cache));
    });
}

TRowComparison RowComparisonOf(int column) {
    // The entries must stand in the order of TArcListColumnIndex, because the column number is the
    // index.
    static constexpr TRowComparison comparisons[lcColumnCount] = {
        CompareByName, CompareByType, CompareBySize, CompareByPackedSize, CompareByRatio, CompareByDate,
    };
    return column >= 0 && column < lcColumnCount ? comparisons[column] : nullptr;
}

}  // namespace arckit
