// A folder of this process's own (mode 0700, a fresh name), removed with its content when done.
#pragma once

#include <string>

namespace arckit::arctool {

class PrivateFolder {
public:
    // Inside parent, or in the temporary folder when parent is empty.
    explicit PrivateFolder(const std::string& parent = "");
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace arckit::arctool
