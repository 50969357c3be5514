// Temporary folders and files of this process's own: a fresh name no one else holds, open to this
// user alone, and gone again on every path unless their owner decides to leave them.
#pragma once

#include <arckit/platform/FileHandle.h>

#include <string>
#include <system_error>

namespace arckit {

// A folder made by mkdtemp (mode 0700), removed with all it holds when its owner goes unless
// released. Links inside are removed, never followed.
class TPrivateFolder {
public:
    TPrivateFolder() = default;
    ~TPrivateFolder();
    TPrivateFolder(const TPrivateFolder&) = delete;
    TPrivateFolder& operator=(const TPrivateFolder&) = delete;

    // Makes parent/prefixXXXXXX (parent with or without a trailing slash). On failure holds nothing and
    // answers the system's error.
    [[nodiscard]] std::error_code Create(const std::string& parent, const std::string& prefix);
    [[nodiscard]] bool Valid() const { return !path_.empty(); }
    // Without a trailing slash; empty when there is no folder.
    [[nodiscard]] const std::string& Path() const { return path_; }
    // The folder is left where it is when the owner goes; answers its path.
    std::string Release();
    // Removes the folder now (nothing when there is none).
    void Remove();

private:
    std::string path_;
};

// A file made by mkostemp (mode 0600, O_RDWR | O_CLOEXEC), whose name is removed when its owner
// goes unless kept.
class TPrivateFile {
public:
    TPrivateFile() = default;
    ~TPrivateFile();
    TPrivateFile(const TPrivateFile&) = delete;
    TPrivateFile& operator=(const TPrivateFile&) = delete;

    // Makes folder/prefixXXXXXX (folder with or without a trailing slash). On failure holds nothing and
    // answers the system's error.
    [[nodiscard]] std::error_code Create(const std::string& folder, const std::string& prefix);
    // A file no other process can open by a name: O_TMPFILE in folder, else one made as Create
    // does whose name is removed at once. Path() stays empty.
    [[nodiscard]] std::error_code CreateUnnamed(const std::string& folder, const std::string& prefix);

    [[nodiscard]] bool Valid() const { return fd_.Valid(); }
    [[nodiscard]] int Fd() const { return fd_.Get(); }
    // Empty for an unnamed file.
    [[nodiscard]] const std::string& Path() const { return path_; }
    // Closes the descriptor; the name stays until the owner goes. Answers close's error.
    std::error_code Close();
    // The descriptor for the caller to own; the name still goes with this object unless kept.
    [[nodiscard]] TFileHandle ReleaseHandle() { return std::move(fd_); }
    // The file stays under its name when the owner goes; answers the name.
    std::string Keep();

private:
    void Unlink();

    TFileHandle fd_;
    std::string path_;
};

}  // namespace arckit
