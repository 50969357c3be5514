// Narrowing the member list to the rows whose name matches what the user types (Ctrl+F): a plain
// text matches anywhere in the name, a pattern with "*" or "?" matches the whole name; letter case
// is ignored either way.
#pragma once

#include <QLineEdit>
#include <QObject>

namespace arckit {
class TCustomArcListView;
}  // namespace arckit

namespace arckit::apps {

bool MatchesNameFilter(const QString& name, const QString& filter);

class TNameFilter : public QObject {
    Q_OBJECT

public:
    // The box is made here and placed by the caller; the list keeps the filter through each refill.
    TNameFilter(TCustomArcListView* list, QWidget* boxParent);

    QLineEdit* Box() const { return box_; }
    // Puts the caret in the box, with its text selected for typing over.
    void Focus();
    // Shows every row again.
    void Reset();
    // The rows the filter hides are also taken out of the selection, so that nothing acts on a row
    // the user cannot see.
    void Apply();

signals:
    void Applied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TCustomArcListView* list_;
    QLineEdit* box_;
    bool hidesRows_ = false;
};

}  // namespace arckit::apps
