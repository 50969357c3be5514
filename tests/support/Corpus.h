// The archives made by other programs (the shared corpus), read by the tests that compare our
// readers with theirs. A checkout without the corpus beside it skips those tests with one line that
// names the folder looked for; in CI, which always has it, a missing corpus is a failure instead.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// $ARCKIT_CORPUS_DIR when set, else the corpus folder beside the checkout.
std::string CorpusDir();
std::string CorpusFile(const std::string& name);
// Empty when the corpus folder is there; else the line that says where it was looked for.
std::string MissingCorpusLine();
// True under CI (CI=true), where the corpus is always laid beside the clone.
bool CorpusRequired();

}  // namespace testsupport

// First statement of a test (or of a fixture's SetUp) that reads the corpus.
#define SKIP_WITHOUT_CORPUS()                                                \
    do {                                                                     \
        const std::string missingCorpus_ = testsupport::MissingCorpusLine(); \
        if (!missingCorpus_.empty()) {                                       \
            if (testsupport::CorpusRequired()) FAIL() << missingCorpus_;     \
            GTEST_SKIP() << missingCorpus_;                                  \
        }                                                                    \
    } while (false)
