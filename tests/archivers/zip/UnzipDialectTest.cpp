// The lines the library writes for unzip, read back into commands.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include "ScratchFiles.h"
#include "UnzipDialect.h"

using namespace arckit;

namespace {

// One command line with the fields it must parse to. memory is passed to the parser as its second
// argument and selects the ExtractMem form, which has no verb and no folder.
struct TLineCase {
    const char* line;
    bool memory;
    arc::TOperation operation;
    bool keepFolders;
    arc::TOverwrite overwrite;
    const char* archive;
    const char* directory;
    std::vector<std::string> names;
};

class UnzipLines : public testing::TestWithParam<TLineCase> {};

// The code is asserted first, because the fields of a refused line say nothing about how it was
// read.
TEST_P(UnzipLines, ReadAsTheLibraryMeansThem) {
    const TLineCase& c = GetParam();
    const arc::TParsedCommand parsed = arc::ParseUnzipCommand(c.line, c.memory);
    ASSERT_EQ(parsed.code, 0) << parsed.error;
    EXPECT_EQ(parsed.command.operation, c.operation);
    EXPECT_EQ(parsed.command.extract.keepFolders, c.keepFolders);
    EXPECT_EQ(parsed.command.extract.overwrite, c.overwrite);
    EXPECT_EQ(parsed.command.archive, c.archive);
    EXPECT_EQ(parsed.command.directory, c.directory);
    EXPECT_EQ(parsed.command.names, c.names);
}

using arc::TOperation;
using arc::TOverwrite;

// Without switches, folders are kept and overwriting is IfNewer; -j drops the folders and -o gives
// Always. --i and -Xunknown change none of the checked fields and do not get the line refused.
// Unescaping goes over a name once: "[[]-]x" becomes "[-]x", and the "[-]" that this produces is
// not turned into "-" again.
INSTANTIATE_TEST_SUITE_P(
    Lines, UnzipLines,
    testing::Values(
        // The default options: "-x", a blank for no user options, the archive, the folder, a blank.
        TLineCase{"-x \"/a b/x.zip\" \"/out dir/\" ",
                  false,
                  TOperation::Extract,
                  true,
                  TOverwrite::IfNewer,
                  "/a b/x.zip",
                  "/out dir/",
                  {}},
        TLineCase{"-x -o --i -j -Xunknown \"x.zip\" \"out/\" \"[-]a/b[[]1].txt\" \"c d\"",
                  false,
                  TOperation::Extract,
                  false,
                  TOverwrite::Always,
                  "x.zip",
                  "out/",
                  {"-a/b[1].txt", "c d"}},
        // Only a leading "[-]" stands for "-"; "[[]" anywhere for "[".
        TLineCase{"-x \"x.zip\" \"[[]-]x\" \"a[[]-]b\" \"[[][[]\"",
                  false,
                  TOperation::Extract,
                  true,
                  TOverwrite::IfNewer,
                  "x.zip",
                  "",
                  {"[-]x", "a[-]b", "[["}},
        // ExtractMem: no verb, no folder; a name ending in "/" stays a name.
        TLineCase{" --i \"x.zip\" \"dir/\"",
                  true,
                  TOperation::ExtractMem,
                  true,
                  TOverwrite::IfNewer,
                  "x.zip",
                  "",
                  {"dir/"}},
        TLineCase{"-l \"x.zip\"", false, TOperation::List, true, TOverwrite::IfNewer, "x.zip", "", {}},
        TLineCase{"-t \"x.zip\" \"*.c\"",
                  false,
                  TOperation::Test,
                  true,
                  TOverwrite::IfNewer,
                  "x.zip",
                  "",
                  {"*.c"}}));

// Names from a list file go through the same unescaping as names on the line, so "[-]minus.txt"
// gives "-minus.txt" and "a[[]b].txt" gives "a[b].txt".
TEST(UnzipLines, ResponseFileNamesAreConvertedBackLikeTheLine) {
    testsupport::TTempDir dir;
    const std::string list = dir / "names.txt";
    // The list mixes CRLF and LF endings, a quoted name and an empty line: quotes and line ends
    // are stripped and the empty line adds no name. An "@" inside the list is part of a name and
    // opens no further list.
    testsupport::WriteFile(list, "\"[-]minus.txt\"\r\n@not-a-response\n\na[[]b].txt\n");
    const auto parsed = arc::ParseUnzipCommand("-x \"x.zip\" \"out/\" \"@" + list + "\"", false);
    ASSERT_EQ(parsed.code, 0) << parsed.error;
    EXPECT_EQ(parsed.command.names, (std::vector<std::string>{"-minus.txt", "@not-a-response", "a[b].txt"}));
}

TEST(UnzipLines, MissingArchiveOrResponseFileIsRefused) {
    EXPECT_EQ(arc::ParseUnzipCommand("-x -o ", false).code, kErrNoArcFileFound);
    EXPECT_EQ(arc::ParseUnzipCommand("-x \"x.zip\" \"@/nonexistent/list\"", false).code, kErrResponseRead);
}

}  // namespace
