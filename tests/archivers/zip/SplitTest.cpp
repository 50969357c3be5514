// Split ZIP archives through UNZIP32.DLL: Info-ZIP's "zip -s" sets and 7-Zip's ".zip.001" cuts read
// as the whole archive from whichever piece is opened; a missing or cut piece fails the members
// that need it by the piece's name, and without the last piece's directory the whole set fails.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZipTestSupport.h"

using namespace arckit;

using namespace ziptest;

namespace {

// Incompressible, so that the members cross pieces of 64 KiB.
std::string Noise(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 16);
    }
    return s;
}

const std::string kBig = Noise(150000, 1);
const std::string kSmall = "small member\n";

class ZipSplit : public testing::Test {
protected:
    // spanned/a.z01 a.z02 a.zip: zip -s 64k; cut/a.zip.001 .002 .003: 7zz a -tzip -v64k.
    void SetUp() override {
        if (!OnPath("zip") || !OnPath("7zz")) GTEST_SKIP() << "zip or 7zz is not installed";
        RunTool("mkdir -p " + Quote(dir / "in"));
        WriteFile(dir / "in/big.bin", kBig);
        WriteFile(dir / "in/small.txt", kSmall);
        MakeSets();
    }
    void MakeSets() {
        const std::string in = "cd " + Quote(dir / "in") + " && ";
        RunTool("rm -rf " + Quote(dir / "spanned") + " " + Quote(dir / "cut"));
        RunTool("mkdir -p " + Quote(dir / "spanned") + " " + Quote(dir / "cut"));
        ASSERT_EQ(RunTool(in + "zip -q -s 64k ../spanned/a.zip big.bin small.txt").exitCode, 0);
        ASSERT_EQ(
            RunTool(in + "7zz a -tzip -mx=1 -v64k -bd ../cut/a.zip big.bin small.txt >/dev/null").exitCode,
            0);
    }

    TRun Extract(const std::string& piece, const std::string& out) {
        RunTool("rm -rf " + Quote(out));
        return RunLine("-x -o \"" + piece + "\" \"" + out + "/\"");
    }

    TTempDir dir;
};

TEST_F(ZipSplit, EveryPieceOpensTheWholeArchive) {
    for (const char* piece : {"spanned/a.z01", "spanned/a.z02", "spanned/a.zip", "cut/a.zip.001",
                              "cut/a.zip.002", "cut/a.zip.003"}) {
        SCOPED_TRACE(piece);
        ASSERT_EQ(RunTool("test -f " + Quote(dir / piece)).exitCode, 0) << "the tool made other pieces";
        EXPECT_EQ(ListNames(dir / piece), (std::vector<std::string>{"big.bin", "small.txt"}));
        const std::string out = dir / "out";
        const TRun run = Extract(dir / piece, out);
        EXPECT_EQ(run.code, 0) << run.text;
        EXPECT_EQ(ReadFile(out + "/big.bin"), kBig);
        EXPECT_EQ(ReadFile(out + "/small.txt"), kSmall);
        EXPECT_EQ(RunLine("-t \"" + dir / piece + "\"").code, 0);
    }
}

struct TDamage {
    const char* damage;  // a shell command run in the test's folder
    const char* opened;
    const char* named;
};

// big.bin runs through every piece but the last, small.txt and the directory are in the last: a
// missing or cut piece before it fails big.bin by the piece's name, and small.txt still reads.
TEST_F(ZipSplit, AMissingOrCutPieceFailsTheMembersThatNeedIt) {
    for (const TDamage& c : {
             TDamage{"rm spanned/a.z02", "spanned/a.z01", "a.z02 of the split archive is missing"},
             TDamage{"rm spanned/a.z02", "spanned/a.zip", "a.z02 of the split archive is missing"},
             TDamage{"rm spanned/a.z01", "spanned/a.zip", "a.z01 of the split archive is missing"},
             TDamage{"truncate -s -30 spanned/a.z02", "spanned/a.z01",
                     "a.z02 of the split archive is cut short"},
             TDamage{"rm cut/a.zip.002", "cut/a.zip.001", "a.zip.002 of the split archive is missing"},
             TDamage{"rm cut/a.zip.002", "cut/a.zip.003", "a.zip.002 of the split archive is missing"},
             TDamage{"rm cut/a.zip.001", "cut/a.zip.003", "a.zip.001 of the split archive is missing"},
             TDamage{"truncate -s -30 cut/a.zip.002", "cut/a.zip.001",
                     "a.zip.002 of the split archive is cut short"},
         }) {
        SCOPED_TRACE(std::string(c.damage) + ", opening " + c.opened);
        MakeSets();
        ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && " + c.damage).exitCode, 0);
        EXPECT_EQ(ListNames(dir / c.opened), (std::vector<std::string>{"big.bin", "small.txt"}));
        const std::string out = dir / "out";
        const TRun run = Extract(dir / c.opened, out);
        EXPECT_EQ(run.code, 0x800C) << run.text;
        EXPECT_NE(run.text.find("big.bin"), std::string::npos) << run.text;
        EXPECT_NE(run.text.find(c.named), std::string::npos) << run.text;
        EXPECT_NE(RunTool("test -e " + Quote(out + "/big.bin")).exitCode, 0) << "a part of big.bin was left";
        EXPECT_EQ(ReadFile(out + "/small.txt"), kSmall);
        EXPECT_EQ(RunLine("-t \"" + dir / c.opened + "\"").code, 0x800C);
    }
}

