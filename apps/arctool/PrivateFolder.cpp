/*
 * Makes a private folder in the given parent, or in the temporary folder when the parent is empty,
 * and throws when it cannot.
 */
#include "PrivateFolder.h"

#include <stdlib.h>

#include <stdexcept>

namespace arckit::arctool {

namespace {

std::string TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return dir && *dir ? dir : "/tmp";
}

}  // namespace

PrivateFolder::PrivateFolder(const std::string& parent) {
    const std::string in = parent.empty() ? TemporaryFolder() : parent;
    if (const std::error_code e = folder_.Create(in, ".arctool-"))
        throw std::runtime_error("cannot make a private folder in " + in + ": " + e.message());
}

}  // namespace arckit::arctool
