// Split ZIP archives, read as the one archive they cut up: Info-ZIP's "zip -s" sets (name.z01,
// name.z02, ..., name.zip last, each header's offset counted from the start of its own piece) and
// 7-Zip's byte cuts (name.zip.001, name.zip.002, ...). Whichever piece is opened, the whole set is
// joined by the engine's JoinPieces (in memory), with the directory's offsets made to count from
// its start, so that libarchive and our directory reader see an ordinary archive. A piece missing
// or cut short in the middle of the set leaves a gap of zeros of a piece's size, with every local
// header that lay there written again from the directory: the members outside the gaps read, and
// those that need a gap fail by the piece's name. Without the directory (the last piece missing or
// cut) the whole set fails, named. Nothing is written to disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileHandle.h"
#include "Format.h"
#include "SplitPieces.h"

namespace arc::zip {

struct TSplitSet {
    std::vector<std::string> pieces;  // paths, in order; one may be missing, the last never
    bool spanned = false;             // "zip -s": offsets count from each piece's start
    // The file name of a piece without which the set cannot be read at all, "" when none.
    std::string missing;
};

// The set that path is a piece of; no pieces when it is a file on its own.
[[nodiscard]] TSplitSet FindSplitSet(const std::string& path);

struct TJoinedSet {
    TFileHandle file;              // valid when joined
    std::string error;             // why not, naming the piece
    std::vector<TVolumeGap> gaps;  // the bytes of missing and cut pieces, in order
};

[[nodiscard]] TJoinedSet JoinSplitSet(const TSplitSet& set);

// Where the end record of the file of size bytes starts, -1 when there is none; tail holds the
// file's last bytes (the record and the longest comment), read from size - tail.size().
[[nodiscard]] int64_t FindEndRecord(int fd, int64_t size, std::vector<unsigned char>& tail);

}  // namespace arc::zip
