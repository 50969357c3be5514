/*
 * Tests the 7z driver: the lines it builds, what reaches the DLL, and the self-extractor it
 * assembles without any DLL command. A scripted double stands in for 7-zip32.dll, and
 * XDG_CONFIG_HOME points at a temporary folder, so a test decides what the registry answers. Build
 * only composes a line from the options o, while Extract, Pack and Delete also run it. MakeSfx
 * joins module, optional configuration and archive, taking its settings from the driver or else
 * from the process-wide SevenZipSfxModule and SevenZipSfxConfig, which TearDown has to clear.
 */
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/SevenZip32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <arckit/platform/Registry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArchiverDoubleControl.h"
#include "DriverCommands.h"
#include "ScopedEnvironment.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

using namespace arckit;

using testsupport::OnPath;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TScopedEnv;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// A 7z driver over the scripted "7-zip32.dll", with a configuration folder of the test's own (so
// the registry answers from the test's settings file, or from the machine's defaults without one).
class SevenZip32Test : public ::testing::Test {
protected:
    // The members, and with them the double, are built before SetUp runs. Dropping any older
    // binding first makes the new driver load the double's DLL instead of reusing an earlier
    // module.
    void SetUp() override {
        SevenZipDll.reset();
        driver = CreateArchiver<TSevenZip32>();
    }
    // The driver goes before the binding it uses. The two strings belong to the process, and
    // MakeSfx itself may fill in the module name, so without clearing them one test would steer
    // the next.
    void TearDown() override {
        driver.reset();
        SevenZipDll.reset();
        SevenZipSfxModule.clear();
        SevenZipSfxConfig.clear();
    }

    // The final false is the caller's wish for a response file. Tests that need true call the
    // driver's own Build methods instead.
    std::string Build(const std::string& op, const TArgList& files = {"m.txt"},
                      const std::string& dir = "/out", const std::string& arc = "/arc/a.7z") {
        return BuildDriverCommand(*driver, op, arc, o, dir, files, false);
    }

    // The registry's HKEY_LOCAL_MACHINE\SOFTWARE\7-Zip as the settings file holds it.
    void SevenZipKey(const std::string& values) {
        std::filesystem::create_directories(config / "arckit");
        WriteFile(config / "arckit/registry.reg", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\7-Zip]\n" + values);
    }
    // The folder is put in as it stands, without escaping, so it must not contain a double quote.
    static std::string PathValue(const std::string& folder) { return "\"Path\"=\"" + folder + "\"\n"; }
    // An installation with two modules, "MODULE" (7z.sfx) and "CONSOLE" (7zCon.sfx), that the
    // registry names.
    void InstallTwoModules(const std::string& folder) {
        WriteFile(folder + "/7z.sfx", "MODULE");
        WriteFile(folder + "/7zCon.sfx", "CONSOLE");
        SevenZipKey(PathValue(folder));
    }

    // This has to be declared before xdg, whose initializer asks it for the path.
    TTempDir config;
    TScopedEnv xdg{"XDG_CONFIG_HOME", config.Path()};
    ScopedArchiverDouble dll{"sevenzip", "7-zip32.dll"};
    std::unique_ptr<TSevenZip32> driver;
    TArchiverOptions o;
};

// 0100 is the owner's execute bit. A missing file makes stat fail and so counts as not runnable.
bool Runnable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & 0100) != 0;
}

}  // namespace

TEST_F(SevenZip32Test, DefaultOptionsGiveTheseCommandLines) {
    // The second space before the archive is where UserOptions would stand. It remains when they
    // are empty, so expected lines must keep it.
    EXPECT_EQ(Build("extract", {}), "x -ms=off \"-o/out/\"  \"/arc/a.7z\" ");
    EXPECT_EQ(Build("extract"), "x -ms=off \"-o/out/\"  \"/arc/a.7z\" \"m.txt\" ");
    EXPECT_EQ(Build("pack"), "u -ms=off \"-o/out/\"  \"/arc/a.7z\" \"m.txt\" ");
    EXPECT_EQ(Build("delete"),
              "d -ms=off  \"/arc/a.7z\" \"m.txt\" ");             // never "-o", though a folder is given
    EXPECT_EQ(Build("extract", {}, "", ""), "x -ms=off  \"\" ");  // an empty archive path stays an argument

    // The worked example: x = 0 gives "e".
    o.x = 0;
    EXPECT_EQ(Build("extract", {}, "/Out", "/a.7z"), "e -ms=off \"-o/Out/\"  \"/a.7z\" ");

    // Extracting and packing run the line through the DLL's one command entry.
    std::string cmd, out;
    // x is still 0 from the example above, so the logged line starts with "e" and not "x".
    EXPECT_EQ(driver->Extract(nullptr, "/arc/a.7z", o, "/out", {"m.txt"}, false, cmd, out), 0);
    EXPECT_EQ(driver->Delete(nullptr, "/arc/a.7z", o, "/out", {"m.txt"}, false, cmd, out), 0);
    EXPECT_EQ(dll.CallLog(),
              "Command(e -ms=off \"-o/out/\"  \"/arc/a.7z\" \"m.txt\" ,0,null,0x0)\n"
              "Command(d -ms=off  \"/arc/a.7z\" \"m.txt\" ,0,null,0x0)\n");
}

