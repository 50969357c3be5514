/*
 * Keeps a list of archive paths under one settings key and builds a menu from it. TRecentArchives
 * holds no copy: each call reads or writes the settings, and TRecentMenu refills its menu from
 * them whenever it is about to open. Choosing an entry only emits OpenRequested; opening is left
 * to whoever is connected.
 */
#include "RecentArchives.h"

#include <arckit/core/ArchiverTypes.h>

#include <QFileInfo>

namespace arckit::apps {

namespace {

const QString kRecentKey = QStringLiteral("recent/archives");

}  // namespace

QStringList TRecentArchives::List() const { return settings_.value(kRecentKey).toStringList(); }

void TRecentArchives::Add(const QString& fileName) {
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QStringList list = List();
    // An archive already listed moves to the front: with a, b, c stored, adding c gives c, a, b.
    // This works on absolute paths, so a relative name finds its earlier entry.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > kMaximum) list.removeLast();
    settings_.setValue(kRecentKey, list);
}

void TRecentArchives::Clear() { settings_.remove(kRecentKey); }

QString TRecentArchives::LastFolder() const {
    const QStringList list = List();
    return list.isEmpty() ? QString() : QFileInfo(list.front()).absolutePath();
}

QString ArchiveOpenFilter() {
    QStringList patterns;
    for (const std::string& extension : ArchiveExtensions()) {
        const QString lower = QStringLiteral("*") + QString::fromStdString(extension).toLower();
        // ".lzh" gives "*.lzh *.LZH"; a mixed case such as ".Lzh" is matched only by the entry for
        // all files.
        patterns << lower << lower.toUpper();
    }
    return TRecentMenu::tr("圧縮ファイル") + " (" + patterns.join(' ') + ");;" +
           TRecentMenu::tr("すべてのファイル") + " (*)";
}

QString MenuLabelFor(const QString& fileName) { return QString(fileName).replace('&', QStringLiteral("&&")); }

TRecentMenu::TRecentMenu(TRecentArchives& recent, QMenu* menu) : QObject(menu), recent_(recent), menu_(menu) {
    connect(menu_, &QMenu::aboutToShow, this, &TRecentMenu::Rebuild);
    Rebuild();
}

void TRecentMenu::Rebuild() {
    menu_->clear();
    const QStringList list = recent_.List();
    for (const QString& fileName : list) {
        QAction* item = menu_->addAction(MenuLabelFor(fileName));
        item->setData(fileName);
        // Captures the path itself, as the label has its "&" doubled and would not name the file.
        connect(item, &QAction::triggered, this, [this, fileName] { emit OpenRequested(fileName); });
    }
    if (list.isEmpty()) menu_->addAction(tr("(なし)"))->setEnabled(false);
    menu_->addSeparator();
    QAction* clear = menu_->addAction(tr("履歴を消去"));
    clear->setEnabled(!list.isEmpty());
    // Only the settings change here; the menu catches up when it next opens.
    connect(clear, &QAction::triggered, this, [this] { recent_.Clear(); });
}

}  // namespace arckit::apps
