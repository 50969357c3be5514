/*
 * Drives the ARJ driver against a scripted double of UNARJ32J.DLL and checks the command text, the
 * response files and the calls that reach the DLL. The fixture holds the double, a driver bound to
 * it and one option set; a test changes options or scripts a result, runs or builds a command,
 * then compares exact text or searches the call log. The last two tests do without the fixture:
 * one hides the DLL from the library search, the other needs the built DLL and the arj tool and
 * skips itself where either is absent.
 */
#include <arckit/core/ArchiveFile.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/ARJ32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ArchiverDoubleControl.h"
#include "DriverCommands.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

using namespace arckit;

using testsupport::Quote;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

class ARJ32Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Both must be set because extraction raises with jse at -1 and packing with jso at -1;
        // the value 1 shows up as "-jse1 -jso1" in the expected lines.
        o.jso = 1;
        o.jse = 1;
    }
    // Archive and folder are fixed, so two results differ only by verb, options, names and the
    // response file flag.
    std::string Build(const std::string& op, bool useResponseFile = false,
                      const TArgList& files = {"m.txt"}) {
        const std::string arc = "/arc/a.arj";
        return BuildDriverCommand(*driver, op, arc, o, "/out", files, useResponseFile);
    }
    // Declared in this order so that the driver goes before the DLL it bound.
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("arj", "UNARJ32J.DLL");
    std::unique_ptr<TArj32> driver = CreateArchiver<TArj32>();
    TArchiverOptions o;
};

}  // namespace

// The verb comes first, then the switches, the quoted archive, the folder and the names, and the
// folder "/out" gains a closing slash. For "mem" no verb is written, so its line starts with a
// blank.
TEST_F(ARJ32Test, EverySlotBuildsTheLhaCommandLine) {
    const struct {
        const char* op;
        const char* expected;
    } cases[] = {
        {"x", "x -+ -jse1 -jso1  \"/arc/a.arj\" \"/out/\" \"m.txt\" "},
        {"u", "u -+ -jse1 -jso1  \"/arc/a.arj\" \"/out/\" \"m.txt\" "},
        {"d", "d -+ -jse1 -jso1  \"/arc/a.arj\" \"m.txt\" "},  // no folder for deletion
        {"f", "f -+ -jse1 -jso1  \"/arc/a.arj\" \"/out/\" \"m.txt\" "},
        {"s", "s -+ -jse1 -jso1  \"/arc/a.arj\" \"/out/\" "},  // no file arguments
        {"mem", " -+ -jse1 -jso1  \"/arc/a.arj\" \"m.txt\" "},
    };
    for (const auto& c : cases) EXPECT_EQ(Build(c.op), c.expected) << c.op;
}

TEST_F(ARJ32Test, UnsetJseOrJsoRunsNothing) {
    // The preset text shows whether a refused call has touched the command line: it must still
    // read "kept" at the end.
    std::string cmd = "kept", out;
    o.jse = -1;
    try {
        driver->Extract(nullptr, "/a.arj", o, "/out", {"m"}, false, cmd, out);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::LhaJseNotSet);
    }
    // jse is still -1 here, so the message about jso shows that Pack does not stop on jse first.
    o.jso = -1;
    try {
        driver->Pack(nullptr, "/a.arj", o, "/in", {"m"}, false, cmd, out);
        FAIL();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::LhaJsoNotSet);
    }
    EXPECT_EQ(cmd, "kept");
    EXPECT_FALSE(dbl->Called("Command"));
}

// Extraction alone obeys the caller's flag; the other slots read Options.ResFileUsage, as for LHA.
TEST_F(ARJ32Test, ResponseFileOfExtractionFollowsTheCallersFlag) {
    TTempDir tmp;
    o.ResFileName = tmp / "names";
    const std::string at = "\"@" + o.ResFileName + "\"";
    // Each row pairs the flag with a usage set that would decide the other way, so the result
    // tells which of the two was obeyed. For "u", true with ruOnUnpack writes no file, while false
    // with ruOnPack writes one.
    const struct {
        const char* op;
        bool flag;
        TResFileUse usage;
        bool written;
    } cases[] = {
        {"x", true, TResFileUse::ruOnPack, true},    {"x", false, TResFileUse::ruOnUnpack, false},
        {"u", true, TResFileUse::ruOnUnpack, false}, {"u", false, TResFileUse::ruOnPack, true},
        {"d", true, TResFileUse::ruOnUnpack, false}, {"d", false, TResFileUse::ruOnRemoveItem, true},
        {"f", true, TResFileUse::ruOnUnpack, false}, {"f", false, TResFileUse::ruOnUpdate, true},
    };
    for (const auto& c : cases) {
        o.ResFileUsage = {};
        o.ResFileUsage.Include(c.usage);
        // A file left by the row before would spoil the existence check: row one writes it, row
        // two expects none.
        std::filesystem::remove(o.ResFileName);
        const std::string cmd = Build(c.op, c.flag, {"a b.txt"});
        EXPECT_EQ(cmd.find(at) != std::string::npos, c.written) << c.op << " " << c.flag << ": " << cmd;
        EXPECT_EQ(std::filesystem::exists(o.ResFileName), c.written) << c.op << " " << c.flag;
        EXPECT_EQ(cmd.find("\"a b.txt\"") == std::string::npos, c.written) << c.op << " " << c.flag;
    }
}