TEST_F(SevenZip32Test, APasswordReachesTheDllButNotTheKeptLine) {
    o.Password = "se cr=t";
    o.UserOptions = "-mhe=on";
    // The password switch is quoted as a whole because of the space inside it, and it stands
    // between the output folder and UserOptions.
    EXPECT_EQ(Build("extract"), "x -ms=off \"-o/out/\" \"-pse cr=t\" -mhe=on \"/arc/a.7z\" \"m.txt\" ");
    EXPECT_EQ(Build("pack"), "u -ms=off \"-o/out/\" \"-pse cr=t\" -mhe=on \"/arc/a.7z\" \"m.txt\" ");
    EXPECT_EQ(Build("delete"), "d -ms=off \"-pse cr=t\" -mhe=on \"/arc/a.7z\" \"m.txt\" ");

    std::string cmd, out;
    driver->Extract(nullptr, "/arc/a.7z", o, "/out", {"m.txt"}, false, cmd, out);
    // The line handed back is masked, while the log checked below holds the password as the DLL
    // received it.
    EXPECT_EQ(cmd, "x -ms=off \"-o/out/\" \"-p********\" -mhe=on \"/arc/a.7z\" \"m.txt\" ");
    driver->Pack(nullptr, "/arc/a.7z", o, "/in", {"m.txt"}, false, cmd, out);
    EXPECT_EQ(cmd, "u -ms=off \"-o/in/\" \"-p********\" -mhe=on \"/arc/a.7z\" \"m.txt\" ");
    // The log holds both commands by now, so each is searched for rather than compared with the
    // whole log.
    EXPECT_NE(dll.CallLog().find("x -ms=off \"-o/out/\" \"-pse cr=t\" -mhe=on"), std::string::npos)
        << dll.CallLog();
    EXPECT_NE(dll.CallLog().find("u -ms=off \"-o/in/\" \"-pse cr=t\" -mhe=on"), std::string::npos)
        << dll.CallLog();

    // A quote would end the switch early and CR or LF the command.
    for (const char* bad : {"a\"b", "a\rb", "a\nb"}) {
        o.Password = bad;
        try {
            Build("extract");
            ADD_FAILURE() << "built";
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, ArchiverMessages::PasswordNotOnCommandLine);
        }
    }
}

