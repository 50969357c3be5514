// A member opened with its application is a private copy: when that copy changes (the user edited
// and saved it), the user is asked whether the archive should get the change, and on yes the
// member is replaced through the archive's driver, where the driver can change the archive.
#pragma once

#include <sys/types.h>

#include <QFileSystemWatcher>
#include <QObject>
#include <map>
#include <string>

#include "Unit1Forward.h"

namespace arckit::apps {

class TMemberEditWatch : public QObject {
    Q_OBJECT

public:
    explicit TMemberEditWatch(Unit1::TForm1& form);

    // Watches the copy at path of the member memberName of archive, as it is now. encrypted: the
    // member may have been protected by a password (one was given for the archive).
    void Watch(const std::string& path, const std::string& archive, const std::string& memberName,
               bool encrypted = false);
    // Stops watching the copy (it is about to be replaced by a fresh one).
    void Forget(const std::string& path);
    bool Watching(const std::string& path) const { return copies_.count(path) != 0; }

    // Looks at every watched copy now, as a change noticed by the watcher does.
    void CheckCopies();

private:
    struct TFileState {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long mtimeNs = 0;
        bool operator==(const TFileState&) const = default;
    };
    struct TCopy {
        std::string archive;
        std::string memberName;
        TFileState known;  // as extracted, or as last offered to the user
        bool encrypted = false;
    };
    static TFileState StateOf(const std::string& path);
    void Offer(const std::string& path, TCopy& copy);
    int UpdateMember(const std::string& path, const TCopy& copy);
    void Rewatch(const std::string& path);

    Unit1::TForm1& form_;
    QFileSystemWatcher watcher_;
    std::map<std::string, TCopy> copies_;
    bool asking_ = false;  // one question at a time, also when more changes come in meanwhile
};

// The watch of a form, made with it.
TMemberEditWatch* MemberEditWatchOf(const Unit1::TForm1& form);

}  // namespace arckit::apps
