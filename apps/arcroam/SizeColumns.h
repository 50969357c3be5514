// The list's size columns as users read them: "1.5 MiB" as in the status bar, the exact bytes in
// the cell's tooltip. The rows keep their byte counts, so the sort by size stays by bytes.
#pragma once

#include <QStyledItemDelegate>

namespace arckit {
class TCustomArcListView;
}  // namespace arckit

namespace arckit::apps {

class TSizeColumnDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

// "104,857,600 bytes"; empty when the text is no byte count (a folder row).
QString ExactBytesText(const QString& bytes);
// Puts the delegate on the size and compressed-size columns of the list.
void ShowReadableSizes(TCustomArcListView& list);

}  // namespace arckit::apps
