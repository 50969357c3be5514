/*
 * Opens an archive into the tree and list views and tells the user how it went. Both LoadIntoViews
 * forms hand their way of loading to LoadWith, which checks the name, loads, runs afterLoad and
 * builds the outcome from the list. ReportOpenOutcome later turns that outcome into an error, a
 * warning, a notice or silence. Exceptions are not part of the outcome: they pass to the caller
 * once the views are empty.
 */
#include "ArchiveOpening.h"

#include <arckit/abi/ResultCodes.h>
#include <arckit/platform/Exceptions.h>
#include <sys/stat.h>

#include <QCoreApplication>

#include "ArcApplication.h"
#include "ArchiveLoader.h"
#include "Translations.h"
#include "UserDialogs.h"

namespace arckit::apps {

bool IsEnumerationError(int result) { return IsArchiverResult(result); }

void CheckArchiveFileName(const std::string& fileName) {
    struct stat st {};
    const QString name = QString::fromStdString(fileName);
    // stat follows symbolic links, so a link to a folder is refused as a folder and a dangling
    // link as missing.
    if (::stat(fileName.c_str(), &st) != 0)
        throw Exception(
            QCoreApplication::translate("ArchiveOpening", "%1 が見つかりません。").arg(name).toStdString());
    if (S_ISDIR(st.st_mode))
        throw Exception(
            QCoreApplication::translate("ArchiveOpening", "%1 はフォルダです。書庫ファイルを選んでください。")
                .arg(name)
                .toStdString());
}

namespace {

// Fills the views by load (false: cancelled, nothing shown), then says what they hold; a failed
// load leaves both views empty.
TOpenOutcome LoadWith(TCustomArcTreeView& tree, TCustomArcListView& list, const std::string& fileName,
                      const std::function<bool()>& load, const std::function<void()>& afterLoad) {
    TOpenOutcome outcome;
    outcome.fileName = fileName;
    try {
        // Checked inside the try, so that a wrong name also empties the views of the previous
        // archive.
        CheckArchiveFileName(fileName);
        if (!load()) {
            outcome.cancelled = true;
            return outcome;
        }
        // Runs before the result is looked at, so it may meet the views of a file that did not
        // open. If it raises, the views are emptied as for a failed load.
        if (afterLoad) afterLoad();
    } catch (...) {
        tree.Clear();
        list.Clear();
        throw;
    }
    // Result and count are taken from the list before the Clear calls below can drop them.
    outcome.enumResult = list.LastEnumResult();
    outcome.opened = outcome.enumResult != 0;
    outcome.members = list.Members().size();
    if (!outcome.opened) {
        tree.Clear();
        list.Clear();
    }
    return outcome;
}

}  // namespace

TOpenOutcome LoadIntoViews(TCustomArcTreeView& tree, TCustomArcListView& list, const std::string& fileName,
                           const std::function<void()>& afterLoad) {
    return LoadWith(
        tree, list, fileName,
        [&] {
            tree.LoadArchive(fileName);
            return true;
        },
        afterLoad);
}

TOpenOutcome LoadIntoViews(TArchiveLoader& loader, TCustomArcTreeView& tree, TCustomArcListView& list,
                           const std::string& fileName, const std::function<void()>& afterLoad) {
    const auto load = [&] {
        // Nothing of the archive shown before stays while the next one loads, nor its records.
        tree.Clear();
        list.Clear();
        // Load handles window events while it waits, so another open may run to its end inside
        // this call. On a cancel the views may already belong to that open and must not be
        // touched.
        TLoadedMembers loaded = loader.Load(fileName);
        if (loaded.cancelled) return false;
        // The records are moved, not copied; loaded.members is not to be used after this.
        tree.ShowLoadedArchive(fileName, std::move(loaded.members), loaded.enumResult);
        return true;
    };
    return LoadWith(tree, list, fileName, load, afterLoad);
}

void ReportOpenOutcome(const TUserDialogs& dialogs, const TOpenOutcome& outcome) {
    if (outcome.cancelled) return;  // the user knows: they cancelled it or opened another
    if (!outcome.opened) {
        TArcApplication::ReportError(
            QCoreApplication::translate("ArchiveOpening", "%1 を書庫として開けませんでした。")
                .arg(QString::fromStdString(outcome.fileName)));
        return;
    }
    // Here the file did open, and the result is either the plain end of the list or an error code
    // met on the way.
    if (!IsEnumerationError(outcome.enumResult)) {
        // An empty list is never left to speak for itself: it could as well be a load that failed.
        if (outcome.members == 0)
            dialogs.ShowNotice(
                {TNoticeKind::Information,
                 QCoreApplication::translate("ArchiveOpening", "%1 は空の書庫です (メンバーがありません)。")
                     .arg(QString::fromStdString(outcome.fileName)),
                 {}});
        return;
    }
    TNotice notice;
    notice.kind = TNoticeKind::Warning;
    // The count picks the plural form and replaces %n; the name and the result then fill %1 and
    // %2.
    notice.text = QCoreApplication::translate(
                      "ArchiveOpening",
                      "%1 は壊れています。\n表示している %n 個のメンバーより後は読み取れませんでした: %2。",
                      nullptr, int(outcome.members))
                      .arg(QString::fromStdString(outcome.fileName))
                      .arg(ResultForUser(outcome.enumResult));
    dialogs.ShowNotice(notice);
}

}  // namespace arckit::apps
