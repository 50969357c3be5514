// How a DLL writes archives of its format. The engine decides what goes in (files found on disk,
// members kept or dropped); the writer produces the new archive and replaces the old one only once
// the new one is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Password.h"
#include "ResultCodes.h"

namespace arc {

struct TFileToAdd {
    std::string storedName;  // UTF-8, "/" between folders; a folder without a trailing "/"
    std::string sourcePath;  // the file on disk (for a folder: the folder, or empty)
    bool isFolder = false;
    uint64_t size = 0;
    int64_t writeTime = 0;  // Unix seconds
    bool isLink = false;    // a symlink, stored as one: linkTarget is what it points to (size its length)
    std::string linkTarget;
};

struct TWriteSettings {
    bool compress = true;       // false: store without compression
    int headerLevel = -1;       // the header level of new members, -1 for the writer's default
    int compressionLevel = -1;  // 1 (fastest) to 9 (smallest), -1 for the writer's default
    std::string compression;    // a compression the format offers ("gzip"), "" for the writer's choice
    // New members are encrypted with it when one is given (formats that encrypt); it belongs to the
    // command, which outlives the writing, so that no copy of it is made here.
    const TPassword* password = nullptr;
    std::string encryption;   // the method the format knows by this name, "" for its default
    uint64_t volumeSize = 0;  // the largest piece of a split archive (formats that split), 0 for one file
    std::vector<std::string> formatOptions;  // the format's own switches as given ("ms=off", "mhe=on")
};

// What the writer reports while it works; false from either stops the work.
struct TWriteEvents {
    std::function<bool(const TFileToAdd& file)> beginFile;
    std::function<bool(const TFileToAdd& file, uint64_t bytesDone)> fileData;
};

// A warning about one file that was written, though not quite as it is on disk.
struct TWriteNote {
    int code = 0;
    std::string name;  // the stored name
    std::string text;
};

struct TWriteResult {
    int code = 0;  // 0, or the engine's result code
    std::string text;
    bool cancelled = false;
    std::vector<TWriteNote> notes{};  // of an archive that was written
};

// What a writer is asked to write: the archive's path, the files to add in their order, the
// settings, and whom to tell.
struct TWriteJob {
    const std::string& path;
    const std::vector<TFileToAdd>& files;
    const TWriteSettings& settings;
    const TWriteEvents& events;
};

// The same for a change of an existing archive: keep(stored name) says which members stay.
struct TRewriteJob {
    const std::string& path;
    const std::function<bool(const std::string&)>& keep;
    const std::vector<TFileToAdd>& files;
    const TWriteSettings& settings;
    const TWriteEvents& events;
};

class TArchiveWriter {
public:
    virtual ~TArchiveWriter() = default;
    // Whether new members can be written with headers of that level (formats without header
    // levels write none).
    [[nodiscard]] virtual bool WritesHeaderLevel(int level) const {
        (void)level;
        return false;
    }
    // Whether new members can be encrypted by the method of that name ("" for the format's default).
    [[nodiscard]] virtual bool Encrypts(const std::string& encryption) const {
        (void)encryption;
        return false;
    }
    // Whether a backslash separates folders in the format's names: a name holding one would come back as
    // a folder, so such a file is left out.
    [[nodiscard]] virtual bool BackslashSeparatesFolders() const { return false; }
    // Whether a name (or link target) that is no UTF-8 is stored as its bytes and reads back so.
    [[nodiscard]] virtual bool StoresNameBytes() const { return false; }
    // Why the format cannot store this file under its name, beyond what the engine checks for
    // every format ("" when it can): such a file is left out, and the others go in.
    [[nodiscard]] virtual std::string NameRefusal(const TFileToAdd& file) const {
        (void)file;
        return {};
    }
    // Whether the format holds symlinks; where it does not, a link is left out, never stored as a
    // copy of what it points to.
    [[nodiscard]] virtual bool StoresLinks(const TWriteSettings& settings) const {
        (void)settings;
        return false;
    }
    // A new archive at job.path (replacing a file there only once complete).
    [[nodiscard]] virtual TWriteResult Create(const TWriteJob& job) const = 0;
    // The archive at job.path with the members for which job.keep(stored name) is false left out
    // and the files added; a file whose stored name equals a kept member's replaces it in its place.
    [[nodiscard]] virtual TWriteResult Rewrite(const TRewriteJob& job) const = 0;
    // The file at path holds a stub followed by an archive whose offsets count from the archive's
    // start: make them count from the file's start. Formats whose offsets need no adjusting refuse.
    [[nodiscard]] virtual TWriteResult AdjustOffsets(const std::string& path) const {
        return {kErrNotSupport, "this format's offsets cannot be adjusted: " + path, false};
    }
};

}  // namespace arc
