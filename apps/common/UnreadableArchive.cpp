/*
 * Opens the file once more through a TArchiveFile of its own when a load showed no members, and
 * reports an error if the handle is 0.
 */
#include "UnreadableArchive.h"

#include "ArcApplication.h"
#include "ArchiveFile.h"

void ReportIfNotOpenable(const std::string& fileName, size_t membersShown) {
    if (fileName.empty() || membersShown > 0) return;
    TArchiveFile archive(nullptr);
    archive.SetFileName(fileName);
    if (archive.OpenArchive(nullptr, 0) == 0) {
        archive.CloseArchive();
        return;
    }
    TArcApplication::ReportError(QString::fromStdString(fileName + " を書庫として開けませんでした。"));
}
