#include "ShellIcons.h"

#include <gtest/gtest.h>

namespace {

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
            return TShellTypeDescription{{QStringLiteral("x-arckit-test-no-such-icon")}, QString::fromUtf8(typeName)};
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