TEST_F(SevenZip32Test, OneOverwriteSwitchIsChosenForExtractionAndKeptByE) {
    // The rows show the precedence: m = 2 gives -aou whatever jn and c say, then jn = 1 gives
    // -aos, then c = 1 or 2 gives -aoa. For {2, 1, 1} all three would apply and m wins. For {1, 0,
    // 2} neither m nor jn qualifies, so c decides. With c at 0 or -1 and nothing before it, no
    // switch appears.
    const struct {
        int m, jn, c;
        const char* overwrite;
    } cases[] = {
        {2, -1, 1, " -aou"},  {2, 1, 1, " -aou"}, {-1, 1, 1, " -aos"}, {1, 1, -1, " -aos"},
        {-1, -1, 1, " -aoa"}, {1, 0, 2, " -aoa"}, {-1, -1, -1, ""},    {-1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        o.Reset();
        o.m = ShortInt(c.m), o.jn = ShortInt(c.jn), o.c = ShortInt(c.c);
        const std::string what = Format("m=%0:d jn=%1:d c=%2:d", {c.m, c.jn, c.c});
        // It begins with a space so that it fits after an empty switch as well: "x" + "" gives "x
        // -ms=off", and "x" + " -aou" gives "x -aou -ms=off".
        const std::string rest = " -ms=off \"-o/out/\"  \"/arc/a.7z\" \"m.txt\" ";
        o.x = 1;
        EXPECT_EQ(Build("extract"), "x" + std::string(c.overwrite) + rest) << what;
        o.x = 0;
        EXPECT_EQ(Build("extract"), "e" + std::string(c.overwrite) + rest) << what;
        // Packing and deleting overwrite nothing.
        EXPECT_EQ(Build("pack"), "u" + rest) << what;
        EXPECT_EQ(Build("delete"), "d -ms=off  \"/arc/a.7z\" \"m.txt\" ") << what;
    }
}

TEST_F(SevenZip32Test, SwitchesFollowTheOptionsInTheirFixedOrder) {
    // For r, the value 0 gives -r-, 2 and 3 give -r, while 1 and -1 leave the switch out.
    const struct {
        const char* what;
        void (*set)(TArchiverOptions&);
        const char* switches;
    } cases[] = {
        {"r=0", [](TArchiverOptions& o) { o.r = 0; }, " -r-"},
        {"r=1", [](TArchiverOptions& o) { o.r = 1; }, ""},
        {"r=2", [](TArchiverOptions& o) { o.r = 2; }, " -r"},
        {"r=-1", [](TArchiverOptions& o) { o.r = -1; }, ""},
        {"n=1", [](TArchiverOptions& o) { o.n = 1; }, " -hide"},
        {"n=0", [](TArchiverOptions& o) { o.n = 0; }, ""},
        {"w", [](TArchiverOptions& o) { o.w = "/tmp/work"; }, " \"-w/tmp/work/\""},
        {"w empty", [](TArchiverOptions& o) { o.w = ""; }, ""},
        {"y=1", [](TArchiverOptions& o) { o.y = 1; }, " -y"},
        {"all",
         [](TArchiverOptions& o) {
             // The fields are set in another order than their switches appear in, which shows that
             // the driver fixes the order. "/w/" already ends in a slash and gets no second one.
             o.n = 1, o.r = 3, o.y = 1, o.w = "/w/";
             o.jx().Add("*.bak");
         },
         " -hide -r \"-w/w/\" -y \"-x!*.bak\""},
    };
    for (const auto& c : cases) {
        // Without this the values of earlier rows, such as the work folder, would still be set in
        // later ones.
        o.Reset();
        c.set(o);
        o.UserOptions = "-mx9";
        o.UserFileList = "x.txt";
        EXPECT_EQ(Build("pack"),
                  "u -ms=off" + std::string(c.switches) + " \"-o/out/\" -mx9 \"/arc/a.7z\" \"m.txt\" x.txt")
            << c.what;
        // Delete takes the same option switches as pack but leaves out the -o folder.
        EXPECT_EQ(Build("delete"),
                  "d -ms=off" + std::string(c.switches) + " -mx9 \"/arc/a.7z\" \"m.txt\" x.txt")
            << c.what;
    }
}

TEST_F(SevenZip32Test, ExclusionsAreOneQuotedSwitchPerNonEmptyLine) {
    o.jx().Add("*.bak");
    // An empty line must not turn into a bare "-x!" switch, so the next expectation holds one
    // exclusion only.
    o.jx().Add("");
    EXPECT_EQ(Build("extract", {}), "x -ms=off \"-x!*.bak\" \"-o/out/\"  \"/arc/a.7z\" ");
    // The list now has three lines, of which two are not empty. They appear in the order they were
    // added.
    o.jx().Add("dir/*.tmp");
    EXPECT_EQ(Build("delete", {}), "d -ms=off \"-x!*.bak\" \"-x!dir/*.tmp\"  \"/arc/a.7z\" ");
}

TEST_F(SevenZip32Test, TheResponseFileFollowsResFileUsageNotTheCaller) {
    TTempDir tmp;
    o.ResFileName = tmp / "names.txt";
    // Only unpacking is allowed a response file here, so the delete and pack calls below keep
    // their names on the line although the caller passes true.
    o.ResFileUsage = TResFileUsage{TResFileUse::ruOnUnpack};
    std::string cmd;
    driver->BuildExtractCommand(nullptr, "/arc/a.7z", o, "", {"a b.txt", "c.txt"}, false, cmd);
    EXPECT_EQ(cmd, "x -ms=off  \"/arc/a.7z\" \"@" + o.ResFileName + "\" ");
    // The file holds one quoted name per line, each ended by CR and LF.
    EXPECT_EQ(ReadFile(o.ResFileName), "\"a b.txt\"\r\n\"c.txt\"\r\n");
    driver->BuildDeleteCommand(nullptr, "/arc/a.7z", o, "", {"c.txt"}, true, cmd);
    EXPECT_EQ(cmd, "d -ms=off  \"/arc/a.7z\" \"c.txt\" ");
    driver->BuildPackCommand(nullptr, "/arc/a.7z", o, "", {"c.txt"}, true, cmd);
    EXPECT_EQ(cmd, "u -ms=off  \"/arc/a.7z\" \"c.txt\" ");
}

TEST_F(SevenZip32Test, NamesThatWouldTurnIntoSwitchesAreRefusedOrKeptNames) {
    // A relative archive path starting with "-" stands alone after UserOptions: it must stay a path.
    EXPECT_EQ(Build("extract", {}, "", "-mx.7z"), "x -ms=off  \"./-mx.7z\" ");

    // A double quote would end its argument: nothing is built, nothing runs.
    const struct {
        const char* what;
        // Runs after Reset, so a case can plant its text in the options. It does nothing for the
        // two cases whose text is in arc or dir.
        std::function<void()> set;
        // Unchecked, the first archive would come out as "/a" -p".7z", that is, a path that ends
        // early and a -p switch after it.
        std::string arc, dir;
    } cases[] = {
        {"archive", [] {}, "/a\" -p\".7z", "/out"},
        {"folder", [] {}, "/a.7z", "/out\" -ao"},
        {"work folder", [this] { o.w = "/w\" -y"; }, "/a.7z", "/out"},
        {"exclusion", [this] { o.jx().Add("x\" -p\""); }, "/a.7z", "/out"},
    };
    for (const auto& c : cases) {
        o.Reset();
        c.set();
        std::string cmd = "kept", out;
        EXPECT_THROW(driver->Extract(nullptr, c.arc, o, c.dir, {"m"}, false, cmd, out), EArchiver) << c.what;
        // The failure has to come before the line is handed back, so the caller's string keeps its
        // old content.
        EXPECT_EQ(cmd, "kept") << c.what;
    }
    EXPECT_EQ(dll.CallLog(), "");
}

TEST_F(SevenZip32Test, UpdateAndExtractingToMemoryAreTheBasesFailures) {
    std::string cmd = "kept", out;
    BYTE buffer[16];
    DWORD written = 0;
    try {
        driver->Update(nullptr, "/a.7z", o, "", {"m"}, false, cmd, out);
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::UpdateNotSupported);
    }
    try {
        driver->ExtractMem(nullptr, "/a.7z", o, "m", buffer, sizeof buffer, &written, cmd);
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::ExtractMemNotSupported);
    }
    // Both refusals come before a line is handed back or the DLL is asked.
    EXPECT_EQ(cmd, "kept");
    EXPECT_EQ(dll.CallLog(), "");
}

