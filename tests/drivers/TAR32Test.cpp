/*
 * Tests the three TAR32.DLL drivers, for plain, gzip and bzip2 archives, which share the binding
 * TarDll. A test picks a driver with Use, sets the options o and compares the built line, or runs
 * the operation and reads the scripted double's log. The self-extractor tests place a stub on PATH
 * and check that MakeSfx writes the stub followed by the archive. The last tests cover detection
 * by content, first with scripted answers, then without the DLL, then over the real one where it
 * is built. Tests outside the fixtures must reset TarDll themselves.
 */
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/TAR32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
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

// A made-up handle that is only registered and unregistered as the owner.
const HWND kOwner = reinterpret_cast<HWND>(uintptr_t(0x1234));

enum class Kind { Tar, Tgz, Bz2 };

const char* KindName(Kind k) { return k == Kind::Tar ? "TTar32" : k == Kind::Tgz ? "TTgz32" : "TBZ232"; }

// The result is held as TTar32, from which the other two classes derive, so the tests can treat
// all three alike.
std::unique_ptr<TTar32> Make(Kind k) {
    switch (k) {
        case Kind::Tgz:
            return CreateArchiver<TTgz32>();
        case Kind::Bz2:
            return CreateArchiver<TBZ232>();
        default:
            return CreateArchiver<TTar32>();
    }
}

// The three drivers over the scripted "TAR32.DLL", on one fresh shared binding.
class TAR32Test : public ::testing::Test {
protected:
    // No driver is made here, so each test must call Use before Build or before touching the
    // driver.
    void SetUp() override { TarDll.reset(); }
    // The driver goes first because it works through the binding that is dropped next.
    void TearDown() override {
        driver.reset();
        TarDll.reset();
    }

    // Replaces the driver but not the options, so a loop over several kinds has to reset o itself
    // if it changes it.
    void Use(Kind k) { driver = Make(k); }

    // callersFlag is the response file wish handed in by the caller. Tests pass it to show that
    // ResFileUsage decides instead.
    std::string Build(const std::string& op, const TArgList& files = {"m.txt"},
                      const std::string& dir = "/out", const std::string& arc = "/arc/a.tar",
                      bool callersFlag = false) {
        return BuildDriverCommand(*driver, op, arc, o, dir, files, callersFlag);
    }

    // Declared first, so that it outlives the binding that loaded it.
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("tar", "TAR32.DLL");
    std::unique_ptr<TTar32> driver;
    TArchiverOptions o;
};

// The file of the quoted "@<file>" argument of a command line, empty when there is none.
std::string ResponseFileOf(const std::string& cmdLine) {
    const size_t at = cmdLine.find("\"@");
    if (at == std::string::npos) return "";
    // In the line x "@/tmp/n.txt" the opening quote is at 2, so the name starts at 4. The closing
    // quote is at 14, which gives a length of 14 - 2 - 2 = 10.
    return cmdLine.substr(at + 2, cmdLine.find('"', at + 2) - at - 2);
}

}  // namespace

TEST_F(TAR32Test, DefaultOptionsGiveTheseCommandLines) {
    // The compression switch is the only difference between the drivers. The memory line has no
    // command letter and no -o folder, and its leading space is what follows the absent letter.
    // The two spaces before -f mark the empty UserOptions.
    const struct {
        Kind kind;
        const char* extract;
        const char* pack;
        const char* mem;
    } cases[] = {
        {Kind::Tar, "x  -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" ",
         "c  -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" ", "  -f \"/arc/a.tar\" \"m.txt\" "},
        {Kind::Tgz, "x -z  -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" ",
         "c -z  -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" ", " -z  -f \"/arc/a.tar\" \"m.txt\" "},
        {Kind::Bz2, "x -B  -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" ",
         "c -B  -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" ", " -B  -f \"/arc/a.tar\" \"m.txt\" "},
    };
    for (const auto& c : cases) {
        Use(c.kind);
        EXPECT_EQ(Build("x"), c.extract) << KindName(c.kind);
        EXPECT_EQ(Build("c"), c.pack) << KindName(c.kind);
        EXPECT_EQ(Build("mem"), c.mem) << KindName(c.kind);
    }
}

