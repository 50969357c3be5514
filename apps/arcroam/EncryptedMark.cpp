/*
 * Draws the normal name cell first and then lays a padlock over its icon when the row's member is
 * encrypted. IsEncryptedRow is the one test behind both the painting and the tooltip, so the two
 * agree. The delegate holds no state of its own beyond the list reference and reads the row afresh
 * at each call.
 */
#include "EncryptedMark.h"

#include <arckit/controls/ArcListView.h>

#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace arckit::apps {

namespace {

// A padlock of our own where the icon theme has none: a shackle over a filled body.
void PaintPadlock(QPainter& painter, const QRectF& box) {
    const qreal w = box.width();
    const QRectF body(box.left() + w * 0.1, box.top() + box.height() * 0.45, w * 0.8, box.height() * 0.55);
    const QRectF shackle(box.left() + w * 0.25, box.top() + box.height() * 0.05, w * 0.5, box.height() * 0.7);
    painter.setPen(QPen(QColor(60, 60, 60), std::max<qreal>(1.5, w / 7)));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so this is the upper half circle. The body
    // is painted afterwards and covers the shackle's lower ends.
    painter.drawArc(shackle, 0, 180 * 16);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(QColor(230, 170, 30));
    painter.drawRoundedRect(body, w / 8, w / 8);
}

}  // namespace

TEncryptedMarkDelegate::TEncryptedMarkDelegate(TCustomArcListView& list)
    : QStyledItemDelegate(&list), list_(list) {}

bool TEncryptedMarkDelegate::IsEncryptedRow(const QModelIndex& index) const {
    // The index is checked against the list's own row count before Row is called with it.
    if (!index.isValid() || index.row() >= list_.RowCount()) return false;
    const TArcListRow& row = list_.Row(index.row());
    // A row without a member, such as a folder row, answers false before Info is touched.
    return row.member && IsEncryptedMember(row.member->Info);
}

void TEncryptedMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    if (!IsEncryptedRow(index)) return;
    // Over the lower right quarter of the icon, where emblems go.
    const int side = std::max(8, option.decorationSize.height() * 5 / 8);
    const QRect icon(option.rect.left() + 3,
                     option.rect.top() + (option.rect.height() - option.decorationSize.height()) / 2,
                     option.decorationSize.width(), option.decorationSize.height());
    // With a 16 pixel icon, side is max(8, 10) = 10 and the mark starts 7 pixels left of the
    // icon's last column, so it overhangs the corner by 2 pixels.
    const QRect mark(icon.right() - side + 3, icon.bottom() - side + 3, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QIcon themed = QIcon::fromTheme(QStringLiteral("emblem-locked"));
    if (!themed.isNull())
        themed.paint(painter, mark);
    else
        PaintPadlock(*painter, mark);
    painter->restore();
}

bool TEncryptedMarkDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                       const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !IsEncryptedRow(index))
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(),
                       tr("%1\n暗号化されています (開くにはパスワードが要ります)")
                           .arg(index.data(Qt::DisplayRole).toString()),
                       view);
    return true;
}

void MarkEncryptedMembers(TCustomArcListView& list) {
    // The view does not take ownership of a delegate set this way; the list owns it as its QObject
    // parent.
    list.setItemDelegateForColumn(lcName, new TEncryptedMarkDelegate(list));
}

}  // namespace arckit::apps
