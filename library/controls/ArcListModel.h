// The rows of the member list as a Qt item model: one row per file or folder, the six columns of
// the report view, and the sort by a column's comparison.
#pragma once

#include <arckit/controls/ArcListRows.h>

#include <QAbstractTableModel>
#include <vector>

namespace arckit {

struct TArcListColumn {
    QString caption;
    int width = 100;
    Qt::Alignment alignment = Qt::AlignLeft;
};

class TArcListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TArcListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<TArcListColumn>& Columns() const { return columns_; }
    void SetColumns(std::vector<TArcListColumn> columns);

    const std::vector<TArcListRow>& Rows() const { return rows_; }
    // What the file rows' texts are made from; rows filled by the view point at it.
    TListTextSource& TextSource() { return textSource_; }
    void Clear();

    // A fill replaces every row inside one model reset, so the view repaints once.
    void BeginFill();
    void AddRow(TArcListRow row);
    // Room for that many rows in the fill under way, so that a large fill never holds its rows
    // twice while they move to a larger buffer.
    void Reserve(size_t rows);
    void EndFill();
    bool Filling() const { return filling_; }

    // Stable sort by the comparison of the column; an index outside 0-5 leaves the rows as they
    // are. Selection and current row follow their rows. With foldersFirst, folder rows come before
    // file rows in either direction, as file managers list them.
    void Sort(int column, int direction, bool foldersFirst = false);

private:
    // Puts row order[i] at position i.
    void Reorder(const std::vector<size_t>& order);

    std::vector<TArcListColumn> columns_;
    std::vector<TArcListRow> rows_;
    TListTextSource textSource_;
    bool filling_ = false;
};

// The six columns a new list view starts with.
std::vector<TArcListColumn> DefaultListColumns();

}  // namespace arckit
