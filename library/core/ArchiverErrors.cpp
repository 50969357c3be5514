/*
 * Fills each exception's fixed pattern with the constructor's arguments, whose order must match
 * the pattern's %0, %1 and %2.
 */
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/platform/Format.h>

namespace arckit {

ENoArchiverDLL::ENoArchiverDLL(const std::string& description, const std::string& dllFileName)
    : EArchiver(Format(ArchiverMessages::NoArchiverDll, {description, dllFileName})) {}

EEntryNotFound::EEntryNotFound(const std::string& modulePath, const std::string& entryName)
    : EArchiver(Format(ArchiverMessages::EntryNotFound, {modulePath, entryName})) {}

// The base is initialised first, so Format reads the three strings before the members below move
// them away.
ESfxNoRequiredFile::ESfxNoRequiredFile(std::string archiveKind, std::string sfxKind, std::string requiredFile)
    : EArchiver(Format(ArchiverMessages::SfxNoRequiredFile, {archiveKind, sfxKind, requiredFile})),
      ArchiveKind(std::move(archiveKind)),
      SfxKind(std::move(sfxKind)),
      RequiredFile(std::move(requiredFile)) {}

}  // namespace arckit
