/*
 * Runs the base driver class against a test double of an archiver DLL that logs its calls and
 * answers with preset results. A driver builds a command line, stores it in the caller's string
 * and then hands it to the DLL; the tests check the text, the logged calls and which failures
 * leave the caller's string alone. DLL bindings are globals shared by the drivers of a class, so a
 * test that alters one has to free it at its end. Response files are followed from creation to
 * removal.
 */
#include <arckit/abi/ResultCodes.h>
#include <arckit/core/Archiver.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/Format.h>
#include <arckit/platform/WindowMessages.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ArchiverDoubleControl.h"
#include "ScopedEnvironment.h"
#include "ScratchFiles.h"

using namespace arckit;

namespace {

// A driver of the tests' own: one DLL binding per class, and only the extraction builder.
TArchiverDll* TestDll = nullptr;

// Packing, deleting, updating, making SFX files and extracting to memory are not overridden, so
// these calls reach the refusals of the base class.
class TTestArchiver : public TArchiver {
public:
    void LoadDLL() override {
        // An existing binding is kept as it is, even if it has been renamed or unloaded in the
        // meantime.
        if (TestDll) return;
        TestDll = new TArchiverDll("Test 形式書庫", "TEST32.DLL", "Test");
        TestDll->Load();
    }
    void FreeDLL() override {
        delete TestDll;
        // Set back to null so that the next LoadDLL binds anew; otherwise GetDll would hand out a
        // deleted object.
        TestDll = nullptr;
    }
    TCustomArchiverDll* GetDll() override { return TestDll; }
    void BuildExtractCommand(HWND, const std::string& arc, TArchiverOptions& o, const std::string& dir,
                             const TArgList& files, bool useResponseFile, std::string& cmdLine) override {
        TCmdOpt cmd;
        // Append puts a blank before its text even when the text is empty. With the blank that
        // leads the archive name, this gives the two blanks after x in the expected lines.
        cmd.Append(o.UserOptions);
        AddArchiveAndDir(cmd, arc, dir);
        lastCount = AddFileList(cmd, o, files, useResponseFile);
        // Assigned last: a name refused by one of the calls above raises first and leaves the
        // caller's string as it was.
        cmdLine = "x" + cmd.CmdText;
    }
    // Number of names taken by the last build, whether they went on the line or into a response
    // file; -1 until a build has run.
    int lastCount = -1;
    // The constructor is protected; this lets the factory function reach it.
    friend std::unique_ptr<TTestArchiver> CreateArchiver<TTestArchiver>();

protected:
    TTestArchiver() = default;
};

TArchiverDll* MissingDll = nullptr;

class TMissingArchiver : public TTestArchiver {
public:
    void LoadDLL() override {
        if (MissingDll) return;
        // Stored before Load, which raises for this DLL. The pointer therefore stays set, the next
        // LoadDLL returns at once, and a second construction succeeds with a DLL that is not
        // loaded.
        MissingDll = new TArchiverDll("Missing 形式書庫", "MISSING32.DLL", "Missing");
        MissingDll->Load();
    }
    TCustomArchiverDll* GetDll() override { return MissingDll; }
    friend std::unique_ptr<TMissingArchiver> CreateArchiver<TMissingArchiver>();

protected:
    TMissingArchiver() = default;
};

// The file of the quoted "@<file>" argument of a command line, empty when there is none.
std::string ResponseFileOf(const std::string& cmdLine) {
    const size_t at = cmdLine.find("\"@");
    if (at == std::string::npos) return "";
    // Skips the quote and the @, then reads up to the closing quote: x "a" "@/tmp/r" gives /tmp/r.
    return cmdLine.substr(at + 2, cmdLine.find('"', at + 2) - at - 2);
}

class ArchiverTest : public ::testing::Test {
protected:
    // Declared in this order so that the driver goes before the DLL it bound.
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("full", "TEST32.DLL");
    // Creating the driver loads TEST32.DLL, so the double above must already be in place. Members
    // are initialised in the order they are declared.
    std::unique_ptr<TTestArchiver> driver = CreateArchiver<TTestArchiver>();
    TArchiverOptions options;
};

}  // namespace

