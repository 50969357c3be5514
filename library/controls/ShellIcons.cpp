/*
 * Finds an icon index and a type name for a file name and keeps both in one process-wide object. A
 * name passes through the replaceable look-up, whose icon names are tried against the theme before
 * the style's icon is taken; the icon is then appended to a list and its position handed out.
 * Positions stay valid because that list only grows while the object lives. A cached file type
 * keeps the index it first got, so a theme should be set before the first look-up. Nothing here
 * locks, so calls from several threads need their own ordering.
 */
#include <arckit/controls/MemberNames.h>
#include <arckit/controls/ShellIcons.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>
#include <algorithm>

namespace arckit {

namespace {

TShellIcons* g_instance = nullptr;

// The MIME database matches "*.txt" only against a name with something before the dot, so an
// extension is looked up as the name of a file that has it.
const char* const kExtensionBaseName = "file";

// With neither XDG variable set this gives ~/.icons, ~/.local/share/icons, /usr/local/share/icons,
// /usr/share/icons and /usr/share/pixmaps, in that order.
QStringList XdgIconDirectories() {
    QStringList dirs{QDir::homePath() + QStringLiteral("/.icons")};
    const QString dataHome =
        qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
    dirs << dataHome + QStringLiteral("/icons");
    const QString dataDirs =
        qEnvironmentVariable("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs << dir + QStringLiteral("/icons");
    dirs << QStringLiteral("/usr/share/pixmaps");
    return dirs;
}

// Icons must go before the application object does.
void DestroyInstance() {
    delete g_instance;
    // Cleared so that a later call to Instance builds a fresh cache and registers this routine
    // again.
    g_instance = nullptr;
}

}  // namespace

TShellIcons& TShellIcons::Instance() {
    if (!g_instance) {
        g_instance = new TShellIcons;
        qAddPostRoutine(DestroyInstance);
    }
    return *g_instance;
}

// The icon theme is the host application's: the cache only reads it.
TShellIcons::TShellIcons() : lookup_(&TShellIcons::FreedesktopLookup) {}

void UseFreedesktopIconThemeWhenNoneIsSet() {
    // Outside a desktop session (a bare X server, offscreen) Qt knows no icon theme at all; the
    // freedesktop directories and a common theme give the icons the user's file manager shows.
    // A theme that the platform or the program has chosen stays.
    if (!QIcon::themeName().isEmpty()) return;
    // Qt's own paths stay in front; only folders that exist and are not yet listed are added.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& dir : XdgIconDirectories())
        if (!paths.contains(dir) && QFileInfo(dir).isDir()) paths << dir;
    QIcon::setThemeSearchPaths(paths);
    // The order is the preference: the first theme with an index.theme in any of the paths wins.
    // With none installed the theme name stays empty and only the fallback below applies.
    for (const char* theme : {"Adwaita", "breeze", "oxygen", "Tango", "hicolor"}) {
        const bool installed = std::any_of(paths.begin(), paths.end(), [&](const QString& dir) {
            return QFileInfo::exists(dir + QLatin1Char('/') + QLatin1String(theme) +
                                     QStringLiteral("/index.theme"));
        });
        if (installed) {
            QIcon::setThemeName(QLatin1String(theme));
            break;
        }
    }
    if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

TShellTypeDescription TShellIcons::FreedesktopLookup(const QString& fileName) {
    static const QMimeDatabase database;
    // MatchExtension goes by the name alone, so the file need not exist. An unknown name gives the
    // default type application/octet-stream, not an invalid one.
    const QMimeType mime = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    TShellTypeDescription description;
    description.typeName = mime.comment();
    // From the most specific to the most general; IconIndex takes the first that the theme has.
    description.iconNames = {mime.iconName(), mime.genericIconName(), QStringLiteral("text-x-generic")};
    return description;
}

void TShellIcons::SetTypeLookup(TTypeLookup lookup) {
    // An empty std::function would throw when called, so null is replaced here and lookup_ can be
    // called unchecked.
    lookup_ = lookup ? std::move(lookup) : TTypeLookup(&TShellIcons::FreedesktopLookup);
    // This ends the life of every reference that FileType and ExtensionType have returned.
    fileTypes_.clear();
}

// The reference survives later insertions, since an unordered_map does not move its elements. The
// entry is added only once complete, so a look-up that throws leaves nothing cached.
const TShellFileType& TShellIcons::FileType(const std::string& fileName) {
    if (auto it = fileTypes_.find(fileName); it != fileTypes_.end()) return it->second;
    const TShellTypeDescription description = lookup_(DisplayText(fileName));
    TShellFileType type;
    type.iconIndex = IconIndex(description.iconNames, QStyle::SP_FileIcon);
    type.typeName = FromDisplayText(description.typeName);
    return fileTypes_.emplace(fileName, std::move(type)).first->second;
}

// ".txt" is looked up as "file.txt" and an empty extension as "file"; the results share the cache
// with real files of those names.
const TShellFileType& TShellIcons::ExtensionType(const std::string& extension) {
    return FileType(kExtensionBaseName + extension);
}

int TShellIcons::FolderIconIndex() {
    // -1 means not looked up yet; handed-out indexes start at 0.
    if (folderIcon_ < 0) folderIcon_ = IconIndex({QStringLiteral("folder")}, QStyle::SP_DirIcon);
    return folderIcon_;
}

int TShellIcons::OpenFolderIconIndex() {
    if (openFolderIcon_ < 0)
        openFolderIcon_ = IconIndex({QStringLiteral("folder-open")}, QStyle::SP_DirOpenIcon);
    return openFolderIcon_;
}

QIcon TShellIcons::Icon(int index) const {
    return index >= 0 && index < int(icons_.size()) ? icons_[size_t(index)] : QIcon();
}

// Types whose own icons are lacking share one index: if only "text-x-generic" is in the theme,
// each of them ends at the key "theme:text-x-generic". A name the theme lacks is not remembered
// and is asked for again next time.
int TShellIcons::IconIndex(const std::vector<QString>& iconNames, int fallbackStandardPixmap) {
    for (const QString& name : iconNames) {
        if (name.isEmpty()) continue;
        const std::string key = "theme:" + name.toStdString();
        if (auto it = indexByKey_.find(key); it != indexByKey_.end()) return it->second;
        if (QIcon::hasThemeIcon(name)) return IndexOfKey(key, [&] { return QIcon::fromTheme(name); });
    }
    // The prefix keeps the number of a style icon apart from a theme icon of the same name.
    const std::string key = "style:" + std::to_string(fallbackStandardPixmap);
    return IndexOfKey(key, [&] {
        QStyle* style = QApplication::style();
        return style ? style->standardIcon(QStyle::StandardPixmap(fallbackStandardPixmap)) : QIcon();
    });
}

// makeIcon runs only for a new key. A null icon is stored too and takes an index like any other.
int TShellIcons::IndexOfKey(const std::string& key, const std::function<QIcon()>& makeIcon) {
    if (auto it = indexByKey_.find(key); it != indexByKey_.end()) return it->second;
    icons_.push_back(makeIcon());
    const int index = int(icons_.size()) - 1;
    indexByKey_.emplace(key, index);
    return index;
}

int GetFolderIconIndex() { return TShellIcons::Instance().FolderIconIndex(); }
int GetOpenFolderIconIndex() { return TShellIcons::Instance().OpenFolderIconIndex(); }

}  // namespace arckit
