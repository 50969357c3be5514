#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/CAB32.h>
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

const HWND kOwner = reinterpret_cast<HWND>(uintptr_t(0x10));

class CAB32Test : public ::testing::Test {
protected:
    std::string Build(const std::string& op, const TArgList& files = {"m.txt"},
                      const std::string& dir = "/out", const std::string& arc = "/arc/a.cab",
                      bool useResponseFile = false) {
        return BuildDriverCommand(*driver, op, arc, o, dir, files, useResponseFile);
    }
    // Declared in this order so that the driver goes before the DLL it bound.
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("cab", "CAB32.DLL");
    std::unique_ptr<TCab32> driver = CreateArchiver<TCab32>();
    TArchiverOptions o;
};

}  // namespace

TEST_F(CAB32Test, EverySlotWithAFreshOptionSet) {
    const struct {
        const char* op;
        const char* expected;
    } cases[] = {
        {"x", "-x  \"/arc/a.cab\" \"/out/\" \"m.txt\" "},
        {"a", "-a  \"/arc/a.cab\" \"/out/\" \"m.txt\" "},
        {"s", "-f  \"/arc/a.cab\" \"/out/\" "},
        {"mem", "  \"/arc/a.cab\" \"m.txt\" "},
    };
    for (const auto& c : cases) EXPECT_EQ(Build(c.op), c.expected) << c.op;
}

TEST_F(CAB32Test, WorkedExamples) {
    // Only x is changed here, and 0 is the value that brings in "-j"; a fresh set leaves it out.
    o.x = 0;
    EXPECT_EQ(Build("x", {"m"}, "/d"), "-x -j  \"/arc/a.cab\" \"/d/\" \"m\" ");
    o.Reset();
    o.c = 1;
    o.r = 1;
    EXPECT_EQ(Build("a", {"p", "q"}, ""), "-a -o -r  \"/arc/a.cab\" \"p\" \"q\" ");
}

// Each flag switch appears for exactly the values that mean it, and all of them in their order.
TEST_F(CAB32Test, FlagSwitchesAndTheirValues) {
    // The values differ from those of the BGA driver: here "-j" comes from x at 0 alone, not at
    // -1, and c yields "-o" at 1 and nothing at all otherwise.
    const struct {
        ShortInt TArchiverOptions::*option;
        ShortInt value;
        const char* expected;  // between the verb and the archive
    } cases[] = {
        {&TArchiverOptions::c, 1, " -o "},  {&TArchiverOptions::c, 2, " "},
        {&TArchiverOptions::c, 0, " "},     {&TArchiverOptions::n, 1, " -i "},
        {&TArchiverOptions::n, 0, " "},     {&TArchiverOptions::r, 1, " -r "},
        {&TArchiverOptions::r, 0, " "},     {&TArchiverOptions::x, -1, " "},
        {&TArchiverOptions::x, 0, " -j "},  {&TArchiverOptions::x, 1, " "},
        {&TArchiverOptions::ji, 1, " -q "}, {&TArchiverOptions::ji, 0, " "},
    };
    for (const auto& c : cases) {
        // Each row must see its own option alone; a value kept from the row before would add a
        // second switch.
        o.Reset();
        o.*c.option = c.value;
        // For c = 1 the pieces join as "-a", " -o " and the rest, which starts with a blank of its
        // own, hence two blanks before the archive.
        EXPECT_EQ(Build("a"), std::string("-a") + c.expected + " \"/arc/a.cab\" \"/out/\" \"m.txt\" ")
            << int(c.value) << " " << c.expected;
    }
    o.Reset();
    o.c = 1;
    o.n = 1;
    o.r = 1;
    o.w = "/tmp";
    o.x = 0;
    o.ji = 1;
    o.jso = 1;  // the LHA switches mean nothing here
    o.UserOptions = "USER";
    // Goes in as it stands after the last name, with no blank behind it, whereas UserOptions lands
    // between the switches and the archive.
    o.UserFileList = "LIST";
    EXPECT_EQ(Build("a"), "-a -o -i -r \"-h/tmp/\" -j -q USER \"/arc/a.cab\" \"/out/\" \"m.txt\" LIST");
}

TEST_F(CAB32Test, WorkFolderIsTheHSwitch) {
    o.w = "/tmp";
    EXPECT_EQ(Build("x"), "-x \"-h/tmp/\"  \"/arc/a.cab\" \"/out/\" \"m.txt\" ");
    o.w = "/tmp/";
    EXPECT_EQ(Build("s"), "-f \"-h/tmp/\"  \"/arc/a.cab\" \"/out/\" ");
    o.w = "";
    EXPECT_EQ(Build("s"), "-f  \"/arc/a.cab\" \"/out/\" ");
    o.w = "/t\" -o";  // would close its quotes and add a switch
    EXPECT_THROW(Build("x"), EArchiver);
}