TEST_F(TAR32Test, WorkedExampleOfAGzipExtraction) {
    Use(Kind::Tgz);
    o.x = 0;
    // The option switch comes before the compression switch, and an empty file list adds nothing
    // after the folder.
    EXPECT_EQ(Build("x", {}, "/Out", "/a.tgz"), "x --use-directory=0 -z  -f \"/a.tgz\" -o \"/Out/\" ");
}

TEST_F(TAR32Test, SwitchesFollowTheOptionsInTheirFixedOrder) {
    Use(Kind::Tar);
    // For a, the value 0 gives -I, 1 and 2 give -AH, and -1 gives nothing. p and x write their 0
    // or 1 into the switch and vanish at -1, while n and o appear for 1 and not for 0.
    const struct {
        const char* what;
        void (*set)(TArchiverOptions&);
        const char* switches;
    } cases[] = {
        {"a=0", [](TArchiverOptions& o) { o.a = 0; }, " -I"},
        {"a=1", [](TArchiverOptions& o) { o.a = 1; }, " -AH"},
        {"a=2", [](TArchiverOptions& o) { o.a = 2; }, " -AH"},
        {"a=-1", [](TArchiverOptions& o) { o.a = -1; }, ""},
        {"n=1", [](TArchiverOptions& o) { o.n = 1; }, " --display-dialog=0"},
        {"n=0", [](TArchiverOptions& o) { o.n = 0; }, ""},
        {"o=1", [](TArchiverOptions& o) { o.o = 1; }, " -g"},
        {"o=0", [](TArchiverOptions& o) { o.o = 0; }, ""},
        {"p=1 x=0", [](TArchiverOptions& o) { o.p = 1, o.x = 0; }, " --check-all-path=1 --use-directory=0"},
        {"p=0 x=1", [](TArchiverOptions& o) { o.p = 0, o.x = 1; }, " --check-all-path=0 --use-directory=1"},
        {"p=-1 x=-1", [](TArchiverOptions& o) { o.p = -1, o.x = -1; }, ""},
        {"jm on a plain tar", [](TArchiverOptions& o) { o.jm = 9; }, ""},
        {"all", [](TArchiverOptions& o) { o.a = 1, o.n = 1, o.o = 1, o.p = 1, o.x = 0; },
         " -AH --display-dialog=0 -g --check-all-path=1 --use-directory=0"},
    };
    for (const auto& c : cases) {
        // Each row sets only the fields it names, so values left from the row before would add
        // switches it does not expect.
        o.Reset();
        c.set(o);
        o.UserOptions = "--convert-charset=utf8";
        o.UserFileList = "x.txt";
        // UserOptions follow the switches and UserFileList comes after the quoted names, with no
        // space added behind it.
        EXPECT_EQ(Build("x"), "x" + std::string(c.switches) +
                                  " --convert-charset=utf8 -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" x.txt")
            << c.what;
    }
}

TEST_F(TAR32Test, CompressionSwitchFollowsTheDriverClassAndTheLevel) {
    const struct {
        Kind kind;
        // A level above 0 is attached to the letter, so 6 gives -z6, while 0 and -1 leave the bare
        // switch. A plain tar has nothing to compress and ignores the level.
        int jm;
        const char* item;
    } cases[] = {
        {Kind::Tgz, 6, " -z6"}, {Kind::Tgz, 1, " -z1"}, {Kind::Tgz, 0, " -z"},  {Kind::Tgz, -1, " -z"},
        {Kind::Bz2, 9, " -B9"}, {Kind::Bz2, 0, " -B"},  {Kind::Bz2, -1, " -B"}, {Kind::Tar, 6, ""},
    };
    for (const auto& c : cases) {
        Use(c.kind);
        o.Reset();
        // Setting x puts a switch in front, which shows that the compression switch comes after
        // the option switches.
        o.x = 1;
        o.jm = c.jm;
        EXPECT_EQ(Build("c"),
                  "c --use-directory=1" + std::string(c.item) + "  -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" ")
            << KindName(c.kind) << " jm=" << c.jm;
    }
}

TEST_F(TAR32Test, DialogSwitchOnlyWhileNoOwnerWindowIsRegistered) {
    Use(Kind::Tgz);
    o.n = 1;
    EXPECT_EQ(Build("x"), "x --display-dialog=0 -z  -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" ");
    // The expectations below mean nothing unless the window is registered, so a failure stops the
    // test.
    ASSERT_TRUE(driver->SetOwnerWindow(kOwner, nullptr));
    // n is still 1, so it is the registered window alone that takes the switch away.
    EXPECT_EQ(Build("x"), "x -z  -f \"/arc/a.tar\" -o \"/out/\" \"m.txt\" ");
    EXPECT_EQ(Build("mem"), " -z  -f \"/arc/a.tar\" \"m.txt\" ");
    driver->KillOwnerWindow(kOwner);
    // Once the window is removed, the unchanged n = 1 brings the switch back.
    EXPECT_EQ(Build("mem"), " --display-dialog=0 -z  -f \"/arc/a.tar\" \"m.txt\" ");
}

TEST_F(TAR32Test, EmptyArchiveOrFolderLeavesItsSwitchOut) {
    Use(Kind::Tar);
    EXPECT_EQ(Build("x", {"m.txt"}, "", "/arc/a.tar"), "x  -f \"/arc/a.tar\" \"m.txt\" ");
    // UnsetString counts as no folder, just like the empty string.
    EXPECT_EQ(Build("x", {"m.txt"}, UnsetString, "/arc/a.tar"), "x  -f \"/arc/a.tar\" \"m.txt\" ");
    // An empty archive name takes -f with it, so no empty argument is left on the line.
    EXPECT_EQ(Build("x", {"m.txt"}, "/out/", ""), "x  -o \"/out/\" \"m.txt\" ");
    EXPECT_EQ(Build("mem", {}, "", ""), "  \"m.txt\" ");
}

TEST_F(TAR32Test, ResponseFileFlagComesFromResFileUsageNotFromTheCaller) {
    Use(Kind::Tar);
    testsupport::TScopedTmpDir tmp;
    o.ResFileName = tmp.dir / "names.txt";

    // The caller asks for one, the options do not: the names stay on the line.
    o.ResFileUsage = TResFileUsage{TResFileUse::ruOnRemoveItem, TResFileUse::ruOnUpdate};
    EXPECT_EQ(Build("x", {"a.txt"}, "/out", "/arc/a.tar", true),
              "x  -f \"/arc/a.tar\" -o \"/out/\" \"a.txt\" ");

    o.ResFileUsage = TResFileUsage{TResFileUse::ruOnUnpack};
    // Build passes false for the caller's wish here, yet the names go to the file because
    // unpacking is in the set.
    EXPECT_EQ(Build("x", {"a.txt", "b c.txt"}),
              "x  -f \"/arc/a.tar\" -o \"/out/\" \"@" + o.ResFileName + "\" ");
    EXPECT_EQ(ReadFile(o.ResFileName), "\"a.txt\"\r\n\"b c.txt\"\r\n");
    EXPECT_EQ(Build("c", {"a.txt"}), "c  -f \"/arc/a.tar\" -o \"/out/\" \"a.txt\" ");  // unpacking only

    o.ResFileUsage = TResFileUsage{TResFileUse::ruOnPack};
    EXPECT_EQ(Build("c", {"d.txt"}), "c  -f \"/arc/a.tar\" -o \"/out/\" \"@" + o.ResFileName + "\" ");
    // The file is written anew for each command, so the two names from the extraction above are
    // gone.
    EXPECT_EQ(ReadFile(o.ResFileName), "\"d.txt\"\r\n");
    o.ResFileUsage = TResFileUsage{TResFileUse::ruOnPack, TResFileUse::ruOnUnpack};
    EXPECT_EQ(Build("mem"), "  -f \"/arc/a.tar\" \"m.txt\" ");  // never for a member into memory
}

TEST_F(TAR32Test, NamesThatCouldTurnIntoSwitchesAreRefusedOrKeptNames) {
    Use(Kind::Tar);
    // A relative archive or folder that begins with "-" is still a path.
    EXPECT_EQ(Build("x", {"m.txt"}, "-o", "-rf.tar"), "x  -f \"./-rf.tar\" -o \"./-o/\" \"m.txt\" ");
    // A member that begins with "-" goes through the library's own response file.
    std::string memCmd;
    // Called directly because the name must begin with "-", and Build does not take the member for
    // a memory line from these tests.
    driver->BuildExtractMemCommand(nullptr, "/arc/a.tar", o, "--use-directory=0", memCmd);
    EXPECT_EQ(memCmd.find("\"--use"), std::string::npos) << memCmd;
    // o.ResFileName is not set in this test, so the file named here was chosen by the library.
    EXPECT_NE(ResponseFileOf(memCmd), "") << memCmd;

    // A double quote, CR or LF would end its quoted argument.
    for (const char* bad : {"/arc/a\".tar", "/arc/a\n.tar"}) {
        EXPECT_THROW(Build("x", {"m.txt"}, "/out", bad), EArchiver) << bad;
        EXPECT_THROW(Build("x", {"m.txt"}, bad, "/arc/a.tar"), EArchiver) << bad;
        EXPECT_THROW(Build("x", {bad}), EArchiver) << bad;
    }
}

TEST_F(TAR32Test, CommandsReachTheDllAndDeleteAndUpdateAreRefused) {
    Use(Kind::Tgz);
    std::string cmd, out;
    // An arbitrary value that is not zero, so that passing on the DLL's result can be told from a
    // plain success.
    dbl->SetResult("Command", 7);
    EXPECT_EQ(driver->Extract(nullptr, "/arc/a.tgz", o, "/out", {"m.txt"}, false, cmd, out), 7);
    EXPECT_EQ(driver->Pack(nullptr, "/arc/a.tgz", o, "/in", {"m.txt"}, false, cmd, out), 7);
    BYTE buffer[16];
    DWORD written = 0;
    // The 7 is set for Command only, and this goes through another entry, so 0 comes back.
    EXPECT_EQ(driver->ExtractMem(nullptr, "/arc/a.tgz", o, "m.txt", buffer, sizeof buffer, &written, cmd), 0);
    // The number after the memory line is the size of the buffer, 16 bytes. Comparing the whole
    // log also rules out further calls.
    EXPECT_EQ(dbl->CallLog(),
              "Command(x -z  -f \"/arc/a.tgz\" -o \"/out/\" \"m.txt\" ,0,null,0x0)\n"
              "Command(c -z  -f \"/arc/a.tgz\" -o \"/in/\" \"m.txt\" ,0,null,0x0)\n"
              "ExtractMem( -z  -f \"/arc/a.tgz\" \"m.txt\" ,16)\n");

    // Empties the log, so the check at the end speaks for the refused operations alone.
    dbl->Reset();
    const struct {
        const char* what;
        std::function<void()> run;
        const char* message;
    } refused[] = {
        {"delete", [&] { driver->Delete(nullptr, "/a.tgz", o, "", {"m"}, false, cmd, out); },
         ArchiverMessages::DeleteNotSupported},
        {"update", [&] { driver->Update(nullptr, "/a.tgz", o, "/in", {"m"}, false, cmd, out); },
         ArchiverMessages::UpdateNotSupported},
    };
    for (const auto& r : refused) {
        // Set again for each row, because Extract and Pack above have already put their own lines
        // into cmd.
        cmd = "kept";
        try {
            r.run();
            ADD_FAILURE() << r.what;
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, r.message) << r.what;
        }
        EXPECT_EQ(cmd, "kept") << r.what;
    }
    EXPECT_EQ(dbl->CallLog(), "");
}

TEST_F(TAR32Test, EveryTypeHasItsDriverClass) {
    const struct {
        TArchiverType type;
        const char* name;
        bool (*is)(TArchiver*);
    } cases[] = {
        {TArchiverType::atTar, "TTar32",
         [](TArchiver* d) {
             // The other two classes derive from TTar32, so a cast to TTar32 alone would accept
             // them as well.
             return dynamic_cast<TTar32*>(d) && !dynamic_cast<TTgz32*>(d) && !dynamic_cast<TBZ232*>(d);
         }},
        {TArchiverType::atTgz, "TTgz32", [](TArchiver* d) { return dynamic_cast<TTgz32*>(d) != nullptr; }},
        {TArchiverType::atBZ2, "TBZ232", [](TArchiver* d) { return dynamic_cast<TBZ232*>(d) != nullptr; }},
    };
    for (const auto& c : cases) {
        const TArchiverFactory create = FindArchiverFactory(c.type);
        // The factory is called on the next line, so an absent one has to stop the test here.
        ASSERT_NE(create, nullptr) << c.name;
        const auto d = create();
        EXPECT_TRUE(c.is(d.get())) << c.name;
        EXPECT_EQ(d->GetDll(), TarDll.get()) << c.name;  // one binding for the three
    }
}

// ---- the self-extractor ----

class TAR32SfxTest : public TAR32Test {
protected:
    // PATH already points at stubDir when this runs, because the members are built first. The
    // files are put in place afterwards.
    void SetUp() override {
        TAR32Test::SetUp();
        WriteFile(stubDir / "kmtarsef.exe", "STUB\x7f");
        WriteFile(arcDir / "a.tar", std::string("ustar\0archive", 13));
    }
    // The length is given because the text contains a zero byte: 5 + 1 + 7 = 13. Without it the
    // string would end after "ustar".
    std::string arcBytes = std::string("ustar\0archive", 13);
    // These come before path, whose initializer needs the folder of the stub.
    TTempDir stubDir, arcDir;
    TScopedEnv path{"PATH", stubDir.Path()};
};

TEST_F(TAR32SfxTest, StubFollowedByTheArchiveBesideItOrInTheOutputFolder) {
    // The second round finds the a.EXE of the first and has to replace it.
    for (Kind k : {Kind::Tar, Kind::Tgz}) {
        Use(k);
        std::string cmd = "kept", out = "kept";
        ASSERT_EQ(driver->MakeSfx(nullptr, arcDir / "a.tar", o, "", cmd, out), 0) << KindName(k);
        // Whichever of the two drivers is used, the bytes are joined unchanged, the zero byte
        // included.
        EXPECT_EQ(ReadFile(arcDir / "a.EXE"), "STUB\x7f" + arcBytes) << KindName(k);
        EXPECT_EQ(cmd, "kept");
        EXPECT_EQ(out, "kept");
    }
    EXPECT_EQ(ReadFile(arcDir / "a.tar"), arcBytes);
    EXPECT_EQ(dbl->CallLog(), "") << "no DLL command";
    struct stat exe {};
    ASSERT_EQ(stat((arcDir / "a.EXE").c_str(), &exe), 0);
    EXPECT_NE(exe.st_mode & S_IXUSR, 0u) << "a self-extracting file can be run";

    // An output folder keeps only the file name, with the last extension replaced; an existing file
    // there is replaced whole and nothing else is left.
    TTempDir outDir;
    // The old text is far longer than the seven new bytes, so a file that was not cut would show a
    // remainder.
    WriteFile(outDir / "a.tar.EXE", "an older, longer file than the new one");
    WriteFile(arcDir / "a.tar.gz", "GZ");
    std::string cmd, out;
    ASSERT_EQ(driver->MakeSfx(nullptr, arcDir / "a.tar.gz", o, outDir.Path(), cmd, out), 0);
    // The escape ends at 7f because G is not a hex digit. A letter from A to F after it would be
    // read as part of the escape.
    EXPECT_EQ(ReadFile(outDir / "a.tar.EXE"), "STUB\x7fGZ");
    EXPECT_EQ(outDir.List(), std::vector<std::string>{"a.tar.EXE"});
}

TEST_F(TAR32SfxTest, Bz2IsRefusedBeforeAnythingIsSearchedOrWritten) {
    Use(Kind::Bz2);
    std::string cmd = "kept", out;
    try {
        driver->MakeSfx(nullptr, arcDir / "a.tar", o, "", cmd, out);
        FAIL();
    } catch (const ESfxNoRequiredFile&) {
        // The missing-file error is caught apart from the general one, so that a search for the
        // stub fails the test instead of being compared as a refusal.
        FAIL() << "the stub is there";
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::TarBz2NoSfx);
    }
    EXPECT_EQ(arcDir.List(), std::vector<std::string>{"a.tar"});
    EXPECT_EQ(cmd, "kept");
}

TEST_F(TAR32SfxTest, MissingStubNamesItself) {
    TTempDir empty;
    // Hides the stub folder that the fixture put on PATH until this variable goes out of scope.
    TScopedEnv emptyPath("PATH", empty.Path());
    if (!SearchPath("kmtarsef.exe").empty()) GTEST_SKIP() << "kmtarsef.exe is beside the test or here";
    Use(Kind::Tgz);
    std::string cmd, out;
    try {
        driver->MakeSfx(nullptr, arcDir / "a.tar", o, "", cmd, out);
        FAIL();
    } catch (const ESfxNoRequiredFile& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::SfxNoRequiredFile, {"tar/tgz", "", "kmtarsef.exe"}));
        // The kind names the formats as a pair, whichever driver was asked.
        EXPECT_EQ(e.ArchiveKind, "tar/tgz");
        EXPECT_EQ(e.SfxKind, "");
        EXPECT_EQ(e.RequiredFile, "kmtarsef.exe");
    }
    EXPECT_EQ(arcDir.List(), std::vector<std::string>{"a.tar"});
}