TEST_F(ArchiverTest, UnsupportedOperationsRaiseTheirTextsAndCallNoEntry) {
    // Pairs an operation with the text it must raise; run takes both strings by reference so that
    // the loop can look at them afterwards.
    struct Case {
        const char* text;
        std::function<void(std::string&, std::string&)> run;
    } cases[] = {
        {ArchiverMessages::PackNotSupported,
         [&](std::string& cmd, std::string& out) {
             driver->Pack(nullptr, "a", options, "d", {"f"}, false, cmd, out);
         }},
        {ArchiverMessages::DeleteNotSupported,
         [&](std::string& cmd, std::string& out) {
             driver->Delete(nullptr, "a", options, "d", {"f"}, false, cmd, out);
         }},
        {ArchiverMessages::UpdateNotSupported,
         [&](std::string& cmd, std::string& out) {
             driver->Update(nullptr, "a", options, "d", {"f"}, false, cmd, out);
         }},
        {ArchiverMessages::SfxNotSupported,
         [&](std::string& cmd, std::string& out) { driver->MakeSfx(nullptr, "a", options, "d", cmd, out); }},
        {ArchiverMessages::ExtractMemNotSupported,
         [&](std::string& cmd, std::string&) {
             BYTE buffer[4];
             DWORD written = 0;
             driver->ExtractMem(nullptr, "a", options, "m", buffer, sizeof buffer, &written, cmd);
         }},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show that a refused operation does not even clear the command line.
        std::string cmdLine = "previous", output;
        try {
            c.run(cmdLine, output);
            FAIL() << c.text;
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, c.text);
        }
        EXPECT_EQ(cmdLine, "previous");
    }
    EXPECT_EQ(dbl->CallLog(), "");
}

TEST_F(ArchiverTest, AbstractLoadAndFreeOfTheBase) {
    // Overrides neither LoadDLL nor FreeDLL and is built directly, without the factory, so that
    // the calls below reach the base versions.
    struct Bare : TArchiver {
        TCustomArchiverDll* GetDll() override { return nullptr; }
        void BuildExtractCommand(HWND, const std::string&, TArchiverOptions&, const std::string&,
                                 const TArgList&, bool, std::string&) override {}
    } bare;
    try {
        bare.LoadDLL();
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::AbstractLoadDll);
    }
    try {
        bare.FreeDLL();
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::AbstractFreeDll);
    }
}

TEST_F(ArchiverTest, CommandLineIsStoredBeforeTheDllRunsAndResultsPassBack) {
    dbl->SetResult("Command", kErrCommandName);
    dbl->SetOutputText("bad command line");
    // The size of the string is the room offered to the DLL, here 64 characters. The DLL's text
    // ends at a NUL inside it and the size stays 64, so the text has to be read through c_str().
    std::string cmdLine, output(64, 'x');
    EXPECT_EQ(driver->Extract(nullptr, "/a.lzh", options, "/out", {"m.txt"}, false, cmdLine, output),
              kErrCommandName);
    // The directory gains its closing slash, and the blank at the end comes from appending the
    // empty UserFileList.
    EXPECT_EQ(cmdLine, "x  \"/a.lzh\" \"/out/\" \"m.txt\" ");
    EXPECT_STREQ(output.c_str(), "bad command line");
    EXPECT_EQ(output.size(), 64u);
    EXPECT_TRUE(dbl->Called("Command(x  \"/a.lzh\" \"/out/\" \"m.txt\" ,64,buffer,"));
}

TEST_F(ArchiverTest, ResponseFileOnlyWhenAskedAndNamed) {
    // The process id keeps test runs that overlap from sharing the file.
    const std::string resp =
        std::filesystem::temp_directory_path() / ("arc_resp_" + std::to_string(getpid()));
    std::string cmdLine, output;
    // Goes on the line as it stands, without quotes, after the names or after the response file
    // argument.
    options.UserFileList = "x.txt y.txt";
    driver->Extract(nullptr, "a", options, "", {"m1", "m2"}, true, cmdLine, output);
    EXPECT_EQ(cmdLine, "x  \"a\" \"m1\" \"m2\" x.txt y.txt");  // ResFileName empty: names directly
    // The not-set marker counts as no file name, just like the empty string before it.
    options.ResFileName = UnsetString;
    driver->Extract(nullptr, "a", options, "", {"m1", "m2"}, true, cmdLine, output);
    EXPECT_EQ(cmdLine, "x  \"a\" \"m1\" \"m2\" x.txt y.txt");
    options.ResFileName = resp;
    // A file name alone is not enough: with the flag false the names stay on the line.
    driver->Extract(nullptr, "a", options, "", {"m1", "m2"}, false, cmdLine, output);
    EXPECT_EQ(cmdLine, "x  \"a\" \"m1\" \"m2\" x.txt y.txt");
    driver->Extract(nullptr, "a", options, "", {"m1", "m2"}, true, cmdLine, output);
    EXPECT_EQ(cmdLine, "x  \"a\" \"@" + resp + "\" x.txt y.txt");
    // Counts the two names inside the file, not the single @ argument.
    EXPECT_EQ(driver->lastCount, 2);
    std::filesystem::remove(resp);
}