TEST_F(SevenZip32Test, SevenZipIsKnownByItsExtensionAlone) {
    // The extension is matched without regard to case.
    EXPECT_EQ(DetectArchiverType("/x/ARCHIVE.7Z", true), TArchiverType::at7z);
    ASSERT_NE(FindArchiverFactory(TArchiverType::at7z), nullptr);
    EXPECT_NE(dynamic_cast<TSevenZip32*>(FindArchiverFactory(TArchiverType::at7z)().get()), nullptr);
    // Detection by content never asks the 7z DLL, which would accept anything here.
    TTempDir tmp;
    WriteFile(tmp / "a.exe", "7z\xBC\xAF\x27\x1C");
    // The result does not matter here. The call is made only to see whether it leaves a trace in
    // the double's log.
    DetectArchiverType(tmp / "a.exe", false);
    EXPECT_EQ(dll.CallLog(), "");
}

// This stays outside the fixture, whose double would supply the DLL that has to be missing.
TEST(SevenZip32Dll, AMissingDllNamesTheFormatAndTheFile) {
    SetLibrarySearchDirs({});
    if (!FindLibraryFile("7-zip32.dll").empty()) GTEST_SKIP() << "a 7-zip32.dll is found on this machine";
    // An older binding could still hold a loaded module, and then creating the driver would not
    // fail.
    SevenZipDll.reset();
    try {
        CreateArchiver<TSevenZip32>();
        FAIL();
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message, "7z 形式書庫 を扱うには 7-zip32.dll が 必要です。");
    }
    // The binding stays, so a second driver is made and the failure shows when the DLL is used.
    auto driver = CreateArchiver<TSevenZip32>();
    EXPECT_THROW(driver->OpenArchive(nullptr, "/a.7z", 0), ENoArchiverDLL);
    // Clears away the binding without a module, so that a later test starts with a fresh load.
    SevenZipDll.reset();
}

