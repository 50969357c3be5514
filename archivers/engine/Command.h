// A command as the engine carries it out, whatever dialect its line was written in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Password.h"
#include "SafeExtractor.h"

namespace arc {

enum class TOperation {
    Extract,        // members to the destination folder
    List,           // an account of the members into the output buffer
    Test,           // decode every selected member, write nothing
    Add,            // add files, replacing members of the same name
    Update,         // add files; replace a member only when the file is newer
    Freshen,        // replace members by newer files of the same name; add nothing new
    Delete,         // remove members
    MakeSfx,        // a self-extracting file from the archive
    ExtractMem,     // one member into the caller's buffer
    AdjustOffsets,  // a stub was put in front of the archive: make its offsets count from the file's start
};

[[nodiscard]] inline bool ChangesArchive(TOperation op) {
    return op == TOperation::Add || op == TOperation::Update || op == TOperation::Freshen ||
           op == TOperation::Delete;
}

struct TCommand {
    TOperation operation = TOperation::Extract;
    std::string archive;
    std::string directory;                // destination or base folder, "" when none was given
    std::vector<std::string> names;       // members or patterns (extract, delete), files (add)
    std::vector<std::string> exclusions;  // wildcards on stored names
    TExtractSettings extract;             // folders kept, overwrite rule
    bool storeFolders = true;             // adding: keep the files' folders in their stored names
    bool ignoreTimes = false;             // update/freshen: replace whatever the times say
    int recursion = 1;                    // adding: 0 folders without content, 1 named folders with content
                                          // (the default), 2 wildcards matched in subfolders too
    bool anyAttributes = false;           // adding: hidden (dot) files found by folders and wildcards too
    bool stopAtFirstFailure = false;      // otherwise skip a failing member and go on
    int headerLevel = -1;                 // writing: LZH header level, -1 for the writer's default
    bool storeOnly = false;               // writing: no compression
    int compressionLevel = -1;            // writing: 1 (fastest) to 9 (smallest), -1 for the writer's default
    std::string compression;              // writing: "gzip", "xz" ...; "" for the writer's choice
    bool folderEntries = true;            // adding: folders found or named become members of their own
    bool followLinks = false;             // adding: a symlink adds what it points to, not the link
    TPassword password;                   // reading: for encrypted members; writing: encrypts new members
    std::string encryption;     // writing with a password: "AES256" ... or "ZipCrypto"; "" the default
    uint64_t volumeSize = 0;    // writing: the largest piece of a split archive, 0 for one file
    bool literalNames = false;  // "--literal-names": the names are members as written, * and ? in them too
    std::vector<std::string> formatOptions;  // writing: the format's own switches ("ms=off", "mhe=on")
};

struct TParsedCommand {
    int code = 0;  // 0, or the result code when the line cannot be used
    std::string error;
    TCommand command;
};

// A DLL's command-line dialect. memoryExtraction: the line came through ExtractMem (no verb).
using TDialectParser = TParsedCommand (*)(std::string_view line, bool memoryExtraction);

}  // namespace arc