// Without the last piece's directory nothing can be told about the members: the open fails.
TEST_F(ZipSplit, WithoutTheDirectoryTheSetFailsByThePiecesName) {
    for (const TDamage& c : {
             TDamage{"rm spanned/a.zip", "spanned/a.z01", "a.zip"},
             TDamage{"truncate -s -30 spanned/a.zip", "spanned/a.z01", "a.zip"},
             TDamage{"truncate -s -30 cut/a.zip.003", "cut/a.zip.001", "a.zip.003"},
             TDamage{"rm cut/a.zip.001 cut/a.zip.002", "cut/a.zip.003", "a.zip.001"},
         }) {
        SCOPED_TRACE(std::string(c.damage) + ", opening " + c.opened);
        MakeSets();
        ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && " + c.damage).exitCode, 0);
        const std::string out = dir / "out";
        const TRun run = Extract(dir / c.opened, out);
        EXPECT_EQ(run.code, kErrArcFileOpen) << run.text;
        EXPECT_NE(run.text.find(c.named), std::string::npos) << run.text;
        EXPECT_NE(RunTool("test -e " + Quote(out + "/big.bin") + " || test -e " + Quote(out + "/small.txt"))
                      .exitCode,
                  0);
        EXPECT_EQ(Dll().OpenArchive(nullptr, dir / c.opened, 0), nullptr);
    }
}

// An encrypted member whose piece is missing fails by that piece, never as a wrong password; the
// others decrypt. enc/a.z01 a.z02 a.zip: zip -P pw9 -s 64k.
TEST_F(ZipSplit, AnEncryptedMemberInAMissingPieceIsNotBlamedOnThePassword) {
    const std::string in = "cd " + Quote(dir / "in") + " && ";
    RunTool("mkdir -p " + Quote(dir / "enc"));
    ASSERT_EQ(RunTool(in + "zip -q -P pw9 -s 64k ../enc/a.zip big.bin small.txt").exitCode, 0);
    ASSERT_EQ(RunTool("rm " + Quote(dir / "enc/a.z02")).exitCode, 0);
    const std::string out = dir / "out";
    RunTool("rm -rf " + Quote(out));
    const TRun run = RunLine("-x -o -P pw9 \"" + dir / "enc/a.zip" + "\" \"" + out + "/\"");
    EXPECT_EQ(run.code, 0x800C) << run.text;
    EXPECT_NE(run.text.find("a.z02 of the split archive is missing"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("password"), std::string::npos) << run.text;
    EXPECT_EQ(ReadFile(out + "/small.txt"), kSmall);
}

// A plain archive beside stray pieces is read on its own, and a damaged one stays damaged, not a
// missing piece.
TEST_F(ZipSplit, APlainArchiveIsNoSet) {
    const std::string plain = dir / "spanned/plain.zip";
    ASSERT_EQ(RunTool("cd " + Quote(dir / "in") + " && zip -q " + Quote(plain) + " small.txt").exitCode, 0);
    RunTool("cp " + Quote(dir / "spanned/a.z01") + " " + Quote(dir / "spanned/plain.z01"));
    EXPECT_EQ(ListNames(plain), std::vector<std::string>{"small.txt"});
    RunTool("rm " + Quote(dir / "spanned/plain.z01") + " && truncate -s -10 " + Quote(plain));
    const TRun run = Extract(plain, dir / "out");
    EXPECT_NE(run.code, 0);
    EXPECT_EQ(run.text.find("piece"), std::string::npos) << run.text;
}

}  // namespace
