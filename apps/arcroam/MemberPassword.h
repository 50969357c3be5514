// Encrypted members: when a DLL refuses a member for want of a password (0x800A), the user is asked
// for one in a masked field and the operation runs again with it, in the options' Password, which
// the driver hands to its DLL. The password given is remembered, in memory only, for that archive
// until it is closed (or the program ends), so that the next operation on it does not ask again;
// every other copy we make is wiped.
#pragma once

#include <arckit/abi/ResultCodes.h>
#include <arckit/core/ArchiveFile.h>

#include <QString>
#include <functional>
#include <string>

#include "Unit1Forward.h"

namespace arckit::apps {

// Whether the format's DLL takes a password: its driver hands the options' Password to it and keeps
// it out of the command line the archive file keeps (ZIP, RAR and 7z).
bool TakesPassword(TArchiverType type);

// Asks for the password of an archive with encrypted members, the remembered one first, through the
// form's asker (the masked dialog by default); false when the user cancels or gives one no command
// line can carry. The caller wipes it.
bool PasswordForArchive(Unit1::TForm1& form, const std::string& archiveFileName, std::string& password);
// Remembers the password an archive was made with, as one the DLL took.
void RememberPassword(const std::string& archiveFileName, const std::string& password);

// The user's answer as UTF-8, every copy of it wiped but the one answered.
std::string TakePassword(QString& answer);

// Overwrites the characters of a string before it goes.
void WipeString(std::string& text);
void WipeString(QString& text);

// Runs operation (which uses archive's own Options), with the archive's remembered password when
// there is one. While it ends with 0x800A and the format takes a password, calls beforeAsking (a
// progress window hides itself there, so that it cannot come up over the question and take its
// keys), asks for one as the form asks and runs it again with the password; answers the last
// result. The option set holds the password only while the operation runs; a password that the DLL
// took is remembered.
int RunWithPassword(Unit1::TForm1& form, TArchiveFile& archive, const std::function<int()>& operation,
                    const std::function<void()>& beforeAsking = {});

// Wipes the remembered password of an archive (it was closed), or of every archive.
void ForgetPassword(const std::string& archiveFileName);
void ForgetAllPasswords();
// True while a password is remembered for the archive.
bool HasRememberedPassword(const std::string& archiveFileName);

}  // namespace arckit::apps
