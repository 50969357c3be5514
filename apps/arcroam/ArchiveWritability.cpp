/*
 * Finds out what an archive's driver can change by having it build a pack and a delete command for
 * a made-up member, then dropping the command text unrun. RefusalOf turns the outcome into a
 * string, where empty means yes, and Probe collects both answers. WritabilityOf probes the archive
 * of a given file name, while WritableFormats probes each candidate type without a file and keeps
 * those that can add.
 */
#include "ArchiveWritability.h"

#include <arckit/core/ArchiveFile.h>
#include <arckit/platform/Exceptions.h>

#include <QCoreApplication>
#include <functional>

#include "Translations.h"

namespace arckit::apps {

namespace {

using TBuild = std::function<void(TArchiver&, TArchiverOptions&, std::string& cmdLine)>;

// Empty when the driver builds the command, else its reason.
QString RefusalOf(TArchiveFile& archive, const TBuild& build) {
    TArchiverOptions& o = *archive.Options();
    o.jso = 1;  // the LHA driver insists on these two
    o.jse = 1;
    std::string cmdLine;
    try {
        if (!archive.Archiver())
            return QCoreApplication::translate("ArchiveWritability", "この形式の書庫は扱えません。");
        build(*archive.Archiver(), o, cmdLine);
        return {};
    } catch (const Exception& e) {
        return LibraryTextForUser(e.what());
    }
}

TWritability Probe(TArchiveFile& archive) {
    const std::string name = archive.FileName().empty() ? "probe" : archive.FileName();
    const TArgList probeFiles{"probe.txt"};
    TWritability w;
    w.whyNotAdd = RefusalOf(archive, [&](TArchiver& a, TArchiverOptions& o, std::string& cmd) {
        a.BuildPackCommand(nullptr, name, o, "", probeFiles, false, cmd);
    });
    w.whyNotDelete = RefusalOf(archive, [&](TArchiver& a, TArchiverOptions& o, std::string& cmd) {
        a.BuildDeleteCommand(nullptr, name, o, "", probeFiles, false, cmd);
    });
    w.canAdd = w.whyNotAdd.isEmpty();
    w.canDelete = w.whyNotDelete.isEmpty();
    return w;
}

// One reason serves both actions, since the failure came before the driver could be asked about
// either.
TWritability Refused(const QString& why) { return {false, false, why, why}; }

}  // namespace

TWritability WritabilityOf(const std::string& archiveFileName) {
    try {
        TArchiveFile archive(nullptr);
        archive.SetFileName(archiveFileName);
        return Probe(archive);
    } catch (const Exception& e) {
        return Refused(LibraryTextForUser(e.what()));
    }
}

bool TakesCompressionLevel(TArchiverType type) {
    return type == TArchiverType::atZip || type == TArchiverType::atTgz || type == TArchiverType::atBZ2;
}

bool WritesEncrypted(TArchiverType type) {
    return type == TArchiverType::atZip || type == TArchiverType::at7z;
}

bool ChoosesZipEncryption(TArchiverType type) { return type == TArchiverType::atZip; }

std::vector<TWritableFormat> WritableFormats() {
    static const struct {
        TArchiverType type;
        const char* label;
        const char* extension;
    } kCandidates[] = {
        {TArchiverType::atLha, "LZH", ".lzh"},       {TArchiverType::atZip, "ZIP", ".zip"},
        {TArchiverType::at7z, "7z", ".7z"},          {TArchiverType::atTar, "tar", ".tar"},
        {TArchiverType::atTgz, "tar.gz", ".tar.gz"}, {TArchiverType::atBZ2, "tar.bz2", ".tar.bz2"},
        {TArchiverType::atCab, "CAB", ".cab"},
    };
    std::vector<TWritableFormat> formats;
    for (const auto& c : kCandidates) {
        try {
            TArchiveFile archive(nullptr);
            archive.SetArchiverType(c.type);
            // The type is read back because a setting that did not take would have another driver
            // probed under this candidate's label.
            if (archive.ArchiverType() != c.type || !Probe(archive).canAdd) continue;
        } catch (const Exception&) {
            // A failing candidate drops out alone; the formats after it are still tried.
            continue;
        }
        // For atTgz the label becomes "tar.gz (.tar.gz)".
        formats.push_back({c.type, QStringLiteral("%1 (%2)").arg(c.label, c.extension), c.extension});
    }
    return formats;
}

}  // namespace arckit::apps
