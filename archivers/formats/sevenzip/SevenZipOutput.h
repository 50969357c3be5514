// The new 7z archive: libarchive's 7z writer feeding a replacement file beside the archive's
// path, put in place only by Commit.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "ArchiveWriter.h"
#include "ReplacementFile.h"

struct archive;
struct archive_entry;

namespace arc::sevenzip {

class TOutput {
public:
    TOutput() = default;
    ~TOutput();
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    [[nodiscard]] TWriteResult Open(const std::string& path, const TWriteSettings& settings);
    [[nodiscard]] struct archive* Get() const { return archive_; }
    // What libarchive said about the last failure, for the account.
    [[nodiscard]] TWriteResult Failure(const std::string& what) const;
    // Finishes the archive and puts it in place; old: the archive it replaces (its mode, owner
    // and group are kept), or null for a new one.
    [[nodiscard]] TWriteResult Commit(const struct stat* old);

private:
    static long Write(struct archive* a, void* client, const void* buffer, size_t size);

    std::string path_;
    TReplacementFile file_;
    struct archive* archive_ = nullptr;
    int writeError_ = 0;
};

}  // namespace arc::sevenzip
