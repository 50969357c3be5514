#include "ArcListRows.h"

#include "FileTime.h"
#include "MemberNames.h"

namespace {

// The first separator character in a date or time format of the locale, e.g. "." in "dd.MM.yy".
std::string SeparatorIn(const QString& format, const std::string& fallback) {
    for (const QChar c : format) {
        if (c.isLetterOrNumber() || c == QLatin1Char('\'')) continue;
        if (c.isSpace()) break;
        return QString(c).toStdString();
    }
    return fallback;
}

void AppendTwoDigits(std::string& out, int value) {
    out += char('0' + value / 10 % 10);
    out += char('0' + value % 10);
}

template <typename T>
int Order(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Folder rows first; decided stays false when both are file rows.
int FolderRowsFirst(const TArcListRow& a, const TArcListRow& b, int direction, bool& decided) {
    decided = a.IsFolder() || b.IsFolder();
    if (a.IsFolder() && b.IsFolder()) return 0;
    if (a.IsFolder()) return -direction;
    if (b.IsFolder()) return direction;
    return 0;
}

template <typename Key>
int CompareFileRows(const TArcListRow& a, const TArcListRow& b, int direction, Key key) {
    bool decided = false;
    const int folders = FolderRowsFirst(a, b, direction, decided);
    if (decided) return folders;
    return key(a, b) * direction;
}

// Invalid dates sort as the earliest of all; two invalid ones are equal.
int64_t DateSortKey(const TArcMemberInfo& member) {
    if (!IsValidDosDateTime(member.Info.wDate, member.Info.wTime)) return -1;
    return (int64_t(member.Info.wDate) << 16) | member.Info.wTime;
}

}  // namespace

TListSeparators TListSeparators::FromLocale(const QLocale& locale) {
    TListSeparators separators;
    separators.date = SeparatorIn(locale.dateFormat(QLocale::ShortFormat), "/");
    separators.time = SeparatorIn(locale.timeFormat(QLocale::ShortFormat), ":");
    separators.decimal = locale.decimalPoint().toStdString();
    return separators;
}

std::string FormatRatio(unsigned tenthsOfPercent, const TListSeparators& separators) {
    std::string text = std::to_string(tenthsOfPercent / 10);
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
    if (!IsValidDosDateTime(dosDate, dosTime)) return std::nullopt;
    std::string text = std::to_string(1980 + (dosDate >> 9));
    text += separators.date;
    AppendTwoDigits(text, (dosDate >> 5) & 15);
    text += separators.date;
    AppendTwoDigits(text, dosDate & 31);
    text += ' ';
    AppendTwoDigits(text, dosTime >> 11);
    text += separators.time;
    AppendTwoDigits(text, (dosTime >> 5) & 63);
    text += separators.time;
    AppendTwoDigits(text, (dosTime & 31) * 2);
    return text;
}

int CompareByName(const TArcListRow& a, const TArcListRow& b, int direction) {
    return CompareMemberNames(a.caption, b.caption) * direction;
}

int CompareByType(const TArcListRow& a, const TArcListRow& b, int direction) {
    return CompareFileRows(a, b, direction, [](const TArcListRow& x, const TArcListRow& y) {
        return CompareMemberNames(x.subItems[0], y.subItems[0]);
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
        return Order(DateSortKey(*x.member), DateSortKey(*y.member));
    });
}

TRowComparison RowComparisonOf(int column) {
    static constexpr TRowComparison comparisons[lcColumnCount] = {
        CompareByName, CompareByType, CompareBySize, CompareByPackedSize, CompareByRatio, CompareByDate,
    };
    return column >= 0 && column < lcColumnCount ? comparisons[column] : nullptr;
}