TEST_F(TAR32SfxTest, FailuresLeaveTheInputsAndNoOutputBehind) {
    Use(Kind::Tar);
    TTempDir outDir;
    // A folder with an archive's name can be opened for reading, but reading from it fails, which
    // gives an error in the middle of the work.
    ASSERT_EQ(mkdir((arcDir / "folder.tar").c_str(), 0700), 0);
    std::string cmd, out;
    const auto make = [&](const std::string& archive, const std::string& folder) {
        driver->MakeSfx(nullptr, archive, o, folder, cmd, out);
    };
    EXPECT_THROW(make(arcDir / "missing.tar", outDir.Path()), EFOpenError);
    EXPECT_THROW(make(arcDir / "a.tar", outDir / "none"), EFCreateError);
    EXPECT_THROW(make(arcDir / "folder.tar", outDir.Path()), EReadError);  // opens, fails when read
    // The read error comes from an input that did open, so whatever was written by then has to be
    // removed again.
    EXPECT_EQ(outDir.List(), std::vector<std::string>{}) << "no half-written file";

    // An archive whose own name ends in .EXE would be its own output.
    WriteFile(arcDir / "b.EXE", arcBytes);
    try {
        make(arcDir / "b.EXE", "");
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::SfxOutputIsInput, {arcDir / "b.EXE"}));
    }
    // The refusal must come before the output is opened, since opening it for writing would empty
    // the archive.
    EXPECT_EQ(ReadFile(arcDir / "b.EXE"), arcBytes);
    // So would an output that is a link to the archive or to the stub.
    for (const std::string& target : {arcDir / "a.tar", stubDir / "kmtarsef.exe"}) {
        ASSERT_EQ(symlink(target.c_str(), (outDir / "a.EXE").c_str()), 0);
        EXPECT_THROW(make(arcDir / "a.tar", outDir.Path()), EArchiver) << target;
        // The link must go before the next round, because symlink fails when the name exists.
        ASSERT_EQ(unlink((outDir / "a.EXE").c_str()), 0);
    }
    EXPECT_EQ(ReadFile(arcDir / "a.tar"), arcBytes);
    // Writing through either link would have changed its target, so both inputs are compared byte
    // for byte.
    EXPECT_EQ(ReadFile(stubDir / "kmtarsef.exe"), "STUB\x7f");
}

