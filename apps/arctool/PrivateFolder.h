// A folder of this process's own (mode 0700, a fresh name), removed with its content when done.
#pragma once

#include <arckit/platform/PrivateTemp.h>

#include <string>

namespace arckit::arctool {

class PrivateFolder {
public:
    // Inside parent, or in the temporary folder when parent is empty.
    explicit PrivateFolder(const std::string& parent = "");
    const std::string& Path() const { return folder_.Path(); }

private:
    TPrivateFolder folder_;
};

}  // namespace arckit::arctool
