// Split ZIP archives, read as the one archive they cut up: Info-ZIP's "zip -s" sets (name.z01,
// name.z02, ..., name.zip last, each header's offset counted from the start of its own piece) and
// 7-Zip's byte cuts (name.zip.001, name.zip.002, ...). Whichever piece is opened, the whole set is
// joined, in order, into one anonymous in-memory file with the directory's offsets made to count from
// its start, so that libarchive and our directory reader see an ordinary archive. A piece that is
// missing or cut short fails the whole set, named; nothing is written to disk.
#pragma once

#include <string>
#include <vector>

#include "FileHandle.h"

namespace arc::zip {

struct TSplitSet {
    std::vector<std::string> pieces;  // paths, in order
    bool spanned = false;             // "zip -s": offsets count from each piece's start
    std::string missing;  // the file name of a piece that should be there, "" when none is missing
};

// The set that path is a piece of; no pieces when it is a file on its own.
[[nodiscard]] TSplitSet FindSplitSet(const std::string& path);

struct TJoinedSet {
    TFileHandle file;   // valid when joined
    std::string error;  // why not, naming the piece
};

[[nodiscard]] TJoinedSet JoinSplitSet(const TSplitSet& set);

}  // namespace arc::zip
