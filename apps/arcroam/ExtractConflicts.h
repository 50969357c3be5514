// The question asked for a file in the way of an extraction, with both sides' size and time, and
// the members the user gave a new name: extracted alone into a folder of the user's own and copied
// beside the file that stays, never over anything.
#pragma once

#include <arckit/abi/ArchiverDllInterface.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "MemberExtraction.h"
#include "Unit1Forward.h"
#include "UserDialogs.h"

class QWidget;
namespace arckit::apps {

// Asks for the new name of an incoming file, offering suggested; empty is a cancel.
using TIncomingNameAsker = std::function<QString(QWidget* parent, const QString& suggested)>;
QString AskIncomingNameInDialog(QWidget* parent, const QString& suggested);

// "a (2).txt", "a (3).txt", ...: the first name beside target that is free.
QString FreeNameBeside(const std::string& target);

// The question's text: the file there and the member, each with its size and time.
QString ConflictQuestionText(const TArcMemberInfo* member, const std::string& target);

// The user's answer, asked in the window's dialogs; with Rename, asks for the new name until one can
// be used (a cancelled name asks the question again).
TConflictAnswer AskAboutConflict(const TArcMemberInfo* member, const std::string& target,
                                 std::string& newName, QWidget* parent, const TIncomingNameAsker& askName,
                                 const TUserDialogs& dialogs);

// Writes each renamed member to its new file; answers how many were written, with a line for each
// that was not.
size_t WriteRenamedMembers(Unit1::TForm1& form, const std::vector<TRenamedMember>& renamed,
                           QStringList& problems);

}  // namespace arckit::apps
