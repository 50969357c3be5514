// One new 7z archive being written: the replacement file beside the archive's path, the packed
// streams as they are written, the header gathered meanwhile, and at the end the (packed)
// header and the start header, before the file takes the old one's place.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "ArchiveWriter.h"
#include "ReplacementFile.h"
#include "SevenZipFolderWriter.h"
#include "SevenZipWritePlan.h"

namespace arc::sevenzip {

class TArchiveBuilder {
public:
    [[nodiscard]] TWriteResult Open(const std::string& path);
    [[nodiscard]] TPackOutput& Pack() { return *pack_; }
    [[nodiscard]] TWriteResult WriteFailure() const;
    // Entries without data may stand anywhere; those with data follow their folders' order.
    void AddEntryWithoutData(TWriteEntry entry) { emptyEntries_.push_back(std::move(entry)); }
    void AddFolder(TWriteFolder folder, std::vector<TWriteEntry> entries);
    // Writes the header and puts the archive in place; old: the archive it replaces (its mode,
    // owner and group are kept), or null for a new one.
    [[nodiscard]] TWriteResult Commit(const TWriteOptions& options, const std::string* password,
                                      const struct stat* old);

private:
    std::string path_;
    TReplacementFile file_;
    std::unique_ptr<TPackOutput> pack_;
    TWriteHeader header_;
    std::vector<TWriteEntry> emptyEntries_;
};

}  // namespace arc::sevenzip
