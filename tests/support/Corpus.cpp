/*
 * Finds the corpus folder and tells whether its absence counts as a failure.
 */
#include "Corpus.h"

#include <cstdlib>
#include <filesystem>

namespace testsupport {

std::string CorpusDir() {
    // An empty variable counts as unset.
    if (const char* dir = std::getenv("ARCKIT_CORPUS_DIR"); dir && *dir) return dir;
    return ARCKIT_CORPUS_DIR;
}

std::string CorpusFile(const std::string& name) { return CorpusDir() + "/" + name; }

std::string MissingCorpusLine() {
    const std::string dir = CorpusDir();
    std::error_code ignored;
    // With an error code, is_directory does not throw; a failed lookup counts as missing.
    return std::filesystem::is_directory(dir, ignored) ? std::string() : "corpus not found: " + dir;
}

bool CorpusRequired() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

}  // namespace testsupport
