#include <arckit/controls/ArcListModel.h>
#include <arckit/controls/MemberNames.h>
#include <arckit/controls/ShellIcons.h>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace arckit {

// The order matters: column 0 is the caption, and column n shows subItems[n - 1].
std::vector<TArcListColumn> DefaultListColumns() {
    return {
        {QStringLiteral("ファイル名"), 150, Qt::AlignLeft},
        {QStringLiteral("ファイルの種類"), 100, Qt::AlignLeft},
        {QStringLiteral("サイズ"), 100, Qt::AlignRight},
        {QStringLiteral("圧縮サイズ"), 100, Qt::AlignRight},
        {QStringLiteral("圧縮率"), 100, Qt::AlignRight},
        {QStringLiteral("更新日時"), 150, Qt::AlignLeft},
    };
}

namespace {

// Ranks of names that order as equal are equal; the names are sorted and numbered.
template <typename Name>
std::vector<uint32_t> RanksInOrder(std::vector<Name>& names, const auto& text) {
    std::sort(names.begin(), names.end(),
              [&](const Name& a, const Name& b) { return CompareMemberNames(text(a), text(b)) < 0; });
    std::vector<uint32_t> ranks(names.size());
    uint32_t rank = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0 && CompareMemberNames(text(names[i - 1]), text(names[i])) != 0) ++rank;
        ranks[i] = rank;
    }
    return ranks;
}

// Per row, the place of its type name among the rows' distinct type names in the type column's
// order; names that order as equal share a rank. The rows hold their type as an index among the
// few names of the text source, so the names are ranked, not the rows.
std::vector<uint32_t> TypeRanks(const std::vector<TArcListRow>& rows, const TListTextSource& source) {
    const bool allFromSource = std::all_of(rows.begin(), rows.end(), [&](const TArcListRow& row) {
        return row.IsFolder() || row.subItems.Source() == &source;
    });
    std::vector<uint32_t> ranks;
    ranks.reserve(rows.size());
    if (allFromSource) {
        std::vector<uint32_t> types(source.TypeCount());
        std::iota(types.begin(), types.end(), uint32_t(0));
        const std::vector<uint32_t> inOrder =
            RanksInOrder(types, [&](uint32_t type) { return std::string_view(source.TypeName(type)); });
        std::vector<uint32_t> rankOfType(types.size());
        for (size_t i = 0; i < types.size(); ++i) rankOfType[types[i]] = inOrder[i];
        for (const TArcListRow& row : rows)
            ranks.push_back(row.IsFolder() ? 0 : rankOfType[row.subItems.TypeIndex()]);
        return ranks;
    }
    // Rows whose texts come from elsewhere: ranked by their names.
    std::unordered_map<std::string_view, uint32_t> rankOf;
    for (const TArcListRow& row : rows) rankOf.emplace(row.subItems.TypeName(), 0);
    std::vector<std::string_view> names;
    names.reserve(rankOf.size());
    for (const auto& entry : rankOf) names.push_back(entry.first);
    const std::vector<uint32_t> inOrder = RanksInOrder(names, [](std::string_view name) { return name; });
    for (size_t i = 0; i < names.size(); ++i) rankOf[names[i]] = inOrder[i];
    for (const TArcListRow& row : rows) ranks.push_back(rankOf.find(row.subItems.TypeName())->second);
    return ranks;
}

// A list already in order (one type, or rows filled in the order asked for) costs one pass: no
// pair of neighbours out of order is what a stable sort would leave unchanged.
// Returns whether the order changed.
template <typename Less>
bool SortStable(std::vector<size_t>& order, Less less) {
    if (std::is_sorted(order.begin(), order.end(), less)) return false;
    std::stable_sort(order.begin(), order.end(), less);
    return true;
}

}  // namespace

TArcListModel::TArcListModel(QObject* parent) : QAbstractTableModel(parent), columns_(DefaultListColumns()) {}

int TArcListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TArcListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TArcListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return QVariant();
    const TArcListRow& row = rows_[size_t(index.row())];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            if (column == lcName) return DisplayText(row.caption);
            // Each row must bring at least lcColumnCount - 1 subItems, as the index into them is
            // not checked against their size.
            if (column > lcName && column < lcColumnCount)
                return DisplayText(row.subItems[size_t(column - 1)]);
            return QVariant();
        case Qt::DecorationRole:
            return column == lcName ? QVariant(TShellIcons::Instance().Icon(row.imageIndex)) : QVariant();
        case Qt::TextAlignmentRole:
            // SetColumns may have installed fewer columns than the index refers to.
            if (column >= int(columns_.size())) return QVariant();
            return QVariant::fromValue(Qt::Alignment(columns_[size_t(column)].alignment | Qt::AlignVCenter));
        default:
            return QVariant();
    }
}

