/*
 * Carries out what a file manager's menu asked for, using the form as the engine.
 * RunFileManagerAction chooses the branch: compressing hands the whole list of files to the form's
 * archive editing in one go, while extracting takes the archives one after another. Each archive
 * is first opened in the form's list, because the names listed there decide whether it needs a
 * folder of its own. A failed archive only marks the exit status, and the next one is still tried.
 */
#include "FileManagerActions.h"

#include <arckit/controls/ArcListView.h>
#include <arckit/core/ArchiveFile.h>

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <set>

#include "ArcApplication.h"
#include "ArchiveEditing.h"
#include "Unit1.h"
#include "UserDialogs.h"

namespace arckit::apps {

namespace {

namespace fs = std::filesystem;

// "a.tar.gz" and "a.zip" give "a": the name without the archive's extensions.
std::string ArchiveStem(const std::string& archive) {
    std::string stem = fs::path(archive).filename().string();
    // These come first because cutting at the last dot would turn "a.tar.gz" into "a.tar". The
    // comparison is case-sensitive.
    for (const char* double_ext : {".tar.gz", ".tar.bz2", ".tar.xz", ".tar.zst", ".tar.lz4", ".tar.lzma"})
        if (stem.size() > strlen(double_ext) && stem.ends_with(double_ext))
            return stem.substr(0, stem.size() - strlen(double_ext));
    const size_t dot = stem.rfind('.');
    // A leading dot is part of the name, so ".zip" stays whole. A name without a dot also comes
    // back whole: "backup" gives "backup", which the archive itself occupies in its own folder, so
    // ExtractionFolderFor moves on to "backup (2)".
    return dot == std::string::npos || dot == 0 ? stem : stem.substr(0, dot);
}

std::vector<std::string> ListedNames(const Unit1::TForm1& form) {
    std::vector<std::string> names;
    for (const auto& m : form.ArcListView1->Members()) names.emplace_back(m.Info.szFileName);
    return names;
}

// Extracts one archive below folder by the one-entry rule; false when it failed.
bool ExtractInto(Unit1::TForm1& form, const QString& archive, const std::string& folder) {
    // Stays false when the opening is cut short by an exception, or when the list ends up naming
    // another archive.
    bool opened = false;
    RunReportingErrors([&] {
        form.FileOpen1Accept(archive);
        opened = form.ArcListView1->ArcFileName() == QFileInfo(archive).absoluteFilePath().toStdString();
    });
    if (!opened) return false;
    const std::string destination =
        ExtractionFolderFor(form.ArcListView1->ArcFileName(), folder, ListedNames(form));
    std::error_code ec;
    // A folder that already exists is no error here, which the one-entry rule relies on when it
    // answers the parent folder itself.
    fs::create_directories(destination, ec);
    if (ec) {
        TArcApplication::ReportError(QString::fromStdString(destination + ": " + ec.message()));
        return false;
    }
    form.ArcListView1->clearSelection();
    form.ExtractSelected(destination);
    return true;
}

}  // namespace

// The size check guards arguments[1]. Missing files do not matter yet: RunFileManagerAction
// answers 2 for them.
bool IsFileManagerAction(const QStringList& arguments) {
    return arguments.size() > 1 && (arguments[1] == kExtractHereArgument ||
                                    arguments[1] == kExtractToArgument || arguments[1] == kCompressArgument);
}

std::vector<std::string> TopLevelEntries(const std::vector<std::string>& memberNames) {
    std::set<std::string> seen;
    std::vector<std::string> entries;
    for (const std::string& name : memberNames) {
        size_t start = 0;
        // Strips any run of leading "/" and "./", so "/./docs/a.txt" counts under "docs". A bare
        // "./" leaves nothing and is dropped below, while ".." is kept for the caller to see.
        while (start < name.size() && (name[start] == '/' || name.compare(start, 2, "./") == 0))
            start += name[start] == '/' ? 1 : 2;
        const std::string first = name.substr(start, name.find('/', start) - start);
        if (!first.empty() && seen.insert(first).second) entries.push_back(first);
    }
    return entries;
}

std::string ExtractionFolderFor(const std::string& archive, const std::string& folder,
                                const std::vector<std::string>& memberNames) {
    const std::vector<std::string> entries = TopLevelEntries(memberNames);
    // One entry already gathers everything, unless it is ".." (refused anyway) or would land on the
    // archive itself.
    if (entries.size() == 1 && entries[0] != ".." && entries[0] != fs::path(archive).filename().string())
        return folder;
    const std::string stem = ArchiveStem(archive);
    std::error_code ec;
    // Tries "a", "a (2)", "a (3)" until one is free. symlink_status does not follow links, so a
    // dangling link still counts as taken.
    for (int n = 1;; ++n) {
        const fs::path candidate = fs::path(folder) / (n == 1 ? stem : stem + " (" + std::to_string(n) + ")");
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate.string();
    }
}

int RunFileManagerAction(Unit1::TForm1& form, const QStringList& arguments) {
    const QString action = arguments.value(1);
    const QStringList files = arguments.mid(2);
    if (files.isEmpty()) return 2;
    if (action == kCompressArgument) {
        TArchiveEditing* editing = ArchiveEditingOf(form);
        QStringList absolute;
        for (const QString& file : files) absolute << QFileInfo(file).absoluteFilePath();
        // Answers the file question in advance. The list is captured by value because the callback
        // stays in the editing object after this function returns.
        editing->ChooseFiles = [absolute](QWidget*) { return absolute; };
        editing->NewArchive1->trigger();
        // Triggering an action returns no result, so the list's archive name tells whether an
        // archive came of it.
        return form.ArcListView1->ArcFileName().empty() ? 1 : 0;
    }
    QString chosen;
    if (action == kExtractToArgument) {
        chosen = form.ChooseFolder(&form);
        if (chosen.isEmpty()) return 1;
    }
    int status = 0;
    for (const QString& file : files) {
        // One chosen folder serves every archive; without it each goes beside itself, so /x/a.zip
        // and /y/b.zip use /x and /y.
        const QString folder = chosen.isEmpty() ? QFileInfo(file).absolutePath() : chosen;
        if (!ExtractInto(form, QFileInfo(file).absoluteFilePath(), QDir(folder).absolutePath().toStdString()))
            status = 1;
    }
    return status;
}

}  // namespace arckit::apps
