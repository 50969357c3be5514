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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.OpenURI", "OpenFile");
    QVariantMap options;
    options.insert("ask", true);  // the chooser, even where a default application is set
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd)) << options;
    ::close(fd);  // the descriptor object holds its own duplicate
    return bus.call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

// Desktop entries that take the MIME type (or one it inherits from), by their shown name.
std::map<QString, QString> ApplicationsFor(const QString& path) {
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
                    found.emplace(desktop.value("Name").toString(), entry.filePath());
                    break;
                }
        }
    }
    return found;
}

void ChooseFromDesktopEntries(const std::string& path) {
    const QString file = QString::fromStdString(path);
    const auto applications = ApplicationsFor(file);
    if (applications.empty()) {
        TArcApplication::ReportError(
            QCoreApplication::translate("OpenWith", "%1 を開けるアプリケーションが見つかりませんでした。")
                .arg(file));
        return;
    }
    QStringList names;
    for (const auto& [name, entry] : applications) names << name;
    bool ok = false;
    const QString chosen = QInputDialog::getItem(
        DialogParent(), QCoreApplication::translate("OpenWith", "アプリケーションで開く"),
        QCoreApplication::translate("OpenWith", "%1 を開くアプリケーション:").arg(file), names, 0, false,
        &ok);
    if (!ok || !applications.count(chosen)) return;
    // gio expands the entry's Exec line itself; the file is one argument, never parsed by a shell.
    if (!QProcess::startDetached("gio", {"launch", applications.at(chosen), file}))
        TArcApplication::ReportError(
            QCoreApplication::translate("OpenWith", "%1 を起動できませんでした。").arg(chosen));
}

TOpenWithProc& Chooser() {
    static TOpenWithProc chooser;
    return chooser;
}

}  // namespace

void SetOpenWithChooser(TOpenWithProc chooser) { Chooser() = std::move(chooser); }

void OpenWithChosenApplication(const std::string& path) {
    if (Chooser()) return Chooser()(path);
    if (!OpenThroughPortal(path)) ChooseFromDesktopEntries(path);
}

}  // namespace arckit::apps
