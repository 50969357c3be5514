/*
 * Finds a 7z start header near the beginning of a file, has ParseArchive read the header there,
 * and reshapes the parsed model into the writer's own folder and entry records. OldArchiveFrom
 * converts the folders first and then the files, because a file's place is counted within its
 * folder.
 */
#include "SevenZipOldArchive.h"

#include <sys/stat.h>

#include <algorithm>

#include "SevenZipDecryption.h"
#include "SevenZipHeader.h"
#include "SevenZipParse.h"

namespace arc::sevenzip {

namespace {

constexpr int64_t kStubWindow = 1 << 20;

TOldFolder OldFolderFrom(const TArchiveModel& model, const TFolder& f, size_t firstSubstream) {
    TOldFolder old;
    TWriteFolder& w = old.folder;
    for (const TCoder& coder : f.coders) {
        w.coders.push_back({coder.methodId, coder.properties, coder.inStreams, coder.outStreams});
        old.encrypted = old.encrypted || coder.methodId == method::kAes;
    }
    for (const TBindPair& pair : f.bindPairs) w.bindPairs.emplace_back(pair.inIndex, pair.outIndex);
    w.packedStreams = f.packedStreams;
    w.unpackSizes = f.unpackSizes;
    w.unpackCrc = f.crc;
    // The sizes stand in one list for the whole archive: with firstPackStream 3 and two packed
    // streams, the folder takes sizes 3 and 4.
    for (size_t k = 0; k < f.packedStreams.size(); ++k)
        w.packSizes.push_back(model.streams.packSizes[size_t(f.firstPackStream) + k]);
    const auto& sizes = model.streams.substreamSizes;
    const auto& crcs = model.streams.substreamCrcs;
    // The substream lists also run over all folders, so a folder's share is a slice: with counts 2
    // and 3, the second folder takes items 2 to 4.
    const auto first = ptrdiff_t(firstSubstream), end = ptrdiff_t(firstSubstream + f.substreamCount);
    w.substreamSizes.assign(sizes.begin() + first, sizes.begin() + end);
    w.substreamCrcs.assign(crcs.begin() + first, crcs.begin() + end);
    if (!f.packedStreams.empty()) old.packOffset = model.PackStreamOffset(f.firstPackStream);
    old.packBytes = model.FolderPackedSize(f);
    return old;
}

// Size and CRC are left out, as the folder's substream lists carry them.
TWriteEntry WriteEntryFrom(const TFile& file) {
    TWriteEntry e;
    e.name = file.name;
    e.hasStream = file.hasStream;
    e.isDirectory = file.isFolder;
    e.mtime = file.writeTime;
    e.ctime = file.creationTime;
    e.atime = file.accessTime;
    e.attributes = file.attributes;
    return e;
}

// The model as the writer carries it: folders in the writer's form, placed in the file.
TOldArchive OldArchiveFrom(const TArchiveModel& model) {
    TOldArchive old;
    size_t substream = 0;
    for (const TFolder& f : model.streams.folders) {
        old.folders.push_back(OldFolderFrom(model, f, substream));
        substream += size_t(f.substreamCount);
    }
    std::vector<size_t> taken(old.folders.size(), 0);
    for (const TFile& file : model.files) {
        TOldEntry e;
        e.entry = WriteEntryFrom(file);
        if (file.hasStream) {
            // taken counts the files met so far in each folder, so its first file gets substream 0
            // and the next 1. This matches the file order in which FilesInfo hands substreams out.
            e.folder = int64_t(file.folder);
            e.substream = taken[size_t(file.folder)]++;
        }
        old.entries.push_back(std::move(e));
    }
    return old;
}

}  // namespace

TOldArchiveStatus ReadOldArchive(int fd, TOldArchive& archive, const std::string* password) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return TOldArchiveStatus::Damaged;
    // Only the first hit is parsed; when that one is damaged, later ones are not tried.
    const std::vector<int64_t> starts = FindStartHeaders(fd, 0, std::min<int64_t>(st.st_size, kStubWindow));
    if (starts.empty()) return TOldArchiveStatus::Damaged;
    TKeyCache keys{password ? *password : std::string()};
    TParseResult parsed = ParseArchive(fd, starts.front(), keys);
    switch (parsed.status) {
        case TParseStatus::Ok:
            archive = OldArchiveFrom(parsed.archive);
            archive.headerEncrypted = parsed.archive.headerEncrypted;
            // Moved last, since the lines above still read from the parsed archive.
            archive.model = std::move(parsed.archive);
            return TOldArchiveStatus::Ok;
        case TParseStatus::NeedsPassword:
            return TOldArchiveStatus::HeaderEncrypted;
        case TParseStatus::WrongPassword:
            // Without a password the parse ran with an empty one, so a wrong password then means
            // that one is needed.
            return password ? TOldArchiveStatus::WrongPassword : TOldArchiveStatus::HeaderEncrypted;
        case TParseStatus::Damaged:
        case TParseStatus::Unsupported:
            break;
    }
    return TOldArchiveStatus::Damaged;
}

}  // namespace arc::sevenzip
