#include "ArchiverErrors.h"

#include <gtest/gtest.h>

TEST(ArchiverErrors, MessagesAreTheFixedTexts) {
    EXPECT_EQ(ENoArchiverDLL("LHA 形式書庫", "UNLHA32.DLL").Message, "LHA 形式書庫 を扱うには UNLHA32.DLL が 必要です。");
    EXPECT_EQ(EEntryNotFound("/opt/UNLHA32.DLL", "UnlhaFindNext").Message,
              "/opt/UNLHA32.DLL に UnlhaFindNext のエントリが見つかりません。");
    const ESfxNoRequiredFile sfx("ZIP", "Win32 ", "sfx32gui.dat");
    EXPECT_EQ(sfx.Message, "ZIP 書庫からのWin32 自己解凍書庫の作成には 'sfx32gui.dat' ファイルが必要です。");
    EXPECT_EQ(sfx.ArchiveKind, "ZIP");
    EXPECT_EQ(sfx.SfxKind, "Win32 ");
    EXPECT_EQ(sfx.RequiredFile, "sfx32gui.dat");
    EXPECT_EQ(ESfxNoRequiredFile("TAR", "", "kmtarsef.exe").Message,
              "TAR 書庫からの自己解凍書庫の作成には 'kmtarsef.exe' ファイルが必要です。");
}

TEST(ArchiverErrors, FamilyDerivesFromTheBase) {
    try {
        throw ENoArchiverDLL("a", "b");
    } catch (const EArchiver& e) {
        EXPECT_STREQ(e.what(), "a を扱うには b が 必要です。");
    }
}