TEST_F(CAB32Test, OwnerWindowAddsIWhateverN) {
    driver->SetOwnerWindow(kOwner, nullptr);
    // The window alone is enough for "-i", even at -1 and 0, and n = 1 does not double it.
    for (ShortInt n : {ShortInt(-1), ShortInt(0), ShortInt(1)}) {
        o.n = n;
        EXPECT_EQ(Build("x"), "-x -i  \"/arc/a.cab\" \"/out/\" \"m.txt\" ") << int(n);
    }
    driver->KillOwnerWindow(kOwner);
    // Needed because the loop ended with n at 1, which asks for "-i" without any window.
    o.n = 0;
    EXPECT_EQ(Build("x"), "-x  \"/arc/a.cab\" \"/out/\" \"m.txt\" ");
}

TEST_F(CAB32Test, OnlyExtractionSendsTheFullPath) {
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(Build("x", {"m"}, "/o", "rel.cab"), "-x  \"" + cwd + "/rel.cab\" \"/o/\" \"m\" ");
    EXPECT_EQ(Build("a", {"m"}, "/o", "rel.cab"), "-a  \"rel.cab\" \"/o/\" \"m\" ");
    EXPECT_EQ(Build("s", {}, "/o", "rel.cab"), "-f  \"rel.cab\" \"/o/\" ");
    EXPECT_EQ(Build("mem", {}, "", "rel.cab"), "  \"rel.cab\" \"m.txt\" ");
    // A relative name left as it is still cannot pass for a switch.
    EXPECT_EQ(Build("a", {"m"}, "", "-o.cab"), "-a  \"./-o.cab\" \"m\" ");
}

TEST_F(CAB32Test, ResponseFileFollowsResFileUsageNotTheFlag) {
    TTempDir tmp;
    o.ResFileName = tmp / "names";
    const std::string at = "\"@" + o.ResFileName + "\"";
    // In each row the flag is the opposite of the expected outcome, so a driver that obeyed the
    // flag would fail all four.
    const struct {
        const char* op;
        bool flag;
        TResFileUse usage;
        bool written;
    } cases[] = {
        {"x", true, TResFileUse::ruOnPack, false},
        {"x", false, TResFileUse::ruOnUnpack, true},
        {"a", true, TResFileUse::ruOnUnpack, false},
        {"a", false, TResFileUse::ruOnPack, true},
    };
    for (const auto& c : cases) {
        // A fresh set already holds a usage, so it is emptied first; then the one usage of the row
        // decides alone.
        o.ResFileUsage = {};
        o.ResFileUsage.Include(c.usage);
        const std::string cmd = Build(c.op, {"a b.txt"}, "/out", "/arc/a.cab", c.flag);
        // Looks just for the quoted "@" argument, as only its presence matters here and not the
        // rest of the command.
        EXPECT_EQ(cmd.find(at) != std::string::npos, c.written) << c.op << " " << c.flag << ": " << cmd;
    }
}

TEST_F(CAB32Test, DeletingAndUpdatingAreRefusedBeforeAnyCall) {
    // Delete and Update share one signature, so a single member pointer type can hold either and
    // one loop covers both.
    const struct {
        const char* what;
        int (TArchiver::*operation)(HWND, const std::string&, TArchiverOptions&, const std::string&,
                                    const TArgList&, bool, std::string&, std::string&);
        const char* message;
    } cases[] = {
        {"delete", &TArchiver::Delete, ArchiverMessages::DeleteNotSupported},
        {"update", &TArchiver::Update, ArchiverMessages::UpdateNotSupported},
    };
    for (const auto& c : cases) {
        // The marker text shows that the refusal comes before a command is built: had the driver
        // written one, "kept" would be gone.
        std::string cmd = "kept", out;
        try {
            (driver.get()->*c.operation)(nullptr, "/a.cab", o, "/d", {"m"}, false, cmd, out);
            FAIL() << c.what;
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, c.message) << c.what;
        }
        EXPECT_EQ(cmd, "kept") << c.what;
    }
    // Checked once after both refusals, as the log is not cleared between them.
    EXPECT_FALSE(dbl->Called("Command"));
}

// The double exports its command entry as "Cab" only, so a logged call proves the entry.
TEST_F(CAB32Test, CommandsGoToTheCabEntries) {
    std::string cmd, out;
    driver->Extract(nullptr, "/arc/a.cab", o, "/out", {"m"}, false, cmd, out);
    EXPECT_TRUE(dbl->Called("Command(-x  \"/arc/a.cab\" \"/out/\" \"m\" ,")) << dbl->CallLog();
    driver->Pack(nullptr, "/arc/a.cab", o, "", {"p"}, false, cmd, out);
    EXPECT_TRUE(dbl->Called("Command(-a  \"/arc/a.cab\" \"p\" ,")) << dbl->CallLog();
    driver->MakeSfx(nullptr, "/arc/a.cab", o, "/sfx", cmd, out);
    EXPECT_TRUE(dbl->Called("Command(-f  \"/arc/a.cab\" \"/sfx/\" ,")) << dbl->CallLog();
    // The buffer size shows up as the final 4 in the logged call, so the size is seen to reach the
    // DLL as well.
    BYTE buffer[4];
    DWORD written = 0;
    driver->ExtractMem(nullptr, "/arc/a.cab", o, "m", buffer, sizeof buffer, &written, cmd);
    EXPECT_TRUE(dbl->Called("ExtractMem(  \"/arc/a.cab\" \"m\" ,4)")) << dbl->CallLog();
}