// With our own stub: the file made runs and extracts the archive it carries.
TEST_F(TAR32Test, SelfExtractorMadeWithOurStubExtractsItself) {
    const std::string stub = std::string(ARCKIT_ARCHIVER_DIR) + "/arcsfx";
    if (!FileExists(stub)) GTEST_SKIP() << "no stub built in " << ARCKIT_ARCHIVER_DIR;
    if (!OnPath("tar")) GTEST_SKIP() << "tar is not installed";
    TTempDir tmp, stubDir;
    // The driver looks for this file name on PATH, so the built stub is offered under it.
    ASSERT_EQ(symlink(stub.c_str(), (stubDir / "kmtarsef.exe").c_str()), 0);
    // The system folders stay on PATH because the shell command below needs tar and mkdir.
    TScopedEnv path("PATH", stubDir.Path() + ":/usr/bin:/bin");
    WriteFile(tmp / "m.txt", "member\n");
    ASSERT_EQ(RunTool("cd " + Quote(tmp.Path()) + " && tar czf a.tgz m.txt && mkdir out").exitCode, 0);
    Use(Kind::Tgz);
    std::string cmd, out;
    ASSERT_EQ(driver->MakeSfx(nullptr, tmp / "a.tgz", o, "", cmd, out), 0);
    // Extraction goes into a folder of its own, so the m.txt read afterwards cannot be the
    // original one.
    EXPECT_EQ(RunTool(Quote(tmp / "a.EXE") + " -C " + Quote(tmp / "out")).exitCode, 0);
    EXPECT_EQ(ReadFile(tmp / "out/m.txt"), "member\n");
}

