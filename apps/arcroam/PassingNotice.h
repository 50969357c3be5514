// A bar at the foot of the window for reports of work done (extracted, added, deleted): it says
// what happened without stopping the user, and offers to show the files in the file manager.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "UserDialogs.h"
#include "WindowHooks.h"

namespace arckit::apps {

class TPassingNoticeBar : public QFrame {
    Q_OBJECT

public:
    // The files are shown through the opener of hooks (the form's, which outlives its bar).
    TPassingNoticeBar(QWidget* parent, const TWindowHooks& hooks);

    void Show(const TNotice& notice);
    QLabel* Text() const { return text_; }
    QPushButton* ShowFiles() const { return showFiles_; }
    QToolButton* Dismiss() const { return dismiss_; }

private:
    void ShowFolder();

    QLabel* text_;
    QPushButton* showFiles_;
    QToolButton* dismiss_;
    QString folder_;
    const TWindowHooks& hooks_;
};

}  // namespace arckit::apps
