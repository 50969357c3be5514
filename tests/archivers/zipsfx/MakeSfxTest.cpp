// A self-extracting ZIP file made through the library's ZIP driver (arctool sfx, that is
// TArchiveFile::MakeSfx) with the real DLLs: the stub found by its ZIP name beside the program,
// the offsets adjusted by ZIP32J.DLL, and the result extracting itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ScratchFiles.h"
#include "ToolRun.h"
#include "ZipSfxKit.h"

using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

const std::string kArcTool = std::string(ARCKIT_BIN_DIR) + "/arctool";

}  // namespace

TEST(MakeSfxZip, OutsideReadersAcceptItAndItExtractsItselfBelowTheCurrentFolder) {
    if (!testsupport::OnPath("unzip")) GTEST_SKIP() << "unzip is not installed";
    // gw above 0 chooses "sfx32gui.dat", else "sfx16.dat": both names lead to our stub.
    for (const char* options : {"", " -o gw=1"}) {
        SCOPED_TRACE(options);
        TTempDir dir;
        WriteFile(dir / "pack.zip", zipsfx::StoredZip({{"readme.txt", "hello"},
                                                       {"docs/", ""},
                                                       {"docs/日本語.txt", "nihongo"},
                                                       {"../escape.txt", "never"}}));
        ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
        // Run from a folder that holds no stub: arctool finds the one beside itself.
        const auto made = RunTool("cd " + Quote(dir.Path()) + " && " + Quote(kArcTool) + " sfx pack.zip " +
                                  Quote(dir / "out") + options + " 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.out;
        const std::string sfx = dir / "out/pack.EXE";
        const auto tested = RunTool("unzip -t " + Quote(sfx) + " 2>&1");
        EXPECT_EQ(tested.exitCode, 0) << tested.out;  // no warning about bytes in front: adjusted
        EXPECT_EQ(tested.out.find("extra bytes"), std::string::npos) << tested.out;

        // The library copies the file together and never runs it: the user makes it executable.
        ASSERT_EQ(chmod(sfx.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir / "run").c_str(), 0755), 0);
        EXPECT_EQ(RunTool("cd " + Quote(dir / "run") + " && " + Quote(sfx) + " 2>/dev/null").exitCode, 1);
        EXPECT_EQ(zipsfx::Snapshot(dir / "run"),
                  (std::map<std::string, std::string>{
                      {"docs", "d"}, {"docs/日本語.txt", "f:nihongo"}, {"readme.txt", "f:hello"}}));
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"out", "pack.zip", "run"}));
    }
}
