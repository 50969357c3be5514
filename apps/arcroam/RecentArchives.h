// The archives opened lately, kept in the user's settings, and the File menu's Recent submenu that
// offers them. Also the open dialog's starting folder (that of the last archive) and its filter.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSettings>
#include <QStringList>

namespace arckit::apps {

class TRecentArchives {
public:
    static constexpr int kMaximum = 10;

    explicit TRecentArchives(QSettings& settings) : settings_(settings) {}

    // Newest first, absolute paths, each once.
    QStringList List() const;
    void Add(const QString& fileName);
    void Clear();
    // The folder of the last archive opened; empty before the first.
    QString LastFolder() const;

private:
    QSettings& settings_;
};

// "圧縮ファイル (*.lzh *.LZH ...);;すべてのファイル (*)": every extension that the library
// detects, in both letter cases (Qt's dialog matches case-sensitively on Linux), then all files.
QString ArchiveOpenFilter();

// A menu label for a file name: the user's "&" shows as itself instead of making a mnemonic.
QString MenuLabelFor(const QString& fileName);

class TRecentMenu : public QObject {
    Q_OBJECT

public:
    // The menu is rebuilt each time it opens, so it always lists what the settings hold.
    TRecentMenu(TRecentArchives& recent, QMenu* menu);

    void Rebuild();

signals:
    void OpenRequested(const QString& fileName);

private:
    TRecentArchives& recent_;
    QMenu* menu_;
};

}  // namespace arckit::apps
