// An archive of any format cut into numbered pieces (split -b, 7-Zip's -v: "a.7z.001", "a.7z.002",
// ...) opens through its DLL as the whole archive from whichever piece is opened; a missing or cut
// piece in the middle fails the open by the piece's name, with nothing extracted, and the pieces
// are never changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "OurDll.h"
#include "RarTestSupport.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

using namespace arckit;

using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// Incompressible, so that it runs through every piece of 40000 bytes.
std::string Noise(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // The seed wraps modulo 2^32, so the same seed gives the same bytes on each run. Bits 16 to 23
    // are taken because the low bits of such a generator repeat after very few steps.
    for (char& c : s) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 16);
    }
    return s;
}

// Noise does not shrink, so an archive of it exceeds 80000 bytes and fills .001 and .002 with
// something left for .003. A compressible member would leave no middle piece to damage.
const std::string kBig = Noise(100000, 3);
const std::string kSmall = "small member\n";

struct TFormatCase {
    const char* name;
    // A function rather than a reference: the table is already read for the test names, and
    // building it must bind no DLL.
    std::function<TArchiverDll&()> dll;
    const char* extension;
    // Makes dir/a.<extension> of in/big.bin and in/small.txt; false when its tool is missing.
    std::function<bool(const TTempDir& dir)> make;
    std::function<std::string(const std::string& archive, const std::string& out)> extractLine;
};

TArchiverDll& Unlha32() {
    static TArchiverDll& dll = testsupport::BindOurDll("LHA 形式書庫", "UNLHA32.DLL", "Unlha");
    return dll;
}

// The redirection is appended to the text, so in a "cd ... && tool" line it applies to the last
// command alone.
bool Ran(const std::string& command) { return RunTool(command + " >/dev/null 2>&1").exitCode == 0; }

const std::vector<TFormatCase>& Formats() {
    static const std::vector<TFormatCase> formats = {
        {"7z",
         []() -> TArchiverDll& {
             static TArchiverDll& dll = testsupport::BindOurDll("7z 形式書庫", "7-zip32.dll", "SevenZip");
             return dll;
         },
         "7z",
         [](const TTempDir& dir) {
             // The members are named from inside in/, so they are stored without a folder, as the
             // listing test expects.
             return testsupport::OnPath("7zz") &&
                    Ran("cd " + Quote(dir / "in") + " && 7zz a -bd -mx=1 ../a.7z big.bin small.txt");
         },
         [](const std::string& a, const std::string& out) { return "x \"-o" + out + "/\" \"" + a + "\""; }},
        {"tar.gz",
         []() -> TArchiverDll& {
             static TArchiverDll& dll =
                 testsupport::BindOurDll("tar/tgz/taz/bz2 形式書庫", "TAR32.DLL", "Tar");
             return dll;
         },
         "tar.gz",
         [](const TTempDir& dir) {
             return Ran("tar -C " + Quote(dir / "in") + " -czf " + Quote(dir / "a.tar.gz") +
                        " big.bin small.txt");
         },
         [](const std::string& a, const std::string& out) {
             return "x -f \"" + a + "\" -o \"" + out + "/\"";
         }},
        {"lzh", []() -> TArchiverDll& { return Unlha32(); }, "lzh",
         [](const TTempDir& dir) {
             // The DLL packs its own archive here, so no outside tool is needed. "/" binds tighter
             // than "+": each path is joined before the line is put together.
             return testsupport::RunDllLine(
                        Unlha32(), "a \"" + dir / "a.lzh" + "\" \"" + dir / "in/" + "\" big.bin small.txt")
                        .code == 0;
         },
         [](const std::string& a, const std::string& out) { return "x \"" + a + "\" \"" + out + "/\""; }},
        {"rar", []() -> TArchiverDll& { return rartest::Dll(); }, "rar",
         [](const TTempDir& dir) {
             rartest::TRar4().File("big.bin", kBig).File("small.txt", kSmall).Save(dir / "a.rar");
             return true;
         },
         [](const std::string& a, const std::string& out) { return "-x \"" + a + "\" \"" + out + "/\""; }},
    };
    return formats;
}

class SplitPieces : public testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        RunTool("mkdir -p " + Quote(dir / "in"));
        WriteFile(dir / "in/big.bin", kBig);
        WriteFile(dir / "in/small.txt", kSmall);
        // A skip returns from SetUp at once, leaving whole and last empty; gtest then does not run
        // the test body.
        if (!Format().make(dir))
            GTEST_SKIP() << "the tool that makes " << Format().name << " is not installed";
        whole = dir / (std::string("a.") + Format().extension);
        Cut();
    }
    const TFormatCase& Format() const { return Formats()[GetParam()]; }
    // a.<ext>.001, .002, ... of 40000 bytes each: the archive stays beside them.
    void Cut() {
        // The pattern stays outside the quotes so that the shell expands it. It clears the pieces
        // of an earlier cut but not the archive itself, whose name does not go on with ".0".
        RunTool("rm -f " + Quote(whole) + ".0*");
        ASSERT_TRUE(
            Ran("split -b 40000 -d -a 3 --numeric-suffixes=1 " + Quote(whole) + " " + Quote(whole + ".")));
        // With three pieces or more, .002 is a true middle piece and differs from last.
        ASSERT_TRUE(Exists(whole + ".003"));
        // Stops at the first gap, so it must run on a fresh, complete set. last keeps its name
        // when pieces are damaged afterwards.
        for (int n = 1; Exists(whole + "." + Three(n)); ++n) last = whole + "." + Three(n);
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
    static std::string Three(int n) {
        std::string s = std::to_string(n);
        // Pads to split's three digits: 7 gives "007". n must stay below 1000, or the unsigned
        // subtraction wraps.
        return std::string(3 - s.size(), '0') + s;
    }
    testsupport::TRun Extract(const std::string& piece) {
        // Emptied before each run, so that files from an earlier piece or damage cannot pass for
        // the result of this one.
        RunTool("rm -rf " + Quote(out) + " && mkdir -p " + Quote(out));
        return testsupport::RunDllLine(Format().dll(), Format().extractLine(piece, out));
    }

    TTempDir dir{"splitpieces"};
    // Must stay below dir: members are initialised in the order they are declared, and out is
    // built from dir.
    std::string whole, last, out = dir / "out";
};