TEST_F(CAB32Test, DriverRowAndDetectionOrder) {
    const TArchiverFactory create = FindArchiverFactory(TArchiverType::atCab);
    ASSERT_NE(create, nullptr);
    EXPECT_NE(dynamic_cast<TCab32*>(create().get()), nullptr);
    EXPECT_EQ(DetectArchiverType("/x/A.CAB", true), TArchiverType::atCab);

    // Both the ARJ and the CAB DLL accept the file: CAB comes later in the fixed order and wins.
    ScopedSearchDirs dirs({DoubleDirectory("cab"), DoubleDirectory("arj")});
    ArchiverDouble arj("UNARJ32J.DLL");
    EXPECT_EQ(DetectArchiverType("/x/both.exe", true), TArchiverType::atCab);
    // ARJ was asked too and said yes, so a yes does not end the detection; a later one replaces
    // it.
    EXPECT_TRUE(arj.Called("OpenArchive(/x/both.exe,0x800002)"));
    // Now CAB fails to open the file, and the earlier yes from ARJ stands.
    dbl->SetResult("OpenArchive", 0);
    EXPECT_EQ(DetectArchiverType("/x/both.exe", true), TArchiverType::atArj);
}

TEST_F(CAB32Test, ContentCheckIsTheOpenTest) {
    // Nothing creates this file, yet the answer is yes: unlike IsBgaArchive, the check leaves it
    // to the DLL to judge whether the file is there. The relative name is made absolute before it
    // is sent.
    EXPECT_TRUE(IsCabArchive("relative.cab"));
    const std::string abs = std::filesystem::current_path().string() + "/relative.cab";
    EXPECT_TRUE(dbl->Called("OpenArchive(" + abs + ",0x800002)")) << dbl->CallLog();
    EXPECT_FALSE(dbl->Called("CheckArchive"));
    dbl->SetResult("OpenArchive", 0);
    EXPECT_FALSE(IsCabArchive("/x.cab"));
    EXPECT_TRUE(dbl->Called("CloseArchive(0x0)"));  // closed whatever the handle
}

TEST(CAB32Missing, ContentCheckAnswersNoAndDriversNameTheDll) {
    SetLibrarySearchDirs({"/nonexistent"});
    if (!FindLibraryFile("CAB32.DLL").empty()) GTEST_SKIP() << "a CAB32.DLL is installed on this machine";
    // Has to run before the driver is created: it leaves the binding behind that lets
    // CreateArchiver pass without the DLL, so that the error comes only when OpenArchive needs it.
    EXPECT_FALSE(IsCabArchive("/x.cab"));
    auto driver = CreateArchiver<TCab32>();  // the binding stayed from the check: no raise here
    try {
        driver->OpenArchive(nullptr, "/x.cab", 0);
        FAIL();
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message,
                  Format(ArchiverMessages::NoArchiverDll, {ArchiverMessages::CabDescription, "CAB32.DLL"}));
    }
}

// Our own DLL, when this build has it, on a cabinet made by Debian's gcab.
TEST(CAB32RealDll, ContentCheckOnRealMagicJunkAndMissingFiles) {
    SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
    if (FindLibraryFile("CAB32.DLL").empty()) GTEST_SKIP() << "CAB32.DLL is not built";
    if (!testsupport::OnPath("gcab")) GTEST_SKIP() << "gcab is not installed";
    TTempDir tmp;
    WriteFile(tmp / "a.txt", "hello\n");
    // Changing into the folder first stores the member as plain "a.txt". An assertion is used
    // because everything below needs the cabinet.
    ASSERT_EQ(RunTool("cd " + Quote(tmp.Path()) + " && gcab -c real.cab a.txt").exitCode, 0);
    // The .exe name says nothing about the format, so detecting this copy as a cabinet has to rest
    // on its content.
    std::filesystem::copy_file(tmp / "real.cab", tmp / "real.exe");
    // Begins like a cabinet on purpose: the right first four letters must not be enough for a yes.
    WriteFile(tmp / "junk.cab", "MSCF but nothing of a cabinet after it");
    EXPECT_TRUE(IsCabArchive(tmp / "real.cab"));
    EXPECT_FALSE(IsCabArchive(tmp / "junk.cab"));
    EXPECT_FALSE(IsCabArchive(tmp / "missing.cab"));
    EXPECT_EQ(DetectArchiverType(tmp / "real.exe", true), TArchiverType::atCab);
    // Ends the use of the build's own DLL folder, so later tests do not search it.
    SetLibrarySearchDirs({});
}