// ---- the content check ----

TEST_F(TAR32Test, ContentCheckMapsTheDllsKindCodes) {
    const struct {
        // Rows stand at the edges of the ranges: 1 is a tar, 2 to 5 are tgz and 6 and 7 bz2. 15 is
        // still tgz but 16 is none, 31 is none but 32 a tar, 63 is a tar but 64 none. Negative and
        // large codes give none instead of an error.
        int kind;
        TArchiverType type;
    } cases[] = {
        {1, TArchiverType::atTar},   {2, TArchiverType::atTgz},   {3, TArchiverType::atTgz},
        {4, TArchiverType::atTgz},   {5, TArchiverType::atTgz},   {6, TArchiverType::atBZ2},
        {7, TArchiverType::atBZ2},   {0, TArchiverType::atNone},  {-1, TArchiverType::atNone},
        {9, TArchiverType::atTgz},   {12, TArchiverType::atTgz},  {13, TArchiverType::atTgz},
        {15, TArchiverType::atTgz},  {16, TArchiverType::atNone}, {32, TArchiverType::atTar},
        {34, TArchiverType::atTar},  {48, TArchiverType::atTar},  {63, TArchiverType::atTar},
        {64, TArchiverType::atNone}, {31, TArchiverType::atNone}, {1000, TArchiverType::atNone},
    };
    for (const auto& c : cases) {
        dbl->Reset();
        dbl->SetResult("GetArchiveType", c.kind);
        EXPECT_EQ(DetectTarArchiveType("rel/a.bin"), c.type) << c.kind;
        // The name is not made absolute, unlike in the RAR content check.
        EXPECT_EQ(dbl->CallLog(), "GetArchiveType(rel/a.bin)\n") << "the name as given";
    }
    EXPECT_NE(TarDll.get(), nullptr) << "left loaded";

    // In detection by content (an ".exe"), the TAR family's step.
    dbl->SetResult("GetArchiveType", 7);
    EXPECT_EQ(DetectArchiverType("/x/a.exe", true), TArchiverType::atBZ2);
}

