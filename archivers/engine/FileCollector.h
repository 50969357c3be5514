// The files an add, update or freshen command means: the names it was given, relative to its base
// folder or absolute, folders with their content (by the recursion setting), wildcards expanded,
// exclusions applied. Hidden (dot) files come only from explicit names unless any attributes are
// allowed. Devices, pipes and sockets are never read. A symlink is added as a link; when links are
// followed, it adds what it points to instead, and a folder that is already being walked (a link
// loop) is not entered again.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "Command.h"

namespace arc {

struct TCollectNote {
    int code;
    std::string name;
    std::string text;
};

struct TCollected {
    std::vector<TFileToAdd> files;
    std::vector<TCollectNote> notes;  // names not found, files skipped
};

// skipDevice/skipInode: the archive itself, which must never be added to itself.
[[nodiscard]] TCollected CollectFiles(const TCommand& command, dev_t skipDevice, ino_t skipInode);

}  // namespace arc
