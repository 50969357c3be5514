#include "ArchiverErrors.h"

#include "Format.h"

ENoArchiverDLL::ENoArchiverDLL(const std::string& description, const std::string& dllFileName)
    : EArchiver(Format("%0:s を扱うには %1:s が 必要です。", {description, dllFileName})) {}

EEntryNotFound::EEntryNotFound(const std::string& modulePath, const std::string& entryName)
    : EArchiver(Format("%0:s に %1:s のエントリが見つかりません。", {modulePath, entryName})) {}

ESfxNoRequiredFile::ESfxNoRequiredFile(std::string archiveKind, std::string sfxKind, std::string requiredFile)
    : EArchiver(archiveKind + " 書庫からの" + sfxKind + "自己解凍書庫の作成には '" + requiredFile +
                "' ファイルが必要です。"),
      ArchiveKind(std::move(archiveKind)),
      SfxKind(std::move(sfxKind)),
      RequiredFile(std::move(requiredFile)) {}
