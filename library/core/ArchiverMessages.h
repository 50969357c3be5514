// The library's fixed texts, one constant each, so that the code, the tests and a translation read
// them from one place. A text with arguments is a Format pattern, whole, so a translation can move
// its arguments. The texts are used exactly as they stand: callers must not rebuild them in pieces.
#pragma once

namespace arckit {

namespace ArchiverMessages {

// ---- binding an archiver DLL ----

// ENoArchiverDLL: the DLL cannot be loaded. %0: the format's display name, %1: the DLL file name.
inline constexpr char NoArchiverDll[] = "%0:s を扱うには %1:s が 必要です。";
// EEntryNotFound: a loaded DLL lacks an entry it must have. %0: the module's path, %1: the entry.
inline constexpr char EntryNotFound[] = "%0:s に %1:s のエントリが見つかりません。";

// ---- driver slots that a driver class does not fill ----

// A driver class that binds no DLL of its own is asked to load it.
inline constexpr char AbstractLoadDll[] = "Abstract method 'TArchiver.LoadDLL' was called";
// A driver class that binds no DLL of its own is asked to free it.
inline constexpr char AbstractFreeDll[] = "Abstract method 'TArchiver.FreeDLL' was called";
// The format cannot create archives.
inline constexpr char PackNotSupported[] = "この形式では書庫ファイルの作成をサポートしておりません。";
// The format cannot delete members.
inline constexpr char DeleteNotSupported[] = "この形式の書庫ではファイルの削除をサポートしておりません。";
// The format cannot update archives.
inline constexpr char UpdateNotSupported[] = "この形式の書庫では書庫の更新をサポートしておりません。";
// The format cannot build self-extracting archives.
inline constexpr char SfxNotSupported[] = "この形式では自己解凍書庫の作成をサポートしておりません。";
// The format cannot extract a member into memory.
inline constexpr char ExtractMemNotSupported[] = "この形式ではメモリ展開をサポートしておりません。";

// ---- self-extracting archives ----

// ESfxNoRequiredFile. %0: ArchiveKind, %1: SfxKind (may be empty), %2: RequiredFile.
inline constexpr char SfxNoRequiredFile[] =
    "%0:s 書庫からの%1:s自己解凍書庫の作成には '%2:s' ファイルが必要です。";

// ---- the archive file component ----

// ArchiverType is set to a type that has no driver.
inline constexpr char ArchiverTypeNotFound[] = "書庫の形式を特定できませんでした。";
// An operation needs a driver and the component has none (no type, or detection found none).
inline constexpr char ArchiverTypeUnknown[] = "書庫の形式を判別できません。";

// ---- command lines and response files ----

// A name holds a character that no command line or response file can carry. %0: the name, printable.
inline constexpr char NameNotOnCommandLine[] =
    "コマンドラインに渡せない文字 (\", CR, LF) を含む名前は扱えません: %0:s";
// A password holds a character that no command line can carry.
inline constexpr char PasswordNotOnCommandLine[] =
    "コマンドラインに渡せない文字 (\", CR, LF) を含むパスワードは使えません。";
// A response file cannot be created. %0: its path, %1: the system's reason.
inline constexpr char CannotCreateFile[] = "Cannot create file \"%0:s\". %1:s";
// A response file was written short. %0: its path, %1: the system's reason.
inline constexpr char StreamWriteError[] = "Stream write error: %0:s %1:s";

// ---- extra streams (extended attributes) ----

// What was being done when the system refused; the system's reason follows. %0: the source file.
inline constexpr char ReadExtraStreamSource[] = "read %0:s";
// As above, for writing the stream. %0: the stream's name.
inline constexpr char WriteExtraStream[] = "write stream %0:s";

// ---- the LHA driver ----

// The LHA format's display name, which the DLL-binding messages name.
inline constexpr char LhaDescription[] = "LHA 形式書庫";
// Extraction is asked for while Options.jse is unset (-1).
inline constexpr char LhaJseNotSet[] = "jse オプションが設定されていません。";
// Any LHA command is asked for while Options.jso is unset (-1).
inline constexpr char LhaJsoNotSet[] = "jso オプションが設定されていません。";

// ---- the ARJ driver ----

// The ARJ format's display name, which the DLL-binding messages name.
inline constexpr char ArjDescription[] = "ARJ 形式書庫";

// ---- the CAB driver ----

// The CAB format's display name, which the DLL-binding messages name.
inline constexpr char CabDescription[] = "CAB 形式書庫";

// ---- the RAR driver ----

// The RAR format's display name, which the DLL-binding messages name.
inline constexpr char RarDescription[] = "RAR 形式書庫";

// ---- the BGA driver ----

// The BGA format's display name, which the DLL-binding messages name.
inline constexpr char BgaDescription[] = "BGA 形式書庫";

// ---- the YZ1 driver ----

// The YZ1 format's display name, which the DLL-binding messages name.
inline constexpr char Yz1Description[] = "YZ1 形式書庫";
// Neither YZ1 DLL loads. %0: the DLL names that were tried, joined by Yz1DllNameJoint.
inline constexpr char Yz1NeedsDll[] = "Yz1 形式書庫を扱うには %0:s が必要です。";
// Between the two DLL names of Yz1NeedsDll.
inline constexpr char Yz1DllNameJoint[] = " か ";
// The DOS self-extractor's stub is not on the search path. %0: the stub's file name.
inline constexpr char Yz1DosSfxNeedsStub[] = "yz1 書庫からのDOS自己解凍書庫の作成には %0:s が必要です。";
// Neither Win32 self-extractor stub is on the search path.
inline constexpr char Yz1Win32SfxNeedsStub[] =
    "yz1 書庫からのWin32自己解凍書庫の作成には yzw32cui.sfx か yzdec.exe が必要です。";

// ---- the TAR family drivers ----

// The TAR family's display name, which the DLL-binding messages name.
inline constexpr char TarDescription[] = "tar/tgz/taz/bz2 形式書庫";
// A self-extracting archive is asked of a bzip2 compressed tar.
inline constexpr char TarBz2NoSfx[] = "BZ2 形式書庫は自己解凍形式にできません。";
// The self-extracting file would be written over the archive or the stub it is made of. %0: its path.
inline constexpr char SfxOutputIsInput[] =
    "自己解凍書庫の出力先が元の書庫またはスタブと同じファイルです: %0:s";

// ---- the 7z driver ----

// The 7z format's display name, which the DLL-binding messages name.
inline constexpr char SevenZipDescription[] = "7z 形式書庫";
// A self-extracting archive is asked for without Options.gw > 0: only the Win32 module exists.
inline constexpr char SevenZipNo16BitSfx[] = "16bit SFX を作成することはできません。";

// ---- the ZIP driver ----

// EEntryNotFound: none of the ZIP DLLs searched has the entry. %0: the entry, as the library names it.
inline constexpr char ZipEntryNotFound[] = "%0:s のエントリが DLL に見つかりませんでした。";
// Extraction while neither listing DLL can be loaded.
inline constexpr char ZipExtractNeedsDll[] =
    "ZIP 形式書庫の解凍には UNZIP32.DLL または LMZIP32.DLL が必要です。";
// Packing while neither packing DLL can be loaded.
inline constexpr char ZipPackNeedsDll[] = "ZIP 形式書庫の作成には ZIP32J.DLL または LMZIP32.DLL が必要です。";
// The archive or stub of a self-extractor cannot be opened. %0: its path, %1: the system's reason.
inline constexpr char SfxCannotOpenFile[] = "Cannot open file \"%0:s\". %1:s";
// Reading the archive or stub of a self-extractor failed. %0: its path, %1: the system's reason.
inline constexpr char SfxStreamReadError[] = "Stream read error: %0:s %1:s";

}  // namespace ArchiverMessages

}  // namespace arckit
