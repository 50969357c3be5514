#include <arckit/controls/ShellIcons.h>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStringList>
#include <ostream>

using namespace arckit;

namespace {

struct TIconTheme {
    QString name;
    QString fallback;
    QStringList searchPaths;
    bool operator==(const TIconTheme&) const = default;
};

void PrintTo(const TIconTheme& t, std::ostream* out) {
    *out << "theme '" << t.name.toStdString() << "', fallback '" << t.fallback.toStdString() << "', paths '"
         << t.searchPaths.join(QLatin1Char(':')).toStdString() << "'";
}

TIconTheme CurrentIconTheme() {
    return {QIcon::themeName(), QIcon::fallbackThemeName(), QIcon::themeSearchPaths()};
}

void SetIconTheme(const TIconTheme& theme) {
    QIcon::setThemeSearchPaths(theme.searchPaths);
    QIcon::setThemeName(theme.name);
    QIcon::setFallbackThemeName(theme.fallback);
}

// The theme is the host application's: the cache and its look-ups read it and change nothing,
// whether the host set a theme or not. Run on its own, as CTest runs it, this test is what makes
// the cache.
TEST(ShellIconsTest, TheCacheLeavesTheHostsIconThemeAlone) {
    const TIconTheme before = CurrentIconTheme();
    const TIconTheme hosts[] = {{}, {"x-arckit-host", "x-arckit-host-fallback", {"/nonexistent/icons"}}};
    for (const TIconTheme& host : hosts) {
        SetIconTheme(host);
        const TIconTheme set = CurrentIconTheme();
        TShellIcons& shell = TShellIcons::Instance();
        shell.ExtensionType(".txt");
        GetFolderIconIndex();
        GetOpenFolderIconIndex();
        EXPECT_EQ(CurrentIconTheme(), set) << host.name.toStdString();
    }
    SetIconTheme(before);
}

// What our programs opt into at start-up: a theme where none is set, one chosen stays.
TEST(ShellIconsTest, FreedesktopThemeOnlyWhereNoneIsSet) {
    const TIconTheme before = CurrentIconTheme();
    const TIconTheme chosen{"x-arckit-chosen", "x-arckit-chosen-fallback", {"/nonexistent/icons"}};
    SetIconTheme(chosen);
    UseFreedesktopIconThemeWhenNoneIsSet();
    EXPECT_EQ(CurrentIconTheme(), chosen);

    SetIconTheme({});
    if (!QIcon::themeName().isEmpty()) {
        SetIconTheme(before);
        GTEST_SKIP() << "the platform names an icon theme of its own";
    }
    UseFreedesktopIconThemeWhenNoneIsSet();
    EXPECT_FALSE(QIcon::fallbackThemeName().isEmpty());
    if (QFileInfo::exists(QStringLiteral("/usr/share/icons/hicolor/index.theme"))) {
        EXPECT_FALSE(QIcon::themeName().isEmpty());
        EXPECT_TRUE(QIcon::themeSearchPaths().contains(QStringLiteral("/usr/share/icons")));
    }
    SetIconTheme(before);
}

// These go to the real MIME database and icon theme of the machine.
TEST(ShellIconsTest, FreedesktopTypesHaveNamesAndSharedIndexes) {
    TShellIcons& shell = TShellIcons::Instance();
    shell.SetTypeLookup(nullptr);
    const TShellFileType text = shell.ExtensionType(".txt");
    EXPECT_FALSE(text.typeName.empty());
    EXPECT_FALSE(shell.Icon(text.iconIndex).isNull());
    const int icons = shell.IconCount();
    // The same name again, and another name of the same type, add no icon.
    EXPECT_EQ(shell.ExtensionType(".txt").iconIndex, text.iconIndex);
    EXPECT_EQ(shell.FileType("notes.txt").iconIndex, text.iconIndex);
    EXPECT_EQ(shell.FileType("notes.txt").typeName, text.typeName);
    EXPECT_EQ(shell.IconCount(), icons);
    // A name of no known type still gets a type name and the generic file icon.
    const TShellFileType unknown = shell.ExtensionType(".no-such-extension-here");
    EXPECT_NE(unknown.typeName, text.typeName);
    EXPECT_FALSE(unknown.typeName.empty());
    EXPECT_FALSE(shell.Icon(unknown.iconIndex).isNull());
}

TEST(ShellIconsTest, FolderIconsAreTheirOwnAndStable) {
    TShellIcons& shell = TShellIcons::Instance();
    const int folder = GetFolderIconIndex();
    const int open = GetOpenFolderIconIndex();
    EXPECT_NE(folder, open);
    EXPECT_NE(folder, shell.ExtensionType(".txt").iconIndex);
    EXPECT_EQ(GetFolderIconIndex(), folder);
    EXPECT_FALSE(shell.Icon(folder).isNull());
    EXPECT_TRUE(shell.Icon(-1).isNull());
    EXPECT_TRUE(shell.Icon(shell.IconCount()).isNull());
}

TEST(ShellIconsTest, ReplacingTheLookupForgetsTypesButKeepsIndexes) {
    TShellIcons& shell = TShellIcons::Instance();
    const auto lookupNamed = [](const char* typeName) {
        return [typeName](const QString&) {
            return TShellTypeDescription{{QStringLiteral("x-arckit-test-no-such-icon")},
                                         QString::fromUtf8(typeName)};
        };
    };
    shell.SetTypeLookup(lookupNamed("First"));
    const TShellFileType first = shell.ExtensionType(".a");
    EXPECT_EQ(first.typeName, "First");
    // The same icon for another extension: the same index.
    EXPECT_EQ(shell.ExtensionType(".b").iconIndex, first.iconIndex);
    shell.SetTypeLookup(lookupNamed("Second"));
    EXPECT_EQ(shell.ExtensionType(".a").typeName, "Second");
    EXPECT_EQ(shell.ExtensionType(".a").iconIndex, first.iconIndex);
    shell.SetTypeLookup(nullptr);
}

}  // namespace