TEST_F(SevenZip32Test, ReadLocalMachineStringAnswersFromTheSettingsFile) {
    SevenZipKey(PathValue("/opt/7-Zip") + "\"Level\"=dword:00000009\n");
    // The file spells the key "7-Zip" and the lookup asks for "7-ZIP", so key names match without
    // regard to case.
    EXPECT_EQ(ReadLocalMachineString("SOFTWARE\\7-ZIP", "Path"), "/opt/7-Zip");
    // A missing value and a missing key both give an empty string, while a value of another type,
    // such as the dword below, raises.
    EXPECT_EQ(ReadLocalMachineString("SOFTWARE\\7-ZIP", "Missing"), "");
    EXPECT_EQ(ReadLocalMachineString("SOFTWARE\\No such key", "Path"), "");
    EXPECT_THROW(ReadLocalMachineString("SOFTWARE\\7-ZIP", "Level"), ERegistryException);
}

// ---- the self-extractor ----

TEST_F(SevenZip32Test, SixteenBitSelfExtractorsAreRefusedBeforeAnyFileIsTouched) {
    TTempDir tmp;
    WriteFile(tmp / "7z.sfx", "MODULE");
    WriteFile(tmp / "a.7z", "ARCHIVE");
    SevenZipKey(PathValue(tmp.Path()));
    // An unset gw of -1 is refused just like 0, so tests that want a self-extractor made set gw to
    // 1.
    for (const int gw : {-1, 0}) {
        o.gw = ShortInt(gw);
        std::string cmd = "kept", out = "kept";
        try {
            driver->MakeSfx(nullptr, tmp / "a.7z", o, "", cmd, out);
            ADD_FAILURE() << gw;
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, "16bit SFX を作成することはできません。") << gw;
        }
        // Module and archive are both in place, so only the gw check can have stopped the work,
        // and no a.exe may appear.
        EXPECT_EQ(tmp.List(), (std::vector<std::string>{"7z.sfx", "a.7z"})) << gw;
        EXPECT_EQ(cmd, "kept");
        EXPECT_EQ(out, "kept");
    }
    EXPECT_EQ(SevenZipSfxModule, "7z.sfx");  // defaulted before the check
}

TEST_F(SevenZip32Test, SelfExtractorIsTheModuleThenTheConfigurationThenTheArchive) {
    TTempDir install, work, outDir;
    WriteFile(install / "7z.sfx", "MODULE");
    WriteFile(install / "7zCon.sfx", "CONSOLE");
    WriteFile(work / "a.b.7z", "7zARCHIVE");
    WriteFile(work / "config.txt", ";!@Install@!UTF-8!\n");
    SevenZipKey(PathValue(install.Path()));
    o.gw = 1;
    std::string cmd = "kept", out = "kept";

    // An empty output folder puts the result beside the archive.
    ASSERT_EQ(driver->MakeSfx(nullptr, work / "a.b.7z", o, "", cmd, out), 0);
    EXPECT_EQ(SevenZipSfxModule, "7z.sfx");
    // Only the last extension is replaced, so "a.b.7z" becomes "a.b.exe". Without a configuration
    // the archive follows the module directly.
    EXPECT_EQ(ReadFile(work / "a.b.exe"), "MODULE7zARCHIVE");
    EXPECT_TRUE(Runnable(work / "a.b.exe"));
    EXPECT_EQ(ReadFile(work / "a.b.7z"), "7zARCHIVE");
    EXPECT_EQ(cmd, "kept");
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(dll.CallLog(), "");  // no DLL command

    // With a configuration and another module, into an output folder (an older file there is replaced).
    SevenZipSfxModule = "7zCon.sfx";
    SevenZipSfxConfig = work / "config.txt";
    // The old text has 38 characters and the new file 35, so a file that was overwritten but not
    // cut would keep three old characters at its end.
    WriteFile(outDir / "a.b.exe", "an older, longer file than the new one");
    ASSERT_EQ(driver->MakeSfx(nullptr, work / "a.b.7z", o, outDir.Path(), cmd, out), 0);
    EXPECT_EQ(ReadFile(outDir / "a.b.exe"), "CONSOLE;!@Install@!UTF-8!\n7zARCHIVE");
    EXPECT_TRUE(Runnable(outDir / "a.b.exe"));
    EXPECT_EQ(SevenZipSfxModule, "7zCon.sfx");
}

