// The rows of the member list: what a row holds, how a member's record becomes the texts of its
// columns, and the comparisons the columns sort by.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>

#include <QLocale>
#include <array>
#include <optional>
#include <string>

namespace arckit {

// Column indexes.
enum TArcListColumnIndex : int {
    lcName = 0,
    lcType = 1,
    lcSize = 2,
    lcPackedSize = 3,
    lcRatio = 4,
    lcDate = 5,
    lcColumnCount = 6,
};

struct TArcListRow {
    std::string caption;                  // column 0, bytes in the system code page
    std::array<std::string, 5> subItems;  // columns 1 to 5: type name, size, compressed size, ratio, time
    int imageIndex = -1;                  // index of the shell's icon cache
    // The user-data pointer: the member's copy in the list view, null for a folder row.
    const TArcMemberInfo* member = nullptr;

    bool IsFolder() const { return member == nullptr; }
};

// The user's separators, read once per fill.
struct TListSeparators {
    std::string date = "/";
    std::string time = ":";
    std::string decimal = ".";
    static TListSeparators FromLocale(const QLocale& locale);
};

// "52.3%", "50%", "0%": the ratio in tenths of a percent, without trailing zeros.
std::string FormatRatio(unsigned tenthsOfPercent, const TListSeparators& separators);
// "yyyy/mm/dd hh:nn:ss" from a DOS date and time; nothing when they are not a valid date and time.
std::optional<std::string> FormatDosDateTime(WORD dosDate, WORD dosTime, const TListSeparators& separators);
bool IsValidDosDateTime(WORD dosDate, WORD dosTime);
// True when the record's write time is more than what the binding makes from the DOS fields (the
// DLL answered it through the Ex entry): it then has the exact second, and also years before 1980.
bool HasExactWriteTime(const TArcMemberInfo& member);
// The member's time in the column's pattern: the exact write time in local time where the record
// has one, else the DOS date and time; nothing when neither is a valid date and time.
std::optional<std::string> FormatMemberTime(const TArcMemberInfo& member, const TListSeparators& separators);

// Each returns a negative, zero or positive value, already multiplied by direction (+1 or -1).
// For all but the name, folder rows come before file rows in ascending order.
int CompareByName(const TArcListRow& a, const TArcListRow& b, int direction);
int CompareByType(const TArcListRow& a, const TArcListRow& b, int direction);
int CompareBySize(const TArcListRow& a, const TArcListRow& b, int direction);
int CompareByPackedSize(const TArcListRow& a, const TArcListRow& b, int direction);
int CompareByRatio(const TArcListRow& a, const TArcListRow& b, int direction);
// By the exact write time where both records have one (or one has it and the other a valid DOS
// time), else by the DOS date and time. Members without a valid time come first in ascending order.
int CompareByDate(const TArcListRow& a, const TArcListRow& b, int direction);

// The comparison of a column; null for an index outside 0-5.
using TRowComparison = int (*)(const TArcListRow&, const TArcListRow&, int);
TRowComparison RowComparisonOf(int column);

}  // namespace arckit
