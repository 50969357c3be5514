// Changing archives from Arcroam: a new archive in a format whose driver packs, files added, members
// deleted, and the DLL's full check. Each runs through TArchiveFile with a progress dialog; where the
// driver of the open archive cannot add or delete, the action is greyed out with the driver's reason.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveWritability.h"
#include "Unit1Forward.h"

namespace arckit::apps {

// What the new-archive dialog answers. The password is empty for an archive without encryption; the
// caller wipes it.
struct TNewArchiveChoice {
    TWritableFormat format;
    QString fileName;
    int level = -1;          // the compression level chosen, -1 for the DLL's own
    std::string password;    // for a format that WritesEncrypted
    std::string encryption;  // "" for the DLL's default (AES-256), else "AES192", "AES128", "ZipCrypto"
};

class TArchiveEditing : public QObject {
    Q_OBJECT

public:
    explicit TArchiveEditing(Unit1::TForm1& form);

    QMenu* Archive1;
    QAction* NewArchive1;
    QAction* AddFiles1;
    QAction* AddFolder1;
    QAction* DeleteFiles1;
    QAction* RenameMember1;
    QAction* TestArchive1;

    // Dialogs, replaceable so that tests answer them; an empty answer (or false) is a cancel.
    std::function<QStringList(QWidget* parent)> ChooseFiles;
    std::function<QString(QWidget* parent)> ChooseFolderToAdd;
    std::function<QString(QWidget* parent, const QString& currentName)> AskNewName;
    std::function<bool(QWidget* parent, const std::vector<TWritableFormat>& formats,
                       TNewArchiveChoice& choice)>
        ChooseNewArchive;
    // Asked at each progress message whether the user has cancelled; unset, the dialog's button answers.
    std::function<bool()> Cancelled;

    // Each answers the DLL's result (the last one where several commands ran), -1 when nothing ran.
    int AddFiles(const QStringList& paths);
    int DeleteSelected();
    // The one selected file row under a name asked of the user.
    int RenameSelected();
    // The member stored as stored, under newName in the same folder: extracted, added back under the
    // new name, then deleted under the old one.
    int RenameMember(const std::string& stored, const QString& newName);
    // level: 0 (stored) to 9 where the format takes one (TakesCompressionLevel), -1 for the DLL's own.
    // A password encrypts every member added, with encryption ("" for the DLL's default); the archive
    // remembers it while it is open, as one the user gave to read it.
    int CreateArchive(const TWritableFormat& format, const QString& fileName, const QStringList& paths,
                      int level = -1, const std::string& password = {}, const std::string& encryption = {});
    // True when the DLL's full check found nothing wrong.
    bool TestArchive();

    const TWritability& Writability() const { return writability_; }
    void UpdateActions();

private:
    void BuildActions();
    void NewArchiveChosen();
    int PackInto(const std::string& archiveFileName, const QStringList& paths, int level = -1,
                 const std::string& password = {}, const std::string& encryption = {});
    void Reload(const std::string& archiveFileName);
    // folder: where the notice of a success offers to show the files (none when empty).
    void ReportChange(int result, bool cancelled, const QString& done, const std::string& account,
                      const QString& folder = {});

    Unit1::TForm1& form_;
    TWritability writability_;
};

// The editing part of a form, made with it.
TArchiveEditing* ArchiveEditingOf(const Unit1::TForm1& form);

}  // namespace arckit::apps
