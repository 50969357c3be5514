#include "MemberEditWatch.h"

#include <arckit/controls/ScopedFlag.h>
#include <arckit/core/ArchiveFile.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/PrivateTemp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <filesystem>
#include <vector>

#include "ArcApplication.h"
#include "ArchiveWritability.h"
#include "MemberExtraction.h"
#include "MemberOpener.h"
#include "OperationProgress.h"
#include "Translations.h"
#include "Unit1.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace fs = std::filesystem;

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// A folder of our own for the one file the driver packs, gone again on every path.
class TPackFolder {
public:
    TPackFolder() {
        if (!folder_.Create(PrivateTempFolder(), "update-")) path_ = folder_.Path() + "/";
    }
    // With a trailing slash; empty when the folder could not be made.
    const std::string& Path() const { return path_; }

private:
    TPrivateFolder folder_;
    std::string path_;
};

}  // namespace

TMemberEditWatch::TMemberEditWatch(Unit1::TForm1& form) : QObject(&form), form_(form) {
    setObjectName("MemberEditWatch");
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this](const QString& path) {
        const std::string name = path.toStdString();
        Rewatch(name);
        const auto it = copies_.find(name);
        if (it != copies_.end()) Offer(name, it->second);
    });
    // An editor that saves by writing a new file and renaming it over the copy ends the watch on the
    // old file: the folder's change finds the new one.
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { CheckCopies(); });
}

TMemberEditWatch::TFileState TMemberEditWatch::StateOf(const std::string& path) {
    struct stat st {};
    TFileState state;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return state;
    state.exists = true;
    state.device = st.st_dev;
    state.inode = st.st_ino;
    state.size = st.st_size;
    state.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return state;
}

void TMemberEditWatch::Watch(const std::string& path, const std::string& archive,
                             const std::string& memberName, bool encrypted) {
    copies_[path] = TCopy{archive, memberName, StateOf(path), encrypted};
    Rewatch(path);
    const QString folder = QFileInfo(Text(path)).absolutePath();
    if (!watcher_.directories().contains(folder)) watcher_.addPath(folder);
}

void TMemberEditWatch::Forget(const std::string& path) {
    copies_.erase(path);
    if (watcher_.files().contains(Text(path))) watcher_.removePath(Text(path));
}

void TMemberEditWatch::Rewatch(const std::string& path) {
    if (!copies_.count(path) || !StateOf(path).exists) return;
    if (!watcher_.files().contains(Text(path))) watcher_.addPath(Text(path));
}

void TMemberEditWatch::CheckCopies() {
    std::vector<std::string> paths;
    for (const auto& [path, copy] : copies_) paths.push_back(path);
    for (const std::string& path : paths) {
        const auto it = copies_.find(path);
        if (it == copies_.end()) continue;  // forgotten while a question was up
        Rewatch(path);
        Offer(path, it->second);
    }
}

void TMemberEditWatch::Offer(const std::string& path, TCopy& copy) {
    if (asking_) return;
    const TFileState now = StateOf(path);
    // Gone for a moment (an editor's save by rename) or unchanged: nothing to offer.
    if (!now.exists || now == copy.known) return;
    copy.known = now;
    const TCopy changed = copy;  // the map may change while the question is up
    int answer;
    {
        TScopedFlag asking(asking_);
        TQuestion question;
        question.text = tr("%1 が変更されました。\n書庫 %2 の中のファイルを更新しますか?")
                            .arg(Text(changed.memberName), QFileInfo(Text(changed.archive)).fileName());
        question.choices = {tr("更新"), tr("更新しない")};
        question.cancelChoice = 1;
        answer = form_.Dialogs().Ask(question);
    }
    if (answer == 0) UpdateMember(path, changed);
}

int TMemberEditWatch::UpdateMember(const std::string& path, const TCopy& copy) {
    const TWritability writability = WritabilityOf(copy.archive);
    if (!writability.canAdd) {
        form_.Dialogs().ShowNotice(
            {TNoticeKind::Warning,
             tr("書庫 %1 はこの形式のため更新できません。\n変更したファイルはここにあります: %2")
                 .arg(Text(copy.archive), Text(path)),
             writability.whyNotAdd});
        return -1;
    }
    // Our writers take no password: the edited member would go back into the archive unprotected.
    if (copy.encrypted) {
        form_.Dialogs().ShowNotice({TNoticeKind::Warning,
                                    tr("%1 はパスワードで保護されているため、書庫 %2 に書き戻しません "
                                       "(保護されずに入ってしまいます)。\n"
                                       "変更したファイルはここにあります: %3")
                                        .arg(Text(copy.memberName), Text(copy.archive), Text(path)),
                                    {}});
        return -1;
    }
    int result = -1;
    std::string account;
    try {
        const TPackFolder folder;
        // The copy goes in under the member's own stored name, folders and all, so that it replaces
        // the member rather than joining it at the top.
        const std::string target =
            folder.Path().empty() ? std::string() : ExtractionTarget(folder.Path(), copy.memberName);
        std::error_code ec;
        if (!target.empty()) fs::create_directories(fs::path(target).parent_path(), ec);
        if (target.empty() || ec || !fs::copy_file(path, target, ec) || ec) {
            TArcApplication::ReportError(
                tr("%1 を書庫に入れる準備ができませんでした。").arg(Text(copy.memberName)));
            return -1;
        }
        TArchiveFile archive(&form_);
        archive.SetFileName(copy.archive);
        TArchiverOptions& o = *archive.Options();
        o.jso = 1;
        o.jse = 1;
        o.x = 1;  // the folders in the stored name stay
        archive.SetOutputSize(8192);
        TOperationProgress progress(&form_, archive, tr("書庫を更新しています..."), 1, {});
        TArgList files;
        files.emplace_back(target.substr(folder.Path().size()));
        result = archive.Pack(form_.Handle(), nullptr, folder.Path(), files);
        account = archive.OutputText();
    } catch (const Exception& e) {
        TArcApplication::ReportError(LibraryTextForUser(e.what()));
        return -1;
    }
    if (result == 0) {
        form_.Dialogs().ShowNotice({TNoticeKind::Information,
                                    tr("書庫 %1 の %2 を更新しました。")
                                        .arg(QFileInfo(Text(copy.archive)).fileName(), Text(copy.memberName)),
                                    {}});
    } else {
        form_.Dialogs().ShowNotice({TNoticeKind::Warning,
                                    tr("書庫を更新できませんでした: %1。").arg(ResultForUser(result)),
                                    Text(account)});
    }
    if (form_.ArcListView1->ArcFileName() == copy.archive) {
        // The list shows the new sizes and times, in the folder the user was in.
        const std::string shown = form_.ArcTreeView1->GetSelectedPath();
        RunReportingErrors([&] { form_.FileOpen1Accept(Text(copy.archive)); });
        if (!shown.empty() && form_.ArcTreeView1->FindNodeByPath(shown))
            form_.ArcTreeView1->SelectPath(shown);
    }
    return result;
}

TMemberEditWatch* MemberEditWatchOf(const Unit1::TForm1& form) {
    return form.findChild<TMemberEditWatch*>("MemberEditWatch", Qt::FindDirectChildrenOnly);
}

}  // namespace arckit::apps
