// What one Arcroam window does in place of the program's own dialogs and the desktop's programs.
// The form owns one, set through its constructor or SetHooks, and hands it to what it drives, so
// that two windows (or two tests) answer their own. An empty hook keeps the program's behaviour:
// the boxes, the masked password dialog, the desktop's opener and its application chooser.
#pragma once

#include <QString>
#include <functional>

#include "MemberOpener.h"
#include "OpenWith.h"
#include "UserDialogs.h"

class QWidget;

namespace arckit::apps {

// Asks for a password; answers false when the user cancels. retry is true after a wrong one.
using TPasswordAsker =
    std::function<bool(QWidget* parent, const QString& archive, bool retry, QString& password)>;

struct TWindowHooks {
    TUserDialogs dialogs;
    TMemberOpenerProc memberOpener;  // hands an extracted member (or a folder) to a program
    TPasswordAsker passwordAsker;    // the password of an archive with encrypted members
    TOpenWithProc openWithChooser;   // "Open with…"
};

}  // namespace arckit::apps
