// Archives cut into numbered pieces ("a.7z.001", "a.7z.002", ... as 7-Zip and split -b make them,
// and the pieces of a split ZIP archive) joined, in order, into one anonymous in-memory file that
// reads as the whole archive: nothing is written to disk, the memory is the set's size.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FileHandle.h"
#include "Format.h"

namespace arc {

// The pieces of the byte cut that path is one of ("NAME.EXT.001", "NAME.EXT.002", ... numbered
// from 1 with the digits of path), in order, up to the last one there: a few missing ones in
// between are pieces too. Empty when path is no such piece or none of its set is there.
[[nodiscard]] std::vector<std::string> FindNumberedPieces(const std::string& path);

// What the finders of pieces ask of a name: a regular file there (links followed), the name's last
// part, all ASCII digits (and not empty).
[[nodiscard]] bool IsRegularFile(const std::string& path);
[[nodiscard]] std::string FileNameOf(const std::string& path);
[[nodiscard]] bool AllDigits(std::string_view s);
// prefix followed by n in at least width digits ("a.z" 1 2: "a.z01").
[[nodiscard]] std::string Numbered(const std::string& prefix, size_t n, size_t width);

// Whether the file name has the form of a numbered piece: "NAME.EXT.<digits>".
[[nodiscard]] bool HasPieceNumber(const std::string& path);

struct TJoinRules {
    // Every piece but the last has one size (byte cuts): a shorter one lost its end. Otherwise
    // pieces differ in size, and a missing one is given the size of the longest one there.
    bool equalSizes = true;
    // A mark that may open the first piece and belongs to no header: left out of the join.
    std::vector<std::string> firstPieceMarks;
};

// Where a piece lies in the joined file.
struct TPlacedPiece {
    std::string name;   // the file name
    int64_t start = 0;  // where the piece's byte 0 stands (before a mark left out: negative)
    int64_t end = 0;    // where its bytes end
    int64_t size = -1;  // its size on disk, -1 when it is missing
};

struct TJoinedPieces {
    TFileHandle file;                  // valid when joined
    std::string error;                 // why not, naming the piece
    std::vector<TVolumeGap> gaps;      // missing pieces and cut ends, as zeros in the file
    std::vector<TPlacedPiece> placed;  // one per piece, in order
};

// The last piece must be there; the others may be missing or cut, and leave gaps.
[[nodiscard]] TJoinedPieces JoinPieces(const std::vector<std::string>& pieces, const TJoinRules& rules);

}  // namespace arc