TEST_F(SevenZip32Test, ADriversOwnSettingsChooseItsModuleAndLeaveTheProcessWideOnesAlone) {
    TTempDir install, work, first, second;
    InstallTwoModules(install.Path());
    WriteFile(work / "a.7z", "7zARCHIVE");
    WriteFile(work / "config.txt", "CONFIG");
    o.gw = 1;
    SevenZipSfxModule = "no-such-module.sfx";  // would fail the make if it were read
    SevenZipSfxConfig = work / "missing.cfg";
    std::string cmd, out;

    // Both drivers share one DLL binding, so different results show that the settings belong to
    // the driver object.
    const auto other = CreateArchiver<TSevenZip32>();
    driver->SetSfxSettings(TSevenZipSfxSettings{"7zCon.sfx", work / "config.txt"});
    other->SetSfxSettings(TSevenZipSfxSettings{});  // given, but empty: the default module, no configuration
    ASSERT_EQ(driver->MakeSfx(nullptr, work / "a.7z", o, first.Path(), cmd, out), 0);
    ASSERT_EQ(other->MakeSfx(nullptr, work / "a.7z", o, second.Path(), cmd, out), 0);
    EXPECT_EQ(ReadFile(first / "a.exe"), "CONSOLECONFIG7zARCHIVE");
    EXPECT_EQ(ReadFile(second / "a.exe"), "MODULE7zARCHIVE");
    // The module name is filled in only when the process-wide strings are the ones used, so here
    // both must come through unchanged.
    EXPECT_EQ(SevenZipSfxModule, "no-such-module.sfx");
    EXPECT_EQ(SevenZipSfxConfig, work / "missing.cfg");

    // Settings taken away again: the process-wide strings rule, and an empty module is defaulted.
    driver->SetSfxSettings(std::nullopt);
    SevenZipSfxModule.clear();
    SevenZipSfxConfig.clear();
    ASSERT_EQ(driver->MakeSfx(nullptr, work / "a.7z", o, "", cmd, out), 0);
    EXPECT_EQ(ReadFile(work / "a.exe"), "MODULE7zARCHIVE");
    EXPECT_EQ(SevenZipSfxModule, "7z.sfx");
}

TEST_F(SevenZip32Test, WithoutAnInstallationFolderTheModuleComesFromTheSearchPath) {
    TTempDir onPath, work;
    WriteFile(onPath / "7z.sfx", "FROM-PATH");
    WriteFile(work / "a.7z", "7z");
    // PATH now names this folder alone, which keeps a module installed on the machine from being
    // found through it.
    TScopedEnv path("PATH", onPath.Path());
    o.gw = 1;
    std::string cmd, out;
    // In each case the registry yields no usable module: the value is absent, empty, or names a
    // folder without 7z.sfx. The search path has to step in each time.
    const struct {
        const char* what;
        std::string key;
    } cases[] = {
        {"no value", "\"Other\"=\"x\"\n"},
        {"an empty value", PathValue("")},
        {"a folder without the module", PathValue(work.Path())},
    };
    for (const auto& c : cases) {
        SevenZipKey(c.key);
        ASSERT_EQ(driver->MakeSfx(nullptr, work / "a.7z", o, "", cmd, out), 0) << c.what;
        EXPECT_EQ(ReadFile(work / "a.exe"), "FROM-PATH7z") << c.what;
    }
}