TEST_F(ArchiverTest, ArchiveNameAndDirectoryThatTheSyntaxCannotCarryAreRefused) {
    std::string cmdLine = "old", output;
    // The quote would close its argument early. Both this and the line feed below are refused
    // while the line is being built, so neither cmdLine nor the DLL sees anything of them.
    EXPECT_THROW(driver->Extract(nullptr, "/x\"y.lzh", options, "", {}, false, cmdLine, output), EArchiver);
    EXPECT_THROW(driver->Extract(nullptr, "/a.lzh", options, "/out\n-d", {}, false, cmdLine, output),
                 EArchiver);
    EXPECT_EQ(cmdLine, "old");
    EXPECT_FALSE(dbl->Called("Command"));
}

TEST_F(ArchiverTest, OpenArchivePassesTheAbsoluteName) {
    const std::string cwd = std::filesystem::current_path().string();
    // The relative name is resolved against the current directory and "sub/.." is folded away,
    // while the mode reaches the DLL unchanged.
    HARC h = driver->OpenArchive(nullptr, "sub/../a.lzh", 0x800002);
    EXPECT_TRUE(dbl->Called("OpenArchive(" + cwd + "/a.lzh,0x800002)")) << dbl->CallLog();
    TArcMemberInfo info{};
    // A non-zero answer is a plain result, not an exception, and the handle can still be closed
    // afterwards.
    EXPECT_NE(driver->FindFirst(h, info, "*.*"), 0);
    EXPECT_EQ(driver->CloseArchive(h), 0);
}

TEST_F(ArchiverTest, CheckArchiveAddsTheTwoModes) {
    EXPECT_EQ(driver->CheckArchive("/a.zip", 16, 8), 1);
    // 16 + 8 = 24: the DLL takes both modes as one number.
    EXPECT_TRUE(dbl->Called("CheckArchive(/a.zip,24)"));
}

TEST_F(ArchiverTest, OwnerWindowFieldFollowsSetAndKillWhateverTheDllAnswers) {
    HWND w = reinterpret_cast<HWND>(0x1230);
    // Makes the DLL refuse the kill: the caller gets false, yet the driver forgets the window all
    // the same.
    dbl->SetResult("KillOwnerWindowEx", 0);
    EXPECT_TRUE(driver->SetOwnerWindow(w, nullptr));
    EXPECT_TRUE(driver->HasOwnerWindow());
    EXPECT_FALSE(driver->KillOwnerWindow(w));
    EXPECT_FALSE(driver->HasOwnerWindow());

    // A DLL without the entry: the window is stored all the same, the answer is false.
    SetLibrarySearchDirs({DoubleDirectory("bare")});
    // Changes the shared binding in place; the Load further down then looks for the new name in
    // the directory set above.
    TestDll->DllFileName = "BARE32.DLL";
    TestDll->Prefix = "Bare";
    TestDll->Unload();
    EXPECT_FALSE(driver->SetOwnerWindow(w, nullptr));  // the DLL is not loaded: no entry to find
    EXPECT_TRUE(driver->HasOwnerWindow());
    TestDll->Load();
    EXPECT_FALSE(driver->SetOwnerWindow(w, nullptr));
    EXPECT_EQ(driver->OwnerWindow(), w);
    EXPECT_FALSE(driver->KillOwnerWindow(w));
    EXPECT_FALSE(driver->HasOwnerWindow());
    // The binding still carries the BARE32 name, and LoadDLL would keep it. Freeing it makes the
    // next driver bind TEST32.DLL again.
    driver->FreeDLL();
}

TEST(ArchiverConstruction, MissingDllRaisesOnTheFirstConstructionOnlyThenOnTheFirstOpen) {
    try {
        CreateArchiver<TMissingArchiver>();
        FAIL();
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::NoArchiverDll, {"Missing 形式書庫", "MISSING32.DLL"}));
    }
    auto second = CreateArchiver<TMissingArchiver>();
    // The failure skipped by the second construction comes up here, at the first call that needs
    // the DLL.
    EXPECT_THROW(second->OpenArchive(nullptr, "a", 0), ENoArchiverDLL);
    second->FreeDLL();
}

