// Scratch folders and whole-file reads and writes, shared by the test suites.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end; symlinks in it
// are removed, never followed.
class TTempDir {
public:
    explicit TTempDir(const std::string& prefix = "arckit-test");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    [[nodiscard]] const std::string& Path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, sorted (to see that no temporary file was left behind).
    [[nodiscard]] std::vector<std::string> List() const;

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
// Replaces the file's content; throws when it cannot be written.
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testsupport
