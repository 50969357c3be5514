/*
 * Extracts chosen members into a fresh private folder, then finds the file or folder there that
 * belongs to a list row. StageMembers comes first and returns the folder with the command's
 * result; StagedPathOf takes that folder and answers with a path only if it exists and lies
 * inside. The form supplies the archive name, the current path and the cancel hook, so it must
 * still show the same archive and folder when the rows are looked up.
 */
#include "MemberStaging.h"

#include <arckit/platform/Exceptions.h>
#include <arckit/platform/PrivateTemp.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <cstring>
#include <filesystem>

#include "ArcApplication.h"
#include "MemberOpener.h"
#include "MemberPassword.h"
#include "OperationProgress.h"
#include "Translations.h"
#include "Unit1.h"

namespace arckit::apps {

namespace fs = std::filesystem;

namespace {

// A name nobody else can have taken, mode 0700, inside our own 0700 folder. It is left there: the
// desktop opens the members from it after we are done.
std::string FreshFolder() {
    // Failure to create gives an empty string, but an Exception from PrivateTempFolder passes on
    // through StageMembers to its caller.
    TPrivateFolder folder;
    if (folder.Create(PrivateTempFolder(), "desktop-")) return {};
    return folder.Release() + "/";
}

// The error_code forms end the walk at the first error instead of throwing. is_regular_file
// follows links, hence the separate test that leaves them out.
void RemoveExecuteBits(const std::string& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) MakeNotExecutable(it->path().string());
}

// Compares whole path parts, so "/t/ab" is not within "/t/a". A folder counts as within itself.
bool IsWithin(const fs::path& path, const fs::path& folder) {
    const auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// The row's name below the archive's root: the stored name of a member, the shown path of a folder.
std::string RelativeNameOf(const Unit1::TForm1& form, const TArcListRow& row) {
    if (!row.IsFolder())
        return std::string(row.member->Info.szFileName,
                           strnlen(row.member->Info.szFileName, kArchiverNameLength));
    // The first part of the current path stands for the archive and is dropped: "x.zip/docs/" with
    // the caption "sub" gives "docs/sub".
    const std::string& current = form.ArcListView1->CurrentPath();
    const size_t slash = current.find('/');
    return (slash == std::string::npos ? std::string() : current.substr(slash + 1)) + row.caption;
}

}  // namespace

TStagedMembers StageMembers(Unit1::TForm1& form, const std::vector<std::string>& memberNames) {
    TStagedMembers staged;
    if (memberNames.empty()) return staged;
    const std::string folder = FreshFolder();
    if (folder.empty()) {
        TArcApplication::ReportError(
            QCoreApplication::translate("MemberStaging", "一時フォルダを作れませんでした: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return staged;
    }
    TArgList files;
    for (const auto& name : memberNames) files.emplace_back(name);
    try {
        TArchiveFile archive(&form);
        archive.SetFileName(form.ArcListView1->ArcFileName());
        TArchiverOptions& o = *archive.Options();
        o.jso = 1;
        o.jse = 1;
        o.c = 1;  // a retry with the password writes over what the first run left
        archive.SetOutputSize(8192);
        TOperationProgress progress(&form, archive,
                                    QCoreApplication::translate("MemberStaging", "展開しています..."),
                                    int(memberNames.size()), form.ExtractionCancelled);
        // The lambda may run several times, as RunWithPassword repeats it with a password, each
        // time into the same folder.
        staged.result = RunWithPassword(
            form, archive, [&] { return archive.Extract(form.Handle(), nullptr, folder, files); },
            [&progress] { progress.Hide(); });
    } catch (const Exception& e) {
        // The folder is still returned after this, and staged.result keeps its initial value.
        TArcApplication::ReportError(LibraryTextForUser(e.what()));
    }
    // Done after a failed run too, since it may have written some files.
    RemoveExecuteBits(folder);
    staged.folder = folder;
    return staged;
}

std::string StagedPathOf(const Unit1::TForm1& form, const TArcListRow& row, const std::string& folder) {
    std::string relative = RelativeNameOf(form, row);
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    if (relative.empty()) return {};
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return {};
    // Normalising first lets the check see where ".." leads: "../x" below "/t/d" becomes "/t/x"
    // and is refused. An absolute name replaces root altogether and fails the same way.
    const fs::path path = (root / relative).lexically_normal();
    if (!IsWithin(path, root) || fs::is_symlink(path, ec)) return {};
    // canonical needs the path to exist and resolves links in the folders above it, so the second
    // check catches one that leads outside.
    const fs::path real = fs::canonical(path, ec);
    if (ec || !IsWithin(real, root)) return {};
    return real.string();
}

}  // namespace arckit::apps
