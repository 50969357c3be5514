// Creating and changing LZH archives. New members get headers of the chosen level (2 unless told
// otherwise) and -lh5- data (-lh0- when compression does not shrink them, -lhd- for folders). Changing an
// archive writes a new one in its folder, unnamed while it is written, and puts it in place over the old one
// only once it is complete, with the old one's owner, group and mode: on any failure, abort or kill the old
// archive stays as it was and nothing of the new one is left. Two changes of one archive at once are the
// caller's to keep apart (the engine locks the archive around the whole change).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Lh5Encoder.h"
#include "LzhTypes.h"

namespace arc::lzh {

struct TNewMember {
    TNewMember() = default;
    TNewMember(std::string name_, std::string sourcePath_, bool isFolder_ = false,
               std::string linkTarget_ = {})
        : name(std::move(name_)),
          sourcePath(std::move(sourcePath_)),
          isFolder(isFolder_),
          linkTarget(std::move(linkTarget_)) {}

    // The stored name: UTF-8, "/" between folders (a trailing "/" is allowed for a folder). Empty
    // names, empty components, ".", "..", "\", absolute names and NUL bytes are refused
    // (InvalidName): a reader would take them for something else.
    std::string name;
    // The file whose contents, modification time and permissions are stored. For a folder: an
    // existing directory whose times and mode are taken, or empty for "now" and 0755.
    std::string sourcePath;
    bool isFolder = false;
    // Not empty for a symlink (sourcePath the link itself): stored as one, "-lhd-" with the name
    // "name|target" and the link's Unix mode, as the LHA tools on Unix and libarchive read it.
    std::string linkTarget;
};

// Which encoding new stored names get (see README.md for why Default is what it is).
enum class TStoredNameEncoding {
    Default,
    Cp932,  // Shift-JIS, OS id 'M' (what Japanese LHA tools expect)
    Utf8,   // UTF-8, OS id 'U'
};

enum class TMemberAction { Add, Replace, Copy };
enum class TProgressStage { Begin, Data, End };
enum class TProgressAnswer { Continue, Abort };

struct TProgressInfo {
    TProgressStage stage = TProgressStage::Begin;
    TMemberAction action = TMemberAction::Add;
    std::string_view name;         // the stored name, UTF-8
    std::string_view archivePath;  // the archive being written (its final path)
    uint64_t originalSize = 0;     // Begin: the size known so far (the source's size)
    uint64_t bytesDone = 0;        // Data: original bytes processed; End: all of them
    uint64_t packedSize = 0;       // End (and every stage of a Copy): the packed size
    std::string_view method;       // End (and every stage of a Copy): "-lh5-", "-lh0-", "-lhd-"
};

// Begin and End once per member, Data about every MiB of a member's source; Abort stops the work.
using TProgressCallback = std::function<TProgressAnswer(const TProgressInfo&)>;

struct TWriteOptions {
    TStoredNameEncoding nameEncoding = TStoredNameEncoding::Default;
    // The header level of new and replaced members: 0, 1 or 2 (README.md, "Headers written"); kept
    // members keep theirs. Any other level, and what a level cannot hold (a name too long for its
    // header, characters only UTF-16 carries at level 0, sizes over 4 GiB at levels 0 and 1), is
    // refused (BeyondHeaderLevel, InvalidName) before the archive is touched.
    int headerLevel = 2;
    bool compress = true;  // false: every file is stored as -lh0-
    TLh5Options encoder;
    TProgressCallback progress;  // may be empty
};

// What was written, member by member, in archive order.
struct TWrittenMember {
    std::string name;  // UTF-8
    TMemberAction action = TMemberAction::Add;
    std::string method;
    uint64_t originalSize = 0;
    uint64_t packedSize = 0;
    uint16_t crc = 0;
};
struct TWriteReport {
    std::vector<TWrittenMember> members;
};

// Writes a new archive at archivePath from members, in that order. An existing file at that path
// is replaced only once the new archive is complete. Two members of one stored name: InvalidName.
[[nodiscard]] TLzhStatus CreateArchive(const std::string& archivePath, const std::vector<TNewMember>& members,
                                       const TWriteOptions& options = {}, TWriteReport* report = nullptr);

struct TArchiveUpdate {
    // Existing members for which keep returns false are left out; empty keeps them all. Kept
    // members are copied raw (header and data bytes), not recompressed.
    std::function<bool(const TLzhMember&)> keep;
    // A new member whose stored name equals a kept member's name (compared as UTF-8, case
    // sensitive, a folder's trailing "/" ignored) takes that member's place; the others are
    // appended in this order.
    std::vector<TNewMember> add;
};

// Rewrites the archive at archivePath (which must exist and read cleanly). A stub in front of the
// first header (a self-extractor) is kept; bytes after the end-of-archive byte are not.
[[nodiscard]] TLzhStatus UpdateArchive(const std::string& archivePath, const TArchiveUpdate& update,
                                       const TWriteOptions& options = {}, TWriteReport* report = nullptr);

}  // namespace arc::lzh