TEST(TAR32ContentCheck, WithoutTheDllOrItsEntryTheAnswerIsNone) {
    TarDll.reset();
    {
        ScopedArchiverDouble dbl("tarnotype", "TAR32.DLL");
        EXPECT_EQ(DetectTarArchiveType("/x/a.tar"), TArchiverType::atNone);
        // The binding is dropped inside the block, so that it goes before the double whose DLL it
        // loaded.
        TarDll.reset();
    }
    SetLibrarySearchDirs({"/nonexistent"});
    if (!FindLibraryFile("TAR32.DLL").empty()) GTEST_SKIP() << "a TAR32.DLL is installed on this machine";
    EXPECT_EQ(DetectTarArchiveType("/x/a.tar"), TArchiverType::atNone);
    ASSERT_NE(TarDll.get(), nullptr) << "stored before it loads";
    // Creating a driver raises only when it makes the binding itself, so the one left by the
    // content check has to go first.
    TarDll.reset();
    try {
        CreateArchiver<TTgz32>();
        FAIL();
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message,
                  Format(ArchiverMessages::NoArchiverDll, {"tar/tgz/taz/bz2 形式書庫", "TAR32.DLL"}));
    }
    auto second = CreateArchiver<TTar32>();  // the binding is there; its load is tried again on use
    EXPECT_THROW(second->OpenArchive(nullptr, "/x/a.tar", 0), ENoArchiverDLL);
    // The driver is released before the binding it works through.
    second.reset();
    TarDll.reset();
    SetLibrarySearchDirs({});
}

