/*
 * Formats byte counts that reach the list as plain digit text. The delegate changes only what is
 * painted or shown in a tooltip, while the model keeps its text. ByteCount decides for both paths
 * whether a cell holds a number at all.
 */
#include "SizeColumns.h"

#include <arckit/controls/ArcListView.h>

#include <QHelpEvent>
#include <QLocale>
#include <QToolTip>

namespace arckit::apps {

namespace {

// Text that is not a whole decimal number or exceeds 64 bits gives false, and the callers then
// fall back to the plain text or to no tooltip.
bool ByteCount(const QString& text, qulonglong& bytes) {
    bool ok = false;
    bytes = text.toULongLong(&ok);
    return ok && !text.isEmpty();
}

}  // namespace

QString TSizeColumnDelegate::displayText(const QVariant& value, const QLocale& locale) const {
    qulonglong bytes = 0;
    if (!ByteCount(value.toString(), bytes)) return QStyledItemDelegate::displayText(value, locale);
    // Below a KiB Qt says "1 bytes": the count takes its plural form here.
    if (bytes < 1024) return tr("%Ln バイト", nullptr, int(bytes));
    // The status bar's units (KiB, MiB), so that the two agree.
    return QLocale().formattedDataSize(qint64(bytes));
}

bool TSizeColumnDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString exact = ExactBytesText(index.data(Qt::DisplayRole).toString());
    if (exact.isEmpty()) {
        QToolTip::hideText();
        // False leaves the event unhandled; a tooltip still up from a neighbouring cell has been
        // hidden first.
        return false;
    }
    QToolTip::showText(event->globalPos(), exact, view);
    return true;
}

QString ExactBytesText(const QString& bytes) {
    qulonglong count = 0;
    if (!ByteCount(bytes, count)) return {};
    return TSizeColumnDelegate::tr("%1 バイト").arg(QLocale().toString(count));
}

void ShowReadableSizes(TCustomArcListView& list) {
    // A view does not take ownership of a column delegate, so the list is made its parent; one
    // instance serves both columns.
    auto* delegate = new TSizeColumnDelegate(&list);
    list.setItemDelegateForColumn(lcSize, delegate);
    list.setItemDelegateForColumn(lcPackedSize, delegate);
}

}  // namespace arckit::apps
