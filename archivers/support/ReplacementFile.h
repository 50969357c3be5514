// A file that is written whole and only then appears under its name, replacing what was there in
// one rename. While it is written it has no name at all (O_TMPFILE), so a process killed half way
// leaves nothing behind; where the file system refuses unnamed files it is written under a hidden
// temporary name beside the final one, removed on every path but success.
//
// Used by the LZH writer for archives and by the engine for self-extracting files; it depends on
// nothing but the C library, so that any of our libraries (the extractor too) may use it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <system_error>

namespace arc {

class TReplacementFile {
public:
    enum class TNaming {
        Unnamed,  // O_TMPFILE where the file system has it, else a hidden temporary name
        Named,    // always a hidden temporary name
    };

    struct TFinish {
        std::optional<mode_t> mode;          // permission bits to set (07777); none: leave them
        const struct stat* owner = nullptr;  // take this file's owner and group, as far as we may
        bool replace = true;                 // false: fail with EEXIST when the name is taken
        bool sync = true;                    // fsync the file, and its folder once it is in place
    };

    TReplacementFile() = default;
    ~TReplacementFile() { Discard(); }
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    // Starts the file that is to become finalPath; its folder must exist. The file is 0600 until
    // Commit. On an error nothing is left open or on disk.
    [[nodiscard]] std::error_code Open(const std::string& finalPath, TNaming naming = TNaming::Unnamed);
    // The same for the entry `name` of the folder dirFd (duplicated: the caller keeps its own).
    [[nodiscard]] std::error_code OpenAt(int dirFd, const std::string& name,
                                         TNaming naming = TNaming::Unnamed);

    // The file being written (write, pwrite, ftruncate, futimens, fchmod all apply); -1 when not open.
    [[nodiscard]] int Fd() const { return fd_; }
    // Whether the file has no name until Commit (false: it lies under TemporaryName()).
    [[nodiscard]] bool IsUnnamed() const { return fd_ >= 0 && temporaryName_.empty(); }
    [[nodiscard]] const std::string& TemporaryName() const { return temporaryName_; }

    // Applies owner and mode, syncs, and puts the file in place under its name. On success the
    // object is closed; on an error the file is discarded and the old one (if any) left as it was.
    [[nodiscard]] std::error_code Commit(const TFinish& finish);

    // Closes the file and removes its temporary name, if it has one. Safe to call at any time.
    void Discard();

private:
    [[nodiscard]] std::error_code OpenNamed();
    [[nodiscard]] std::error_code LinkUnder(const std::string& linkName) const;
    [[nodiscard]] std::error_code PlaceUnnamed(bool replace);
    [[nodiscard]] std::error_code PlaceNamed(bool replace);
    void TakeOwner(const struct stat& owner) const;
    void SyncFolder() const;

    int dirFd_ = -1;
    int fd_ = -1;
    std::string name_;
    std::string temporaryName_;  // empty while unnamed
};

}  // namespace arc
