#include "PrivateFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace arckit::arctool {

namespace {

std::string TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

}  // namespace

PrivateFolder::PrivateFolder(const std::string& parent) {
    std::string pattern = (parent.empty() ? TemporaryFolder() : parent) + "/.arctool-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot make a private folder in " + pattern.substr(0, pattern.rfind('/')) +
                                 ": " + std::strerror(errno));
    path_ = buffer.data();
}

PrivateFolder::~PrivateFolder() {
    std::error_code ignored;  // nothing is followed: remove_all removes links, not their targets
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace arckit::arctool