// Over our own TAR32.DLL, where it is built: real bytes, made by the system's tools.
TEST(TAR32ContentCheck, RealArchivesGiveTheirKind) {
    // The folder is a macro set by the build, and the test is skipped where no DLL was built
    // there.
    const std::string archivers = ARCKIT_ARCHIVER_DIR;
    if (!FileExists(archivers + "/TAR32.DLL")) GTEST_SKIP() << "no TAR32.DLL in " << archivers;
    for (const char* tool : {"tar", "gzip", "bzip2"})
        if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    TTempDir tmp;
    WriteFile(tmp / "m.txt", "member\n");
    const std::string in = "cd " + Quote(tmp.Path()) + " && ";
    ASSERT_EQ(RunTool(in + "tar cf a.tar m.txt && tar czf a.tar.gz m.txt && tar cjf a.tar.bz2 m.txt"
                           " && gzip -kc m.txt > m.gz && bzip2 -kc m.txt > m.bz2")
                  .exitCode,
              0);
    WriteFile(tmp / "plain.txt", "not an archive at all, just text that is long enough to look at\n");
    TarDll.reset();
    SetLibrarySearchDirs({archivers});
    // Once loaded, our DLLs stay loaded to the end of the process, as the library keeps them: what
    // they hold for their lifetime is no leak.
    static const HMODULE keptLoaded = LoadLibrary("TAR32.DLL");
    ASSERT_NE(keptLoaded, nullptr) << LastLoadError();
    // m.gz and m.bz2 hold a single file with no tar inside and still go to the tgz and bz2
    // drivers. A missing file gives none and raises nothing.
    const struct {
        const char* name;
        TArchiverType type;
    } cases[] = {
        {"a.tar", TArchiverType::atTar},        {"a.tar.gz", TArchiverType::atTgz},
        {"m.gz", TArchiverType::atTgz},         {"a.tar.bz2", TArchiverType::atBZ2},
        {"m.bz2", TArchiverType::atBZ2},        {"plain.txt", TArchiverType::atNone},
        {"missing.tar", TArchiverType::atNone},
    };
    for (const auto& c : cases) EXPECT_EQ(DetectTarArchiveType(tmp / c.name), c.type) << c.name;
    // A kind above TAR32's own goes to the nearest driver.
    if (OnPath("xz") && RunTool(in + "tar cJf a.tar.xz m.txt").exitCode == 0) {
        EXPECT_EQ(DetectTarArchiveType(tmp / "a.tar.xz"), TArchiverType::atTgz);
    }
    // Later tests must not meet this binding to the real DLL, nor the search folder that led to
    // it.
    TarDll.reset();
    SetLibrarySearchDirs({});
}
