/*
 * Judges whether an extracted file could run as a program, strips its execute bits, and hands
 * files to the desktop. The functions share no state and do not call one another:
 * OpenWithAssociatedProgram opens whatever path it gets, so the caller has to ask
 * IsProgramOrLauncher first. The outcome of opening comes through the done callback, usually after
 * the function has returned.
 */
#include "MemberOpener.h"

#include <arckit/platform/Exceptions.h>
#include <arckit/platform/FileNames.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace arckit::apps {

namespace {

// The size test comes first because the subtraction below would wrap around for a string shorter
// than the suffix.
bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
    if (s.size() < suffix.size()) return false;
    return strncasecmp(s.c_str() + s.size() - suffix.size(), suffix.c_str(), suffix.size()) == 0;
}

// Gives up to n leading bytes, fewer for a short file and none when it cannot be read. O_NOFOLLOW
// makes the open fail if the path itself is a symbolic link.
std::string Head(const std::string& path, size_t n) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    std::string bytes(n, '\0');
    const ssize_t got = ::read(fd, bytes.data(), n);
    ::close(fd);
    bytes.resize(got > 0 ? size_t(got) : 0);
    return bytes;
}

bool IsProgramMime(const QMimeType& mime) {
    static const char* const kPrograms[] = {
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-pie-executable",
        "application/x-shellscript",
        "application/x-desktop",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/vnd.microsoft.portable-executable",
        "application/x-msi",
        "application/vnd.appimage",
        "application/x-perl",
        "application/x-ruby",
        "text/x-python",
        "text/x-python3",
        "application/x-java-archive",
        "application/x-bat",
        "application/x-ms-shortcut",
    };
    // inherits matches the type itself and its ancestors in the database, so a type derived from a
    // listed one is caught without an entry of its own.
    for (const char* name : kPrograms)
        if (mime.inherits(QString::fromLatin1(name))) return true;
    return false;
}

}  // namespace

std::string PrivateTempFolder() {
    const std::string dir = GetTempPath() + "arcroam-" + std::to_string(getuid());
    // EEXIST is no failure: the folder of an earlier run is used again if it passes the checks
    // below.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError("mkdir " + dir);
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) RaiseLastOSError("lstat " + dir);
    // lstat does not follow links, so a link to a folder fails the first test. Mode 0700 & 0077 is
    // 0 and passes; 0750 leaves 0050 and raises.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0)
        throw Exception("一時フォルダ " + dir + " は安全に使えません (自分専用のフォルダではありません)。");
    return dir + "/";
}

bool IsProgramOrLauncher(const std::string& path) {
    if (EndsWithNoCase(path, ".desktop")) return true;
    const std::string head = Head(path, 4);
    // The literal is split because E is a hex digit and would be read as part of the \x7f escape.
    // rfind with position 0 tests the start of the string alone.
    if (head.rfind("\x7f"
                   "ELF",
                   0) == 0 ||
        head.rfind("MZ", 0) == 0 || head.rfind("#!", 0) == 0)
        return true;
    QMimeDatabase db;
    // The first lookup weighs the file name too; the second goes by content alone, so a misleading
    // extension cannot hide a recognised program.
    return IsProgramMime(db.mimeTypeForFile(QString::fromStdString(path))) ||
           IsProgramMime(db.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchContent));
}

void MakeNotExecutable(const std::string& path) {
    struct stat st;
    // chmod follows links, so the test for a regular file keeps a link's target untouched. Mode
    // 0755 becomes 0644, and the set-ID bits go as well.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(path.c_str(), st.st_mode & ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH | S_ISUID | S_ISGID));
}

void OpenWithAssociatedProgram(const TMemberOpenerProc& opener, const std::string& path,
                               const TOpenResultProc& done) {
    // A replacement opener takes over the duty to call done.
    if (opener) return opener(path, done);
    // Qt's own openUrl starts xdg-open detached and cannot tell whether anything opened the file;
    // the opener's exit code can.
    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    QStringList arguments{QString::fromStdString(path)};
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable(QStringLiteral("gio"));
        arguments.prepend(QStringLiteral("open"));
    }
    if (program.isEmpty()) return done(false);
    // Owned by the application, as the process must outlive this call; each handler below that
    // reports a result also deletes it.
    auto* process = new QProcess(QCoreApplication::instance());
    // Without this, QProcess would buffer output that nobody reads for as long as the program
    // runs.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, done](int code, QProcess::ExitStatus status) {
                         process->deleteLater();
                         done(status == QProcess::NormalExit && code == 0);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, done](QProcess::ProcessError error) {
                         // A process that fails to start emits no finished signal, so it is
                         // answered here. A crash does emit one, and answering it here too would
                         // call done twice.
                         if (error != QProcess::FailedToStart) return;
                         process->deleteLater();
                         done(false);
                     });
    process->start(program, arguments);
}

}  // namespace arckit::apps
