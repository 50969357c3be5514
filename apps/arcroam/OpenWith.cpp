/*
 * Hands a file to an application the user picks. OpenWithChosenApplication uses a chooser passed
 * in if there is one; otherwise it tries the desktop portal over the session bus, and when that
 * returns false it falls back to a dialog built from the installed desktop entries. The dialog's
 * answer is either the name of a listed entry, started through gio, or a command line that
 * TypedCommandFor splits and completes with the path. A failed start is reported to the user, a
 * cancelled dialog is not.
 */
#include "OpenWith.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QInputDialog>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <map>

#include "ArcApplication.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace {

const char kPortalService[] = "org.freedesktop.portal.Desktop";

bool OpenThroughPortal(const std::string& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kPortalService))
        return false;
    // The portal is given an open descriptor instead of a path. O_NOFOLLOW makes the open fail
    // when the last part of the path is a link, and the caller then goes on to the dialog.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.OpenURI", "OpenFile");
    QVariantMap options;
    options.insert("ask", true);  // the chooser, even where a default application is set
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << options;
    ::close(fd);  // the descriptor object holds its own duplicate
    // Waits up to 10 seconds. A reply means only that the portal took the request, not that the
    // user picked something; an error or a timeout gives false.
    return bus.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

// Desktop entries that take the MIME type (or one it inherits from), by their shown name.
std::map<QString, QString> ApplicationsFor(const QString& path) {
    // The parent types let a general application match a special file: an editor that takes only
    // text/plain is still offered for a type that inherits from it.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    QStringList types = mime.parentMimeTypes();
    types.prepend(mime.name());
    std::map<QString, QString> found;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        for (const QFileInfo& entry : QDir(dir).entryInfoList({"*.desktop"}, QDir::Files)) {
            QSettings desktop(entry.filePath(), QSettings::IniFormat);
            desktop.beginGroup("Desktop Entry");
            if (desktop.value("NoDisplay").toString() == "true" ||
                desktop.value("Hidden").toString() == "true")
                continue;
            const QStringList taken = desktop.value("MimeType").toString().split(';', Qt::SkipEmptyParts);
            for (const QString& type : types)
                if (taken.contains(type)) {
                    // emplace keeps the first entry of a name. The user's own applications folder
                    // comes first in the standard locations, so its entry wins over a system one
                    // with the same name.
                    found.emplace(desktop.value("Name").toString(), entry.filePath());
                    break;
                }
        }
    }
    return found;
}

void ChooseFromDesktopEntries(const std::string& path, const QString& shownName) {
    const QString file = QString::fromStdString(path);
    const auto applications = ApplicationsFor(file);
    QStringList names;
    for (const auto& [name, entry] : applications) names << name;
    bool ok = false;
    // An editable list: an application of the desktop's, or a command of the user's own.
    const QString chosen = QInputDialog::getItem(
        DialogParent(), QCoreApplication::translate("OpenWith", "アプリケーションで開く"),
        QCoreApplication::translate("OpenWith", "%1 を開くアプリケーション (またはコマンド):").arg(shownName),
        names, 0, true, &ok);
    if (!ok || chosen.trimmed().isEmpty()) return;
    bool started = false;
    // Only the exact shown name selects an entry; any other text is run as a command.
    if (applications.count(chosen)) {
        // gio expands the entry's Exec line itself; the file is one argument, never parsed by a shell.
        started = QProcess::startDetached("gio", {"launch", applications.at(chosen), file});
    } else {
        const TTypedCommand command = TypedCommandFor(chosen, path);
        started = !command.program.isEmpty() && QProcess::startDetached(command.program, command.arguments);
    }
    if (!started)
        TArcApplication::ReportError(
            QCoreApplication::translate("OpenWith", "%1 を起動できませんでした。").arg(chosen));
}

}  // namespace

void OpenWithChosenApplication(const TOpenWithProc& chooser, const std::string& path,
                               const QString& shownName) {
    if (chooser) return chooser(path, shownName);
    if (!OpenThroughPortal(path)) ChooseFromDesktopEntries(path, shownName);
}

TTypedCommand TypedCommandFor(const QString& typed, const std::string& path) {
    QStringList words = QProcess::splitCommand(typed);
    if (words.isEmpty() || words.front().isEmpty()) return {};
    // Braces evaluate from left to right, so takeFirst has removed the program before words is
    // copied as the arguments. Typing "my viewer" -x (with the quotes) for /tmp/a.txt gives the
    // program my viewer and the arguments -x and /tmp/a.txt.
    TTypedCommand command{words.takeFirst(), words};
    command.arguments << QString::fromStdString(path);
    return command;
}

}  // namespace arckit::apps