TEST_P(SplitPieces, EveryPieceOpensTheWholeArchive) {
    for (const std::string& piece : {whole + ".001", whole + ".002", last}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(testsupport::ListDllNames(Format().dll(), piece),
                  (std::vector<std::string>{"big.bin", "small.txt"}));
        const auto run = Extract(piece);
        EXPECT_EQ(run.code, 0) << run.text;
        EXPECT_TRUE(ReadFile(out + "/big.bin") == kBig);  // binary: not printed
        EXPECT_EQ(ReadFile(out + "/small.txt"), kSmall);
    }
}

TEST_P(SplitPieces, AMissingOrCutPieceIsNamedAndNothingIsExtracted) {
    struct TDamage {
        const char* command;  // run on the pieces' prefix
        const char* named;
    };
    // No case touches the last piece, which is the one opened, so the damage has to be found in
    // the pieces before it. The truncation leaves .002 with 39900 of its 40000 bytes.
    for (const TDamage& d : {TDamage{"rm %.002", ".002 of the split archive is missing"},
                             TDamage{"truncate -s -100 %.002", ".002 of the split archive is cut short"},
                             TDamage{"rm %.001", ".001 of the split archive is missing"}}) {
        SCOPED_TRACE(d.command);
        // Undoes the damage of the round before; otherwise .002 would still be short when .001 is
        // removed.
        Cut();
        std::string command = d.command;
        // The suffix follows the quoted prefix directly and the shell joins the two into one file
        // name.
        command.replace(command.find('%'), 1, Quote(whole));
        ASSERT_TRUE(Ran(command));
        const auto run = Extract(last);
        EXPECT_EQ(run.code, 0x8018) << run.text;
        // For 7z and the first case the text looked for is "a.7z.002 of the split archive is
        // missing".
        EXPECT_NE(run.text.find(std::string("a.") + Format().extension + d.named), std::string::npos)
            << run.text;
        EXPECT_FALSE(Exists(out + "/big.bin"));
        EXPECT_FALSE(Exists(out + "/small.txt"));
    }
}

// A cut last piece reads as the archive cut there: damage, never success.
TEST_P(SplitPieces, ACutLastPieceIsNoWholeArchive) {
    // The last piece may have any length, so its size alone gives nothing away: the numbering has
    // no gap, and only reading the archive can show the loss. It holds about 20000 bytes, so much
    // of it remains.
    ASSERT_TRUE(Ran("truncate -s -300 " + Quote(last)));
    const auto run = Extract(whole + ".001");
    EXPECT_NE(run.code, 0) << run.text;
    // One member may still come out whole; the check fails only when both do.
    EXPECT_FALSE(ReadFile(out + "/big.bin") == kBig && ReadFile(out + "/small.txt") == kSmall);
}

// The end is exclusive and must match the rows of Formats(): a fifth row is not run until the 4 is
// raised, and a higher end would index past the table.
INSTANTIATE_TEST_SUITE_P(Formats, SplitPieces, testing::Range<size_t>(0, 4),
                         [](const testing::TestParamInfo<size_t>& info) {
                             std::string name = Formats()[info.param].name;
                             // gtest refuses a dot in a parameter name, so "tar.gz" becomes
                             // "tar_gz".
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

// Written to, a piece would spoil the set: every change is refused before anything is written.
TEST(SplitPieceChange, APieceIsNeverChanged) {
    TTempDir dir{"splitchange"};
    WriteFile(dir / "new.txt", "new\n");
    auto& dll = Unlha32();
    ASSERT_EQ(
        testsupport::RunDllLine(dll, "a \"" + dir / "a.lzh" + "\" \"" + dir.Path() + "/\" new.txt").code, 0);
    // Pieces of 20 bytes, so that even this tiny archive is cut into several.
    ASSERT_TRUE(Ran("cd " + Quote(dir.Path()) + " && split -b 20 -d -a 3 --numeric-suffixes=1 a.lzh a.lzh."));
    const std::string before = ReadFile(dir / "a.lzh.001");
    // new.txt is both in the archive and in the folder, so adding and deleting would each have
    // something to change.
    for (const char* verb : {"a", "d"}) {
        SCOPED_TRACE(verb);
        const auto run = testsupport::RunDllLine(
            dll, std::string(verb) + " \"" + dir / "a.lzh.001" + "\" \"" + dir.Path() + "/\" new.txt");
        EXPECT_EQ(run.code, 0x8023) << run.text;
        EXPECT_TRUE(ReadFile(dir / "a.lzh.001") == before);
    }
}

}  // namespace
