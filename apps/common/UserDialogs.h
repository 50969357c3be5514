// The programs' dialogs beyond the error box: a notice whose long details scroll inside the dialog,
// and a question with buttons of its own. Tests replace both, on their window, so that nothing blocks.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace arckit::apps {

enum class TNoticeKind { Information, Warning };

struct TNotice {
    TNoticeKind kind = TNoticeKind::Information;
    QString text;     // a few short lines
    QString details;  // may be long (a DLL's account): shown on demand, scrolling
    // A report of work done that needs no answer: it need not stop the user. folder, where set,
    // is where the files are, for the notice to offer to show them.
    bool passing = false;
    QString folder = {};
};

struct TQuestion {
    QString text;
    QStringList choices;    // one button each, in this order
    int cancelChoice = -1;  // the answer when the window is closed or Escape is pressed
};

// The window a dialog belongs to, so that it opens centred on it: the active window, else the
// program's main window (a dialog raised while none is active would open wherever the screen's
// middle is).
QWidget* DialogParent();

using TNoticeProc = std::function<void(const TNotice& notice)>;
// Answers the index of the choice taken.
using TQuestionProc = std::function<int(const TQuestion& question)>;

// How one window shows notices and asks questions: each form owns one, so that two windows (or two
// tests) answer their own. An empty hook keeps the program's own dialog.
struct TUserDialogs {
    TNoticeProc noticeShower;  // every notice, in place of the modal box
    // Where the window shows passing notices without blocking (a bar inside it); without one, they
    // come in the modal box like any other notice.
    TNoticeProc passingNoticeShower;
    TQuestionProc questionAsker;

    void ShowNotice(const TNotice& notice) const;
    int Ask(const TQuestion& question) const;
};

}  // namespace arckit::apps