// The component passes ruOnUnpack as the flag, so through it extraction decides as LHA does.
TEST_F(ARJ32Test, ComponentExtractionDecidesByResFileUsage) {
    TTempDir tmp;
    TArchiveFile file(nullptr);
    file.SetFileName("/data/a.arj");
    ASSERT_NE(dynamic_cast<TArj32*>(file.Archiver()), nullptr);
    auto& fo = *file.Options();
    fo.jso = 1;
    fo.jse = 1;
    fo.IncludeExtraStreams = false;
    fo.ResFileName = tmp / "names";
    fo.ResFileUsage = {};
    fo.ResFileUsage.Include(TResFileUse::ruOnUnpack);
    file.Extract(nullptr, nullptr, "/out", {"m"});
    EXPECT_EQ(file.CommandLine(), "x -+ -jse1 -jso1  \"/data/a.arj\" \"/out/\" \"@" + fo.ResFileName + "\" ");
    // With an empty usage set the same call puts the name itself on the line.
    fo.ResFileUsage = {};
    file.Extract(nullptr, nullptr, "/out", {"m"});
    EXPECT_EQ(file.CommandLine(), "x -+ -jse1 -jso1  \"/data/a.arj\" \"/out/\" \"m\" ");
}

// The double exports its command entry as "Unarj" only, so a logged call proves the entry.
TEST_F(ARJ32Test, CommandsGoToTheUnarjEntry) {
    std::string cmd, out;
    EXPECT_EQ(driver->Pack(nullptr, "/arc/a.arj", o, "/in", {"p.txt"}, false, cmd, out), 0);
    EXPECT_EQ(cmd, "u -+ -jse1 -jso1  \"/arc/a.arj\" \"/in/\" \"p.txt\" ");
    EXPECT_TRUE(dbl->Called("Command(" + cmd + ",")) << dbl->CallLog();
    driver->Extract(nullptr, "/arc/a.arj", o, "/out", {"m"}, false, cmd, out);
    EXPECT_TRUE(dbl->Called("Command(x -+ ")) << dbl->CallLog();
    EXPECT_NE(driver->OpenArchive(nullptr, "/arc/a.arj", 0), nullptr);
    EXPECT_TRUE(dbl->Called("OpenArchive(/arc/a.arj,0x0)"));
}

TEST_F(ARJ32Test, DriverRowAndExtension) {
    const TArchiverFactory create = FindArchiverFactory(TArchiverType::atArj);
    ASSERT_NE(create, nullptr);
    EXPECT_NE(dynamic_cast<TArj32*>(create().get()), nullptr);
    EXPECT_EQ(DetectArchiverType("/x/A.ARJ", true), TArchiverType::atArj);
}

TEST_F(ARJ32Test, ContentCheckIsTheOpenTestAlone) {
    EXPECT_TRUE(IsArjArchive("relative.arj"));
    // A relative name is completed with the current directory before it reaches the DLL.
    const std::string abs = std::filesystem::current_path().string() + "/relative.arj";
    EXPECT_TRUE(dbl->Called("OpenArchive(" + abs + ",0x800002)")) << dbl->CallLog();
    EXPECT_FALSE(dbl->Called("CheckArchive"));  // unlike the LHA check
    // A result of 0 makes the double hand out a null handle, which the check takes as a "no".
    dbl->SetResult("OpenArchive", 0);
    EXPECT_FALSE(IsArjArchive("/x.arj"));
    EXPECT_TRUE(dbl->Called("CloseArchive(0x0)"));  // closed whatever the handle
}

TEST(ARJ32Missing, ContentCheckAnswersNoAndDriversNameTheDll) {
    SetLibrarySearchDirs({"/nonexistent"});
    if (!FindLibraryFile("UNARJ32J.DLL").empty())
        GTEST_SKIP() << "an UNARJ32J.DLL is installed on this machine";
    // Without the DLL the check answers false rather than raising, while opening through a driver
    // raises ENoArchiverDLL.
    EXPECT_FALSE(IsArjArchive("/x.arj"));
    auto driver = CreateArchiver<TArj32>();  // the binding stayed from the check: no raise here
    try {
        driver->OpenArchive(nullptr, "/x.arj", 0);
        FAIL();
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::NoArchiverDll,
                                    {ArchiverMessages::ArjDescription, "UNARJ32J.DLL"}));
    }
}

// Our own DLL, when this build has it, on a file made by Debian's arj.
TEST(ARJ32RealDll, ContentCheckOnRealMagicJunkAndMissingFiles) {
    SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
    if (FindLibraryFile("UNARJ32J.DLL").empty()) GTEST_SKIP() << "UNARJ32J.DLL is not built";
    if (!testsupport::OnPath("arj")) GTEST_SKIP() << "arj is not installed";
    TTempDir tmp;
    WriteFile(tmp / "a.txt", "hello\n");
    ASSERT_EQ(RunTool("cd " + Quote(tmp.Path()) + " && arj a -y real.arj a.txt >/dev/null").exitCode, 0);
    // The name real.exe gives no hint of ARJ, so the detection below has to go by the content.
    std::filesystem::copy_file(tmp / "real.arj", tmp / "real.exe");
    // ARJ headers do start with the bytes 60 EA, so a check of these two alone would accept this
    // file.
    WriteFile(tmp / "junk.arj", std::string("\x60\xEA") + " junk that only starts like a header");
    EXPECT_TRUE(IsArjArchive(tmp / "real.arj"));
    EXPECT_FALSE(IsArjArchive(tmp / "junk.arj"));
    EXPECT_FALSE(IsArjArchive(tmp / "missing.arj"));
    EXPECT_EQ(DetectArchiverType(tmp / "real.exe", true), TArchiverType::atArj);
    SetLibrarySearchDirs({});
}
