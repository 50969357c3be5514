// The rows of the member list: what a row holds, how a member's record becomes the texts of its
// columns, and the comparisons the columns sort by.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>

#include <QLocale>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// The user's separators, read once per fill.
struct TListSeparators {
    std::string date = "/";
    std::string time = ":";
    std::string decimal = ".";
    static TListSeparators FromLocale(const QLocale& locale);
};

// What the texts of a list's file rows share: the separators of the fill and the distinct type
// names, each held once however many rows show it. Belongs to the list's model.
class TListTextSource {
public:
    TListSeparators separators;

    // The index of a type name among those held; the name is added at its first use.
    uint32_t TypeIndexOf(const std::string& typeName);
    const std::string& TypeName(uint32_t index) const { return typeNames_[index]; }
    size_t TypeCount() const { return typeNames_.size(); }

private:
    // Only grows while the model lives (a list shows few types), so an index stays valid in every
    // row that holds it.
    std::vector<std::string> typeNames_;
    std::unordered_map<std::string, uint32_t> indexOf_;
};

// Packed to 4 bytes so that the row's image index fills what would be padding: 64 bytes a row
// instead of 72, 8 MiB less at a million rows. Its pointers stay at 8-byte offsets inside a row.
#pragma pack(push, 4)
// Columns 1 to 5 of a row: type name, size, compressed size, ratio, time. Only the type is held
// (its index in the list's text source); the other texts are made from the member's record when
// they are asked for, so a list of a million rows holds no texts but those painted. A folder
// row's texts are empty.
class TArcListRowTexts {
public:
    static constexpr size_t kCount = 5;
    using value_type = std::string;
    using size_type = size_t;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string;
        const_iterator() = default;
        const_iterator(const TArcListRowTexts* texts, size_t index) : texts_(texts), index_(index) {}
        std::string operator*() const { return (*texts_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator&) const = default;

    private:
        const TArcListRowTexts* texts_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = const_iterator;

    TArcListRowTexts() = default;
    TArcListRowTexts(const TListTextSource* source, const TArcMemberInfo* member, uint32_t type)
        : source_(source), member_(member), type_(type) {}

    // The text of column index + 1.
    std::string operator[](size_t index) const;
    // The type name without a copy; empty for a folder row.
    std::string_view TypeName() const;
    // The type's index in the list's text source; meaningless for a folder row.
    uint32_t TypeIndex() const { return type_; }
    const TListTextSource* Source() const { return source_; }
    size_t size() const { return kCount; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, kCount}; }

private:
    const TListTextSource* source_ = nullptr;
    const TArcMemberInfo* member_ = nullptr;
    uint32_t type_ = 0;
};
#pragma pack(pop)

struct TArcListRow {
    std::string caption;        // column 0, bytes in the system code page
    TArcListRowTexts subItems;  // columns 1 to 5, made when asked for
    int imageIndex = -1;        // index of the shell's icon cache
    // The user-data pointer: the member's copy in the list view, null for a folder row.
    const TArcMemberInfo* member = nullptr;

    bool IsFolder() const { return member == nullptr; }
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

// What CompareByDate orders file rows by: rows without a valid time first, then the exact UTC time
// where both rows have one, else the DOS fields (as the calendar time they stand for). A sort makes
// it once per row instead of once per comparison.
struct TDateSortKey {
    bool valid = false;
    bool exact = false;
    uint64_t utcTicks = 0;  // the exact time, or the DOS fields converted from local time
    uint32_t dos = 0;       // date << 16 | time
};
// The local-to-UTC conversions of DOS fields, each distinct pair converted once: the rows of an
// archive share few of them, and each conversion asks the time zone.
class TDosTimeCache {
public:
    // As DosDateTimeToUtc: false when the fields are no time; ticks since 1601 in UTC.
    bool ToUtc(WORD dosDate, WORD dosTime, uint64_t& utcTicks);

private:
    struct TConverted {
        bool ok;
        uint64_t ticks;
    };
    std::unordered_map<uint32_t, TConverted> converted_;
};
TDateSortKey DateSortKeyOf(const TArcMemberInfo& member, TDosTimeCache& cache);
int CompareDateSortKeys(const TDateSortKey& a, const TDateSortKey& b);

// The comparison of a column; null for an index outside 0-5.
using TRowComparison = int (*)(const TArcListRow&, const TArcListRow&, int);
TRowComparison RowComparisonOf(int column);

}  // namespace arckit
