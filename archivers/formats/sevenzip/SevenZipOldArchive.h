// The folders and entries of an existing 7z archive, read for a change that copies the folders
// it leaves alone: every folder with its coders, packed streams (where they lie in the file) and
// substreams, every entry with its times and attributes. The reader's parse reads the header, so
// a change trusts no more of a hostile header than a listing does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SevenZipArchive.h"
#include "SevenZipWriteModel.h"

namespace arc::sevenzip {

struct TOldFolder {
    TWriteFolder folder;
    uint64_t packOffset = 0;  // in the file, of its first packed stream
    uint64_t packBytes = 0;   // all its packed streams, which lie one after another
    bool encrypted = false;
};

struct TOldEntry {
    TWriteEntry entry;
    int64_t folder = -1;  // with data: the folder holding it, and its place there
    size_t substream = 0;
};

struct TOldArchive {
    std::vector<TOldFolder> folders;
    std::vector<TOldEntry> entries;
    TArchiveModel model;  // as parsed: what our reader decodes an encrypted folder from
    bool headerEncrypted = false;
};

enum class TOldArchiveStatus { Ok, HeaderEncrypted, WrongPassword, Damaged };

// The archive whose start header is nearest the file's start (behind a stub of at most 1 MiB); an
// encrypted header is read with the password when one is given (null: none).
[[nodiscard]] TOldArchiveStatus ReadOldArchive(int fd, TOldArchive& archive,
                                               const std::string* password = nullptr);

}  // namespace arc::sevenzip
