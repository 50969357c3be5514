/*
 * Pins the wording of the message catalogue by comparing the listed constants with literal copies.
 * One table feeds one loop, so a deliberate change of wording needs its row changed too. A new
 * constant is not picked up by itself; it needs a row of its own.
 */
#include <arckit/core/ArchiverMessages.h>
#include <gtest/gtest.h>

#include <string>

using namespace arckit;

// Every text spelled out once: the code and the other tests read the catalogue, so a change to a
// text shows here and nowhere else.
TEST(ArchiverMessages, EveryKeyHoldsItsExactText) {
    using namespace ArchiverMessages;
    // Rows are positional: key, catalogue constant, expected text. Nothing is formatted here, so
    // placeholders such as %0:s are compared as plain characters, and a dropped or renumbered one
    // fails as well.
    const struct {
        // Tells which row differs when a comparison fails. It repeats the constant's name by hand
        // and is not itself checked.
        const char* key;
        // A std::string rather than a pointer, so that EXPECT_EQ compares characters; two const
        // char* values would be compared by address.
        std::string text;
        // Blanks count: the joint between two DLL names, for instance, is expected with one blank
        // on either side.
        std::string expected;
    } cases[] = {
        {"NoArchiverDll", NoArchiverDll, "%0:s を扱うには %1:s が 必要です。"},
        {"EntryNotFound", EntryNotFound, "%0:s に %1:s のエントリが見つかりません。"},
        {"AbstractLoadDll", AbstractLoadDll, "Abstract method 'TArchiver.LoadDLL' was called"},
        {"AbstractFreeDll", AbstractFreeDll, "Abstract method 'TArchiver.FreeDLL' was called"},
        {"PackNotSupported", PackNotSupported, "この形式では書庫ファイルの作成をサポートしておりません。"},
        {"DeleteNotSupported", DeleteNotSupported,
         "この形式の書庫ではファイルの削除をサポートしておりません。"},
        {"UpdateNotSupported", UpdateNotSupported, "この形式の書庫では書庫の更新をサポートしておりません。"},
        {"SfxNotSupported", SfxNotSupported, "この形式では自己解凍書庫の作成をサポートしておりません。"},
        {"ExtractMemNotSupported", ExtractMemNotSupported,
         "この形式ではメモリ展開をサポートしておりません。"},
        {"SfxNoRequiredFile", SfxNoRequiredFile,
         "%0:s 書庫からの%1:s自己解凍書庫の作成には '%2:s' ファイルが必要です。"},
        {"ArchiverTypeNotFound", ArchiverTypeNotFound, "書庫の形式を特定できませんでした。"},
        {"ArchiverTypeUnknown", ArchiverTypeUnknown, "書庫の形式を判別できません。"},
        {"NameNotOnCommandLine", NameNotOnCommandLine,
         "コマンドラインに渡せない文字 (\", CR, LF) を含む名前は扱えません: %0:s"},
        {"CannotCreateFile", CannotCreateFile, "Cannot create file \"%0:s\". %1:s"},
        {"StreamWriteError", StreamWriteError, "Stream write error: %0:s %1:s"},
        {"ReadExtraStreamSource", ReadExtraStreamSource, "read %0:s"},
        {"WriteExtraStream", WriteExtraStream, "write stream %0:s"},
        {"LhaDescription", LhaDescription, "LHA 形式書庫"},
        {"LhaJseNotSet", LhaJseNotSet, "jse オプションが設定されていません。"},
        {"LhaJsoNotSet", LhaJsoNotSet, "jso オプションが設定されていません。"},
        {"ArjDescription", ArjDescription, "ARJ 形式書庫"},
        {"CabDescription", CabDescription, "CAB 形式書庫"},
        {"RarDescription", RarDescription, "RAR 形式書庫"},
        {"BgaDescription", BgaDescription, "BGA 形式書庫"},
        {"Yz1Description", Yz1Description, "YZ1 形式書庫"},
        {"Yz1NeedsDll", Yz1NeedsDll, "Yz1 形式書庫を扱うには %0:s が必要です。"},
        {"Yz1DllNameJoint", Yz1DllNameJoint, " か "},
        {"Yz1DosSfxNeedsStub", Yz1DosSfxNeedsStub,
         "yz1 書庫からのDOS自己解凍書庫の作成には %0:s が必要です。"},
        {"Yz1Win32SfxNeedsStub", Yz1Win32SfxNeedsStub,
         "yz1 書庫からのWin32自己解凍書庫の作成には yzw32cui.sfx か yzdec.exe が必要です。"},
        {"TarDescription", TarDescription, "tar/tgz/taz/bz2 形式書庫"},
        {"TarBz2NoSfx", TarBz2NoSfx, "BZ2 形式書庫は自己解凍形式にできません。"},
        {"SfxOutputIsInput", SfxOutputIsInput,
         "自己解凍書庫の出力先が元の書庫またはスタブと同じファイルです: %0:s"},
        {"SevenZipDescription", SevenZipDescription, "7z 形式書庫"},
        {"SevenZipNo16BitSfx", SevenZipNo16BitSfx, "16bit SFX を作成することはできません。"},
        {"ZipEntryNotFound", ZipEntryNotFound, "%0:s のエントリが DLL に見つかりませんでした。"},
        {"ZipExtractNeedsDll", ZipExtractNeedsDll,
         "ZIP 形式書庫の解凍には UNZIP32.DLL または LMZIP32.DLL が必要です。"},
        {"ZipPackNeedsDll", ZipPackNeedsDll,
         "ZIP 形式書庫の作成には ZIP32J.DLL または LMZIP32.DLL が必要です。"},
        {"SfxCannotOpenFile", SfxCannotOpenFile, "Cannot open file \"%0:s\". %1:s"},
        {"SfxStreamReadError", SfxStreamReadError, "Stream read error: %0:s %1:s"},
    };
    // EXPECT rather than ASSERT keeps the loop going, so a single run reports all the rows that
    // differ.
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected) << c.key;
}