TEST_F(ArchiverTest, ArchiveAndDirectoryThatCouldBeReadAsSwitchesStayPaths) {
    // A path gets "./" in front just when its first character is - or @: "-x.lzh" becomes
    // "./-x.lzh", while "sub/-x.lzh" and absolute paths stay as they are. A directory ends in
    // exactly one slash, so "@out/" gets no second one, and an empty directory adds no argument.
    struct Case {
        const char* archive;
        const char* dir;
        const char* expected;
    } cases[] = {
        {"-x.lzh", "", "x  \"./-x.lzh\" \"m\" "},
        {"@x.lzh", "", "x  \"./@x.lzh\" \"m\" "},
        {"/abs/-x.lzh", "", "x  \"/abs/-x.lzh\" \"m\" "},
        {"sub/-x.lzh", "-out", "x  \"sub/-x.lzh\" \"./-out/\" \"m\" "},
        {"a.lzh", "@out/", "x  \"a.lzh\" \"./@out/\" \"m\" "},
        {"a.lzh", "/abs/-out", "x  \"a.lzh\" \"/abs/-out/\" \"m\" "},
    };
    for (const auto& c : cases) {
        std::string cmdLine, output;
        driver->Extract(nullptr, c.archive, options, c.dir, {"m"}, false, cmdLine, output);
        EXPECT_EQ(cmdLine, c.expected) << c.archive << " " << c.dir;
    }
}

TEST_F(ArchiverTest, NamesThatCouldBeReadAsSwitchesGoThroughAResponseFileOfTheCommand) {
    // While this lives, response files the library makes for itself land in its folder, so listing
    // the folder shows whether one was left behind.
    const testsupport::TScopedTmpDir tmp;
    std::string cmdLine, output;
    options.UserFileList = "u.txt";
    // The flag is false, but one name starting with - or @ is enough to send the whole list, m1
    // included, into a response file.
    driver->Extract(nullptr, "/a.lzh", options, "", {"m1", "-d", "@x"}, false, cmdLine, output);
    const std::string resp = ResponseFileOf(cmdLine);
    EXPECT_EQ(std::filesystem::path(resp).parent_path(), std::filesystem::path(tmp.dir.Path()));
    EXPECT_EQ(cmdLine, "x  \"/a.lzh\" \"@" + resp + "\" u.txt");
    EXPECT_EQ(driver->lastCount, 3);
    // The DLL was given the line that names the file, so the file may go only after the command
    // has run.
    EXPECT_TRUE(dbl->Called("Command(" + cmdLine + ","));
    EXPECT_TRUE(tmp.dir.List().empty()) << "left behind after the command";

    // With the caller's response file asked for and named, the names go there.
    options.ResFileName = tmp.dir / "names";
    driver->Extract(nullptr, "/a.lzh", options, "", {"m1", "-d"}, true, cmdLine, output);
    EXPECT_EQ(ResponseFileOf(cmdLine), options.ResFileName);
    // A file named by the caller stays after the command, unlike one the driver made for itself.
    EXPECT_EQ(tmp.dir.List(), std::vector<std::string>{"names"});
    EXPECT_EQ(testsupport::ReadFile(options.ResFileName), "\"m1\"\r\n\"-d\"\r\n");
    // Not asked for: the command's own again.
    driver->Extract(nullptr, "/a.lzh", options, "", {"-d"}, false, cmdLine, output);
    EXPECT_NE(ResponseFileOf(cmdLine), options.ResFileName);
    EXPECT_EQ(tmp.dir.List(), std::vector<std::string>{"names"});
}

TEST_F(ArchiverTest, ResponseFileOfTheCommandGoesOnEveryPath) {
    const testsupport::TScopedTmpDir tmp;
    std::string cmdLine = "old", output;
    // Refused while it is written.
    EXPECT_THROW(driver->Extract(nullptr, "/a.lzh", options, "", {"-d", "x\"y"}, false, cmdLine, output),
                 EArchiver);
    EXPECT_EQ(cmdLine, "old");
    EXPECT_TRUE(tmp.dir.List().empty());
    // Built and stored, then the run raises.
    std::unique_ptr<TMissingArchiver> missing;
    try {
        // Raises only while MissingDll is null. If the binding already exists, this construction
        // succeeds, so both ways end with a driver.
        missing = CreateArchiver<TMissingArchiver>();
    } catch (const ENoArchiverDLL&) {
        missing = CreateArchiver<TMissingArchiver>();  // the binding stays: this one is built
    }
    EXPECT_THROW(missing->Extract(nullptr, "/a.lzh", options, "", {"@x"}, false, cmdLine, output),
                 ENoArchiverDLL);
    // The line was stored before the DLL call raised, so it names a response file that has already
    // been removed.
    EXPECT_FALSE(ResponseFileOf(cmdLine).empty());
    EXPECT_TRUE(tmp.dir.List().empty());
    // The driver goes first, because its GetDll hands out the binding deleted next.
    missing.reset();
    delete MissingDll;  // so that a later first construction raises again
    MissingDll = nullptr;
    // Only built, never sent: the driver keeps it until it goes.
    driver->BuildExtractCommand(nullptr, "/a.lzh", options, "", {"@x"}, false, cmdLine);
    EXPECT_TRUE(std::filesystem::exists(ResponseFileOf(cmdLine)));
    driver.reset();
    EXPECT_TRUE(tmp.dir.List().empty());
}
