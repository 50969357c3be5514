/*
 * Implements the operations common to all string lists on top of the virtual Count, Get, Clear and
 * Add, and a vector-backed list that can keep itself sorted. Sorted order is what the binary
 * search in Find relies on, so Put and Insert are refused while sorting is on, and Add picks the
 * position itself. Compare is the single definition of order and equality for sorting and
 * searching in TStringList.
 */
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/StringList.h>
#include <strings.h>

#include <algorithm>

namespace arckit {

namespace {
[[noreturn]] void RaiseIndex(int index) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

int TStrings::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (Get(i) == s) return i;
    return -1;
}

void TStrings::Assign(const TStrings& source) {
    // Clear would otherwise empty the source before it is copied.
    if (&source == this) return;
    Clear();
    // Going through Add means the destination's own sorting and duplicate rule apply, so it may
    // end up with another order or fewer items.
    for (int i = 0; i < source.Count(); ++i) Add(source.Get(i));
}

std::string TStrings::Text() const {
    std::string text;
    for (int i = 0; i < Count(); ++i) text += Get(i) + "\n";
    return text;
}

void TStrings::SetText(const std::string& text) {
    Clear();
    size_t start = 0;
    // A final line break adds no empty item, but one in the middle does: "a", CR LF, LF, "b" gives
    // "a", "" and "b".
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            Add(text.substr(start));
            break;
        }
        Add(text.substr(start, end - start));
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

std::vector<std::string> TStrings::ToVector() const {
    std::vector<std::string> v;
    v.reserve(size_t(Count()));
    for (int i = 0; i < Count(); ++i) v.push_back(Get(i));
    return v;
}

int TStringList::Compare(const std::string& a, const std::string& b) const {
    return caseSensitive_ ? a.compare(b) : strcasecmp(a.c_str(), b.c_str());
}

const std::string& TStringList::Get(int index) const {
    if (index < 0 || index >= Count()) RaiseIndex(index);
    return items_[size_t(index)];
}

void TStringList::Put(int index, const std::string& s) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    if (index < 0 || index >= Count()) RaiseIndex(index);
    items_[size_t(index)] = s;
}

bool TStringList::Find(const std::string& s, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = Compare(items_[size_t(mid)], s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // Setting lo to mid ends the loop at this match. With dupAccept the search goes on
                // to the first equal item: for "b" in b, b, b, c it gives index 0, otherwise 1.
                if (duplicates_ != TDuplicates::dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

int TStringList::Add(const std::string& s) {
    if (!sorted_) {
        items_.push_back(s);
        return Count() - 1;
    }
    int index;
    if (Find(s, index)) {
        if (duplicates_ == TDuplicates::dupIgnore) return -1;
        if (duplicates_ == TDuplicates::dupError)
            throw EStringListError("String list does not allow duplicates");
    }
    // Find left index at the first item not less than s, or at Count() when there is none, so
    // inserting there keeps the order.
    items_.insert(items_.begin() + index, s);
    return index;
}

void TStringList::Insert(int index, const std::string& s) {
    if (sorted_) throw EStringListError("Operation not allowed on sorted list");
    // An index equal to Count() is allowed and appends.
    if (index < 0 || index > Count()) RaiseIndex(index);
    items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) RaiseIndex(index);
    items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
    if (sorted_) {
        int index;
        return Find(s, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Compare(items_[size_t(i)], s) == 0) return i;
    return -1;
}

void TStringList::Sort() {
    // A stable sort keeps items that compare equal, such as "A" and "a" without case, in their
    // earlier order.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const std::string& a, const std::string& b) { return Compare(a, b) < 0; });
}

void TStringList::SetSorted(bool sorted) {
    if (sorted && !sorted_) Sort();
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool cs) {
    caseSensitive_ = cs;
    // The order depends on the case rule, so a sorted list must be sorted again before the next
    // Find.
    if (sorted_) Sort();
}

void TStrings::Assign(const TPersistent* source) {
    // The cast gives null for a null source and for an object that is no string list; both go to
    // the base class.
    if (auto* strings = dynamic_cast<const TStrings*>(source)) {
        Assign(*strings);
        return;
    }
    TPersistent::Assign(source);
}

}  // namespace arckit