TEST_F(SevenZip32Test, SelfExtractorFailuresLeaveNoOutput) {
    TTempDir install, work;
    WriteFile(install / "7z.sfx", "MODULE");
    WriteFile(work / "a.7z", "7z");
    // The work folder holds no module, so a search that falls back to PATH finds nothing there
    // either.
    TScopedEnv path("PATH", work.Path());
    SevenZipKey(PathValue(install.Path()));
    o.gw = 1;
    std::string cmd, out;

    SevenZipSfxModule = "no-such-module.sfx";
    try {
        driver->MakeSfx(nullptr, work / "a.7z", o, "", cmd, out);
        FAIL();
    } catch (const ESfxNoRequiredFile& e) {
        EXPECT_EQ(e.Message, "7z 書庫からの自己解凍書庫の作成には 'no-such-module.sfx' ファイルが必要です。");
        EXPECT_EQ(e.RequiredFile, "no-such-module.sfx");
    }

    SevenZipSfxModule = "7z.sfx";
    // The module is found again, so the missing configuration is the only thing left to fail. It
    // raises rather than being skipped.
    SevenZipSfxConfig = work / "missing.cfg";
    EXPECT_THROW(driver->MakeSfx(nullptr, work / "a.7z", o, "", cmd, out), EFOpenError);
    SevenZipSfxConfig.clear();
    EXPECT_THROW(driver->MakeSfx(nullptr, work / "missing.7z", o, "", cmd, out), EFOpenError);
    // Neither a missing module nor a missing input may leave an a.exe behind.
    EXPECT_EQ(work.List(), std::vector<std::string>{"a.7z"});

    // An output folder that cannot be written to.
    EXPECT_THROW(driver->MakeSfx(nullptr, work / "a.7z", o, work / "no/such/dir", cmd, out), EFCreateError);

    // A "Path" of another type is the registry's error.
    SevenZipKey("\"Path\"=dword:00000001\n");
    EXPECT_THROW(driver->MakeSfx(nullptr, work / "a.7z", o, "", cmd, out), ERegistryException);
    EXPECT_EQ(work.List(), std::vector<std::string>{"a.7z"});
}

TEST_F(SevenZip32Test, AnOutputThatIsOneOfThePiecesIsRefused) {
    TTempDir install, work;
    WriteFile(install / "7z.sfx", "MODULE");
    // Replacing the extension of "a.exe" gives "a.exe" again, so writing the output would destroy
    // the archive before it was read.
    WriteFile(work / "a.exe", "7zARCHIVE");  // an archive named like its self-extractor
    SevenZipKey(PathValue(install.Path()));
    o.gw = 1;
    std::string cmd, out;
    try {
        driver->MakeSfx(nullptr, work / "a.exe", o, "", cmd, out);
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::SfxOutputIsInput, {work / "a.exe"}));
    }
    EXPECT_EQ(ReadFile(work / "a.exe"), "7zARCHIVE");

    // The configuration file too, reached through another name.
    WriteFile(work / "b.7z", "7z");
    // The link is made before its target exists, and the next line creates that target. Output and
    // configuration then differ in name but are one file, so comparing names would not be enough.
    std::filesystem::create_symlink(work / "b.exe", work / "config-link");
    WriteFile(work / "b.exe", "CONFIG");
    SevenZipSfxConfig = work / "config-link";
    EXPECT_THROW(driver->MakeSfx(nullptr, work / "b.7z", o, "", cmd, out), EArchiver);
    EXPECT_EQ(ReadFile(work / "b.exe"), "CONFIG");
}

// With Debian's p7zip-full, the registry's default folder holds the Linux console module: the
// self-extractor made from a 7zz archive extracts itself when run.
TEST_F(SevenZip32Test, ConsoleSelfExtractorRunsAndExtractsItself) {
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    // No settings file is written in this test, so the module has to come from the machine's
    // default folder.
    if (DefaultSevenZipFolder().empty()) GTEST_SKIP() << "7zCon.sfx is not installed (p7zip-full)";
    TTempDir work, dest;
    std::filesystem::create_directories(work / "in/docs");
    WriteFile(work / "in/docs/hello.txt", "hello from 7z\n");
    ASSERT_EQ(
        RunTool("cd " + Quote(work / "in") + " && 7zz a -bd -bso0 -bsp0 " + Quote(work / "a.7z") + " docs")
            .exitCode,
        0);
    SevenZipSfxModule = "7zCon.sfx";
    o.gw = 1;
    std::string cmd, out;
    ASSERT_EQ(driver->MakeSfx(nullptr, work / "a.7z", o, "", cmd, out), 0);
    ASSERT_TRUE(Runnable(work / "a.exe"));

    // Input comes from /dev/null, so a question from the program cannot make the test wait for
    // ever.
    const auto run = RunTool(Quote(work / "a.exe") + " -y -o" + Quote(dest.Path()) + " </dev/null");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(ReadFile(dest / "docs/hello.txt"), "hello from 7z\n");
}
