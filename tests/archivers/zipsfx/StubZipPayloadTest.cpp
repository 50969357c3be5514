// The stub with a ZIP archive behind its image: the archive's offsets count from the start of the
// whole file (adjusted, as "zip -A" leaves them) or from the archive's own start (not adjusted).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "LzhBytes.h"
#include "ScratchFiles.h"
#include "ToolRun.h"
#include "ZipSfxKit.h"

using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;
using zipsfx::StoredZip;
using zipsfx::TZipEntry;

namespace {

const std::string kStub = std::string(ARCKIT_ARCHIVER_DIR) + "/arcsfx";

// The stub and the archive in one executable file.
std::string MakeSelfExtractor(const TTempDir& dir, const std::vector<TZipEntry>& entries, bool adjusted) {
    const std::string stub = ReadFile(kStub);
    const std::string path = dir / "pack.run";
    WriteFile(path, stub + StoredZip(entries, adjusted ? uint32_t(stub.size()) : 0));
    chmod(path.c_str(), 0755);
    return path;
}

const std::vector<TZipEntry> kPayload = {
    {"readme.txt", "hello"},
    {"docs/", ""},
    {"docs/日本語.txt", "nihongo"},
    {"../escape.txt", "never"},
};

}  // namespace

class StubZipPayload : public testing::TestWithParam<bool> {};

TEST_P(StubZipPayload, ListsTestsAndExtractsOnlyBelowTheFolder) {
    TTempDir dir;
    const std::string sfx = MakeSelfExtractor(dir, kPayload, GetParam());
    // The adjusted fixture is what "zip -A" leaves: unzip reads it without a warning (1).
    if (GetParam() && testsupport::OnPath("unzip")) {
        EXPECT_EQ(RunTool("unzip -tq " + Quote(sfx) + " >/dev/null 2>&1").exitCode, 0);
    }

    const auto listed = RunTool(Quote(sfx) + " -l");
    EXPECT_EQ(listed.exitCode, 0);
    for (const char* name : {"readme.txt", "docs/", "docs/日本語.txt", "../escape.txt"})
        EXPECT_NE(listed.out.find(name), std::string::npos) << name << " in\n" << listed.out;
    EXPECT_EQ(RunTool(Quote(sfx) + " -t").exitCode, 0);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"pack.run"});  // neither listing nor testing writes

    // The hostile member fails, the others come out.
    const std::string out = dir / "out";
    EXPECT_EQ(RunTool(Quote(sfx) + " -C " + Quote(out)).exitCode, 1);
    EXPECT_EQ(zipsfx::Snapshot(out),
              (std::map<std::string, std::string>{
                  {"docs", "d"}, {"docs/日本語.txt", "f:nihongo"}, {"readme.txt", "f:hello"}}));
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"out", "pack.run"}));
}

INSTANTIATE_TEST_SUITE_P(Offsets, StubZipPayload, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "AdjustedToTheFile" : "FromTheArchive";
                         });

TEST(StubZipPayloadDamage, AMemberWithAWrongCrcFailsTheTestAndTheExtraction) {
    TTempDir dir;
    const std::string sfx = MakeSelfExtractor(dir, {{"good.txt", "good"}, {"bad.txt", "bad", true}}, true);
    EXPECT_EQ(RunTool(Quote(sfx) + " -t 2>/dev/null").exitCode, 1);
    EXPECT_EQ(RunTool(Quote(sfx) + " -C " + Quote(dir / "out") + " 2>/dev/null").exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "out/good.txt"), "good");
}

TEST(StubZipPayloadFormats, AnLzhArchiveStoredInTheZipIsNoPayload) {
    // The file searched for LZH headers would find the stored member's: the ZIP around it wins.
    TTempDir dir;
    const std::string inner = lzhbytes::StoredMember("inner.txt", "inside") + std::string(1, '\0');
    const std::string sfx = MakeSelfExtractor(dir, {{"inner.lzh", inner}}, false);
    const auto listed = RunTool(Quote(sfx) + " -l");
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.out.find("inner.lzh"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("inner.txt"), std::string::npos) << listed.out;
}
