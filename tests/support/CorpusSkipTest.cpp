// Run by CTest with and without a corpus folder: the test reads the corpus when it is there and
// otherwise stops at its first line.
#include <gtest/gtest.h>

#include <filesystem>

#include "Corpus.h"

TEST(Corpus, AnArchiveOfTheCorpusIsReadWhereItIsLookedFor) {
    SKIP_WITHOUT_CORPUS();
    const std::string archive = testsupport::CorpusFile("test_read_format_lha_lh6.lzh");
    EXPECT_GT(std::filesystem::file_size(archive), 0u) << archive;
}