QVariant TArcListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= int(columns_.size())) return QVariant();
    if (role == Qt::DisplayRole) return columns_[size_t(section)].caption;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(columns_[size_t(section)].alignment | Qt::AlignVCenter));
    return QVariant();
}

void TArcListModel::SetColumns(std::vector<TArcListColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    endResetModel();
}

void TArcListModel::Clear() {
    if (filling_) {
        std::vector<TArcListRow>().swap(rows_);
        return;
    }
    beginResetModel();
    std::vector<TArcListRow>().swap(rows_);
    endResetModel();
}

void TArcListModel::BeginFill() {
    beginResetModel();
    filling_ = true;
    // Freed, not only emptied: a folder of a hundred rows shown after the archive's million would
    // keep the million's buffer.
    std::vector<TArcListRow>().swap(rows_);
}

void TArcListModel::Reserve(size_t rows) { rows_.reserve(rows); }

// Sends no insert signal, so views learn of the row only through the reset that EndFill closes.
void TArcListModel::AddRow(TArcListRow row) { rows_.push_back(std::move(row)); }

void TArcListModel::EndFill() {
    // Cleared before the reset ends, so that a slot reacting to it can already call Sort or Clear
    // in their signalling form.
    filling_ = false;
    endResetModel();
}

void TArcListModel::Sort(int column, int direction, bool foldersFirst) {
    const TRowComparison byColumn = RowComparisonOf(column);
    if (!byColumn) return;
    const auto compare = [&](const TArcListRow& a, const TArcListRow& b, int dir) {
        if (foldersFirst && a.IsFolder() != b.IsFolder()) return a.IsFolder() ? -1 : 1;
        return byColumn(a, b, dir);
    };
    // Sorted as positions, so that each row moves once; stable, so equal rows keep their order.
    std::vector<size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    bool moved = false;
    if (column == lcType) {
        // A list holds few types among many rows: each file row's type becomes its rank among the
        // distinct type names, and the rows sort by that number instead of comparing texts.
        const std::vector<uint32_t> rank = TypeRanks(rows_, textSource_);
        moved = SortStable(order, [&](size_t a, size_t b) {
            const TArcListRow& x = rows_[a];
            const TArcListRow& y = rows_[b];
            if (x.IsFolder() || y.IsFolder()) return compare(x, y, direction) < 0;
            return (rank[a] < rank[b] ? -direction : rank[a] > rank[b] ? direction : 0) < 0;
        });
    } else if (column == lcDate) {
        // Each row's key made once, with each distinct DOS time converted once, instead of two
        // time-zone conversions per row in every comparison.
        TDosTimeCache cache;
        std::vector<TDateSortKey> keys(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i)
            if (!rows_[i].IsFolder()) keys[i] = DateSortKeyOf(*rows_[i].member, cache);
        moved = SortStable(order, [&](size_t a, size_t b) {
            const TArcListRow& x = rows_[a];
            const TArcListRow& y = rows_[b];
            if (x.IsFolder() || y.IsFolder()) return compare(x, y, direction) < 0;
            return CompareDateSortKeys(keys[a], keys[b]) * direction < 0;
        });
    } else {
        moved =
            SortStable(order, [&](size_t a, size_t b) { return compare(rows_[a], rows_[b], direction) < 0; });
    }
    // Rows already in order are not copied over (a million rows in a second vector), and no view
    // is told of a change.
    if (!moved) return;
    if (filling_) {
        Reorder(order);
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes (selection, current row) follow their rows.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> newRowOf(order.size());
    for (size_t i = 0; i < order.size(); ++i) newRowOf[order[i]] = int(i);
    Reorder(order);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) after.push_back(index(newRowOf[size_t(old.row())], old.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TArcListModel::Reorder(const std::vector<size_t>& order) {
    // In place, one cycle of the permutation after the other: a second vector of a million rows
    // would be 70 MiB more at the peak.
    std::vector<bool> placed(order.size());
    for (size_t start = 0; start < order.size(); ++start) {
        if (placed[start] || order[start] == start) continue;
        TArcListRow first = std::move(rows_[start]);
        size_t to = start;
        for (size_t from = order[to]; from != start; to = from, from = order[to]) {
            rows_[to] = std::move(rows_[from]);
            placed[to] = true;
        }
        rows_[to] = std::move(first);
        placed[to] = true;
    }
}

}  // namespace arckit
