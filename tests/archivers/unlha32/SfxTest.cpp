// The "s" command: the stub of ours in front of the archive, and the result extracting itself.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "LzhTestSupport.h"

using namespace arckit;

using namespace lzhtest;

TEST(SelfExtractor, MadeByTheDllAndExtractsItselfIntoTheCurrentFolder) {
    TTempDir dir;
    const std::string archive = dir / "pack.lzh";
    TRawLzh()
        .Level2("readme.txt", "hello", 1700000000)
        .Folder("docs")
        .Level2("docs/日本語.txt", "nihongo", 1700000000)
        .Level2("../escape.txt", "never")
        .Save(archive);
    MakeDirs(dir / "sfx");
    const auto run = RunLine("s -+ -jso1  \"" + archive + "\" \"" + dir.Path() + "/sfx/\" ");
    ASSERT_EQ(run.code, 0) << run.text;
    const std::string sfx = dir / "sfx/pack.run";
    struct stat st {};
    ASSERT_EQ(stat(sfx.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(Dll().CheckArchive(sfx.c_str(), 24));
    EXPECT_EQ(Dll().GetArchiveType(sfx.c_str()), 1);

    MakeDirs(dir / "run");
    // The hostile member failed, the others came out.
    EXPECT_EQ(RunTool("cd " + Quote(dir / "run") + " && " + Quote(sfx)).exitCode, 1);
    EXPECT_EQ(Snapshot(dir / "run", true),
              (std::map<std::string, std::string>{{"docs", "d"},
                                                  {"docs/日本語.txt", "f:nihongo@1700000000"},
                                                  {"readme.txt", "f:hello@1700000000"}}));
    EXPECT_FALSE(Exists(dir / "escape.txt"));

    // The DLL lists the self-extracting file like any archive, and extracts it too.
    const auto extracted =
        RunLine("x -+ -jse1 -jso1  \"" + sfx + "\" \"" + dir.Path() + "/again/\" \"readme.txt\" ");
    EXPECT_EQ(extracted.code, 0) << extracted.text;
    EXPECT_EQ(ReadFile(dir / "again/readme.txt"), "hello");
}

TEST(SelfExtractor, StubListsAndTestsItsPayload) {
    TTempDir dir;
    const std::string archive = dir / "small.lzh";
    TRawLzh().Level2("a.txt", "a").Save(archive);
    ASSERT_EQ(RunLine("s -+ -jso1  \"" + archive + "\" \"" + dir.Path() + "/\" ").code, 0);
    const std::string sfx = dir / "small.run";
    EXPECT_EQ(RunTool(Quote(sfx) + " -l").exitCode, 0);
    EXPECT_EQ(RunTool(Quote(sfx) + " -t").exitCode, 0);
    EXPECT_FALSE(Exists(dir / "a.txt"));  // neither listing nor testing writes
    // A stub with nothing behind it says so.
    const std::string stub = std::string(ARCKIT_ARCHIVER_DIR) + "/arcsfx";
    EXPECT_EQ(RunTool(Quote(stub)).exitCode, 2);
}

TEST(SelfExtractor, MissingArchiveFailsWithoutOutput) {
    TTempDir dir;
    const auto run = RunLine("s -+ -jso1  \"" + dir.Path() + "/none.lzh\" \"" + dir.Path() + "/\" ");
    EXPECT_EQ(run.code, kErrArcFileOpen);
    EXPECT_FALSE(Exists(dir / "none.run"));
}
