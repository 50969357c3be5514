// Encrypted members marked in the list, as file managers mark a locked file: a padlock over the
// member's icon, and a tooltip that says so. The mark comes from the member's record.
#pragma once

#include <QStyledItemDelegate>

namespace arckit {
class TCustomArcListView;
}  // namespace arckit

namespace arckit::apps {

class TEncryptedMarkDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TEncryptedMarkDelegate(TCustomArcListView& list);

    // True for a file row whose member is encrypted.
    bool IsEncryptedRow(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    TCustomArcListView& list_;
};

// Puts the delegate on the list's name column.
void MarkEncryptedMembers(TCustomArcListView& list);

}  // namespace arckit::apps
