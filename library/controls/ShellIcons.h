// The shell's icons and type names for files, by name, from the freedesktop MIME database and the
// icon theme. One process-wide cache plays the part of the system image list: every icon gets an
// index, the same icon always the same index, and both views show icons by these indexes.
#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace arckit {

// What the MIME database says about a file name: the icon names to try in order and the
// description in the user's language.
struct TShellTypeDescription {
    std::vector<QString> iconNames;
    QString typeName;
};

// An icon index and the type name (bytes in the system code page) for one file name.
struct TShellFileType {
    int iconIndex = 0;
    std::string typeName;
};

class TShellIcons {
public:
    using TTypeLookup = std::function<TShellTypeDescription(const QString& fileName)>;

    // The one instance; it lives until the application object goes away.
    static TShellIcons& Instance();

    // Icon and type name of a file of that name (matched by its name and extension, the file itself
    // is not read). Cached per name: the MIME and icon-theme look-ups are slow next to a row fill.
    const TShellFileType& FileType(const std::string& fileName);
    // The same for any file with that extension (".txt"; empty for none).
    const TShellFileType& ExtensionType(const std::string& extension);
    int FolderIconIndex();
    int OpenFolderIconIndex();

    // The icon behind an index; a null icon for an index never handed out.
    QIcon Icon(int index) const;
    int IconCount() const { return int(icons_.size()); }

    // Replaces the MIME look-up (tests make type names predictable with it); null restores the
    // freedesktop one. Forgets the cached file types; icon indexes stay valid.
    void SetTypeLookup(TTypeLookup lookup);

private:
    TShellIcons();
    static TShellTypeDescription FreedesktopLookup(const QString& fileName);
    // Index of the first theme icon among the names, else of the style's icon as a fallback.
    int IconIndex(const std::vector<QString>& iconNames, int fallbackStandardPixmap);
    int IndexOfKey(const std::string& key, const std::function<QIcon()>& makeIcon);

    TTypeLookup lookup_;
    std::unordered_map<std::string, TShellFileType> fileTypes_;
    std::unordered_map<std::string, int> indexByKey_;
    std::vector<QIcon> icons_;
    int folderIcon_ = -1;
    int openFolderIcon_ = -1;
};

// For a program that wants the icons of the user's file manager where Qt knows no theme (a bare X
// server, offscreen): the freedesktop icon folders, the first common theme installed there, and
// "hicolor" as the fallback. A theme already set stays. The library never calls it: the theme
// belongs to the program.
void UseFreedesktopIconThemeWhenNoneIsSet();

// The folder icons of the tree's nodes and the list's folder rows.
int GetFolderIconIndex();
int GetOpenFolderIconIndex();

}  // namespace arckit
