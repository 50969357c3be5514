// Writes members below one destination folder and never anywhere else. Folders are opened one part
// at a time with openat(O_NOFOLLOW | O_DIRECTORY) and their handles kept for the following members,
// so no path is walked again per file and no symlink is ever followed below the destination (one
// that the archive itself planted included). New files are created with O_EXCL | O_NOFOLLOW; an
// existing file is replaced through a temporary name and renameat, so a reader never sees a half
// file under the final name and a failed or cancelled member leaves nothing behind. Symlinks are
// made last, once every other member is in place, and only those whose target, walked as the
// kernel walks it (through the other links included), stays inside the destination.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveReader.h"
#include "FileHandle.h"
#include "Member.h"
#include "PathCheck.h"

namespace arc {

enum class TOverwrite {
    IfNewer,         // replace an existing file only when the member is newer (the default)
    Always,          // replace whatever the times say
    Never,           // keep every existing file
    RenameNew,       // the member is written under a free name beside the existing file ("a_1.txt")
    RenameExisting,  // the existing file is moved to a free name and the member takes its place
};

struct TExtractSettings {
    bool keepFolders = true;
    TOverwrite overwrite = TOverwrite::IfNewer;
};

// Where a member will go, decided before anything is written.
struct TTarget {
    int code = 0;              // 0, or the result when the member is not written at all
    std::string text;          // why not
    bool skipQuietly = false;  // nothing to do (a folder member when folders are dropped)
    TMemberPath path;
    std::string fullPath;  // destination + relative path, for the progress record
};

// Answers false to cancel while data is written (called about every MiB with the bytes so far).
using TWriteProgress = std::function<bool(uint64_t written)>;

struct TWriteOutcome {
    int code = 0;
    std::string text;
    bool cancelled = false;
};

// The result of a member whose writing waited for the end of the extraction (symlinks, and hard
// links to them).
struct TDeferredOutcome {
    std::string memberName;
    int code = 0;
    std::string text;
};

class TSafeExtractor {
public:
    // Opens the destination, creating it (and missing parents) when needed.
    [[nodiscard]] static std::unique_ptr<TSafeExtractor> Open(const std::string& destination,
                                                              const TExtractSettings& settings,
                                                              std::string& error);
    ~TSafeExtractor();

    [[nodiscard]] TTarget Resolve(const TMember& member) const;
    // Writes the member to its target, reading its data from the reader.
    [[nodiscard]] TWriteOutcome Write(const TMember& member, const TTarget& target, TArchiveReader& reader,
                                      const TWriteProgress& progress);
    // Makes the symlinks (and hard links to them) that stay inside, then sets the folders' own
    // times and modes, once their content is complete. Says what became of every member whose
    // writing waited until now and was not done as asked.
    [[nodiscard]] std::vector<TDeferredOutcome> Finish();

private:
    TSafeExtractor(TFileHandle root, std::string destination, const TExtractSettings& settings);

    // The handle of the folder at path below the destination, made where missing; -1 with the reason
    // and its result code when a part is not a folder (a file or a symlink) or cannot be made.
    [[nodiscard]] int OpenFolder(const std::vector<std::string>& folders, size_t count, std::string& error,
                                 int& errorCode);
    // Whether an existing entry may be replaced by a member of that time; fills the outcome when not.
    [[nodiscard]] bool MayReplace(int folder, const std::string& leaf, const TMemberTime& memberTime,
                                  TWriteOutcome& outcome);
    // A refusal when a folder on the way to path is a symlink still to be made; otherwise a symlink
    // still to be made at path itself gives way to the later member.
    [[nodiscard]] bool ThroughPendingLink(const TMemberPath& path, TWriteOutcome& outcome);
    [[nodiscard]] TWriteOutcome DeferSymlink(const TMember& member, const TTarget& target);
    [[nodiscard]] std::vector<TDeferredOutcome> MakePendingLinks();
    [[nodiscard]] TWriteOutcome MakeSymlink(const std::string& target, int folder, const std::string& leaf,
                                            const TMemberTime& writeTime, const TMemberTime& accessTime);
    [[nodiscard]] TWriteOutcome WriteFile(const TMember& member, int folder, const std::string& leaf,
                                          TArchiveReader& reader, const TWriteProgress& progress);
    [[nodiscard]] TWriteOutcome WriteHardlink(const TMember& member, const TMemberPath& path, int folder);
    [[nodiscard]] TWriteOutcome LinkHard(int sourceFolder, const std::string& sourceLeaf, int folder,
                                         const std::string& leaf, const TMemberTime& memberTime);
    [[nodiscard]] TWriteOutcome WriteFolder(const TMember& member, const TTarget& target);

    TFileHandle root_;
    std::string destination_;
    TExtractSettings settings_;
    std::map<std::string, TFileHandle> folders_;  // open folder handles by relative path
    struct TFolderStamp {
        std::vector<std::string> path;
        TMemberTime writeTime, accessTime;
        uint32_t mode;
    };
    std::vector<TFolderStamp> folderStamps_;
    struct TPendingLink {
        std::string memberName;
        TMemberPath path;
        std::string target;
        TMemberTime writeTime, accessTime;
        bool superseded = false;  // a later member of the same path took its place
    };
    std::vector<TPendingLink> pendingLinks_;
    std::map<std::string, size_t> pendingLinkAt_;  // relative path -> the latest link to be made there
    struct TPendingHardlink {
        std::string memberName;
        TMemberPath source, path;
        TMemberTime writeTime;
    };
    std::vector<TPendingHardlink> pendingHardlinks_;  // hard links to symlinks still to be made
    std::string TemporaryNameBeside(const std::string& leaf);
    unsigned tempCounter_ = 0;
};

// Whether a symlink stored at linkFolders with this target resolves inside the destination.
[[nodiscard]] bool SymlinkStaysInside(const std::vector<std::string>& linkFolders, const std::string& target);

}  // namespace arc
