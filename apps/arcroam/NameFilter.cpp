#include "NameFilter.h"

#include <arckit/controls/ArcListView.h>

#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QRegularExpression>

namespace arckit::apps {

bool MatchesNameFilter(const QString& name, const QString& filter) {
    if (filter.isEmpty()) return true;
    if (!filter.contains('*') && !filter.contains('?')) return name.contains(filter, Qt::CaseInsensitive);
    // Row captions hold no "/", so the path rules of Qt's wildcards do not come into play.
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(filter),
                                     QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

TNameFilter::TNameFilter(TCustomArcListView* list, QWidget* boxParent)
    : QObject(list), list_(list), box_(new QLineEdit(boxParent)) {
    box_->setObjectName("NameFilter");
    box_->setPlaceholderText(tr("名前で絞り込み (Ctrl+F)"));
    box_->setClearButtonEnabled(true);
    // Reached with Ctrl+F or the mouse: the form's Tab order stays as it is.
    box_->setFocusPolicy(Qt::ClickFocus);
    box_->setMaximumWidth(220);
    box_->installEventFilter(this);
    connect(box_, &QLineEdit::textChanged, this, &TNameFilter::Apply);
    // Every fill and every sort makes the rows anew.
    QAbstractItemModel* model = list_->model();
    connect(model, &QAbstractItemModel::modelReset, this, &TNameFilter::Apply);
    connect(model, &QAbstractItemModel::layoutChanged, this, &TNameFilter::Apply);
}

void TNameFilter::Focus() {
    box_->setFocus(Qt::ShortcutFocusReason);
    box_->selectAll();
}

void TNameFilter::Reset() { box_->clear(); }

void TNameFilter::Apply() {
    const QString filter = box_->text();
    // A fill with no filter hides nothing: a large archive is not walked row by row for it.
    if (filter.isEmpty() && !hidesRows_) {
        emit Applied();
        return;
    }
    hidesRows_ = !filter.isEmpty();
    QAbstractItemModel* model = list_->model();
    QItemSelectionModel* selection = list_->selectionModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const bool hidden = !MatchesNameFilter(model->data(index, Qt::DisplayRole).toString(), filter);
        list_->setRowHidden(row, QModelIndex(), hidden);
        if (hidden && selection && selection->isRowSelected(row, QModelIndex()))
            selection->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    emit Applied();
}

bool TNameFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Escape empties the box and gives the list back the keyboard; Enter or Down goes to the
        // rows that are left.
        if (key == Qt::Key_Escape) {
            Reset();
            list_->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down) {
            list_->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace arckit::apps
