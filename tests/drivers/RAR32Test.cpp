/*
 * Checks the command lines TRar32 builds, the DLL calls it makes and the errors it raises, with a
 * scripted double in place of UNRAR32.DLL. Line-building tests go through the fixture's two
 * helpers and the shared options o, and run no command. The others call the driver itself and then
 * read the double's log. The last test stands outside the fixture because it needs the DLL to be
 * absent, so it resets the shared binding RarDll and the search folders by hand.
 */
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/RAR32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ArchiverDoubleControl.h"
#include "ScratchFiles.h"

using namespace arckit;

namespace {

using testsupport::ReadFile;
using testsupport::TTempDir;

class RAR32Test : public ::testing::Test {
protected:
    std::string Extract(const TArgList& files = {}, bool useResponseFile = false) {
        std::string cmd;
        driver->BuildExtractCommand(nullptr, "/arc/a.rar", o, "/out", files, useResponseFile, cmd);
        return cmd;
    }
    std::string ExtractMem() {
        std::string cmd;
        driver->BuildExtractMemCommand(nullptr, "/arc/a.rar", o, "doc/m.txt", cmd);
        return cmd;
    }
    // Declared in this order so that the driver goes before the DLL it bound.
    std::unique_ptr<ScopedArchiverDouble> dbl =
        std::make_unique<ScopedArchiverDouble>("unrar", "UNRAR32.DLL");
    // The double must already exist when this initializer runs, because CreateArchiver loads the
    // DLL.
    std::unique_ptr<TRar32> driver = CreateArchiver<TRar32>();
    TArchiverOptions o;
};

}  // namespace

TEST_F(RAR32Test, FreshOptionsExtractWithFoldersAndByTime) {
    // The two spaces before the archive are the place of the empty UserOptions, and the last space
    // is the place of UserFileList.
    EXPECT_EQ(Extract(), "-x -u  \"/arc/a.rar\" \"/out/\" ");
    EXPECT_EQ(Extract({"a.txt", "b c.txt"}), "-x -u  \"/arc/a.rar\" \"/out/\" \"a.txt\" \"b c.txt\" ");
    EXPECT_EQ(ExtractMem(), " -u  \"/arc/a.rar\" \"doc/m.txt\" ");
}

TEST_F(RAR32Test, SwitchesFollowTheOptions) {
    // c = 1 drops -u, and only x = 0 turns -x into -e, so x = -2 still gives -x. The row with c, m
    // and p at 1 and x at 0 therefore ends as "-e -y -s ".
    const struct {
        const char* what;
        void (*set)(TArchiverOptions&);
        const char* extract;
    } cases[] = {
        {"c=0 keeps -u", [](TArchiverOptions& o) { o.c = 0; }, "-x -u "},
        {"c=1 drops -u", [](TArchiverOptions& o) { o.c = 1; }, "-x "},
        {"m=0, p=0", [](TArchiverOptions& o) { o.m = 0, o.p = 0; }, "-x -u "},
        {"x=1", [](TArchiverOptions& o) { o.x = 1; }, "-x -u "},
        {"x=-2 is not 0", [](TArchiverOptions& o) { o.x = -2; }, "-x -u "},
        {"c, m, p, x", [](TArchiverOptions& o) { o.c = 1, o.m = 1, o.p = 1, o.x = 0; }, "-e -y -s "},
        {"m, p with -u", [](TArchiverOptions& o) { o.m = 2, o.p = 3; }, "-x -u -y -s "},
    };
    for (const auto& c : cases) {
        // Each row sets only the fields it names. Without the reset, c = 1 from the second row
        // would keep -u out of the rows after it.
        o.Reset();
        c.set(o);
        o.UserOptions = "-q";
        o.UserFileList = "z.txt";
        EXPECT_EQ(Extract({"m.txt"}), std::string(c.extract) + "-q \"/arc/a.rar\" \"/out/\" \"m.txt\" z.txt")
            << c.what;
    }
    o.Reset();
    o.c = 1, o.m = 1, o.p = 1, o.x = 0;
    // The memory line carries no -x or -e, so x = 0 leaves no trace in it.
    EXPECT_EQ(ExtractMem(), " -y -s  \"/arc/a.rar\" \"doc/m.txt\" ");
}

TEST_F(RAR32Test, APasswordReachesTheDllButNotTheKeptLine) {
    o.Password = "se cr=t";
    o.UserOptions = "-q";
    EXPECT_EQ(Extract({"m.txt"}), "-x -u \"-pse cr=t\" -q \"/arc/a.rar\" \"/out/\" \"m.txt\" ");
    EXPECT_EQ(ExtractMem(), " -u \"-pse cr=t\" -q \"/arc/a.rar\" \"doc/m.txt\" ");

    std::string cmd, out;
    driver->Extract(nullptr, "/arc/a.rar", o, "/out", {"m.txt"}, false, cmd, out);
    // The mask has eight stars for a password of seven characters, so its length says nothing
    // about the password.
    EXPECT_EQ(cmd, "-x -u \"-p********\" -q \"/arc/a.rar\" \"/out/\" \"m.txt\" ");
    EXPECT_TRUE(dbl->Called("Command(-x -u \"-pse cr=t\" -q \"/arc/a.rar\""));
    BYTE buffer[8];
    DWORD written = 0;
    dbl->SetMemoryData("abc");
    driver->ExtractMem(nullptr, "/arc/a.rar", o, "m.txt", buffer, sizeof buffer, &written, cmd);
    EXPECT_EQ(cmd, " -u \"-p********\" -q \"/arc/a.rar\" \"m.txt\" ");
    EXPECT_TRUE(dbl->Called("ExtractMem( -u \"-pse cr=t\" -q"));

    // A double quote would close the quoted -p switch early, and CR or LF would break up the line,
    // so building has to throw.
    for (const char* bad : {"a\"b", "a\rb", "a\nb"}) {
        o.Password = bad;
        try {
            Extract();
            ADD_FAILURE() << "built";
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, ArchiverMessages::PasswordNotOnCommandLine);
        }
    }
}

TEST_F(RAR32Test, ExtractionTakesTheResponseFileFromResFileUsage) {
    TTempDir tmp;
    o.ResFileName = tmp / "names.txt";
    // The caller's flag is ignored both ways.
    ASSERT_TRUE(o.ResFileUsage.Contains(TResFileUse::ruOnUnpack));
    EXPECT_EQ(Extract({"a b.txt"}, false), "-x -u  \"/arc/a.rar\" \"/out/\" \"@" + o.ResFileName + "\" ");
    EXPECT_EQ(ReadFile(o.ResFileName), "\"a b.txt\"\r\n");
    o.ResFileUsage = {};
    EXPECT_EQ(Extract({"a.txt"}, true), "-x -u  \"/arc/a.rar\" \"/out/\" \"a.txt\" ");
    // ExtractMem never asks for one for an ordinary name.
    o.Reset();
    o.ResFileName = tmp / "mem.txt";
    EXPECT_EQ(ExtractMem(), " -u  \"/arc/a.rar\" \"doc/m.txt\" ");
}

TEST_F(RAR32Test, WritingOperationsFailWithTheBaseMessagesAndRunNothing) {
    std::string cmd, out;
    // The lambdas capture the fixture and local strings, which a plain function pointer cannot
    // hold, hence std::function.
    const struct {
        const char* what;
        const char* message;
        std::function<void()> run;
    } cases[] = {
        {"pack", ArchiverMessages::PackNotSupported,
         [&] { driver->Pack(nullptr, "/arc/a.rar", o, "/in", {"m"}, false, cmd, out); }},
        {"delete", ArchiverMessages::DeleteNotSupported,
         [&] { driver->Delete(nullptr, "/arc/a.rar", o, "", {"m"}, false, cmd, out); }},
        {"update", ArchiverMessages::UpdateNotSupported,
         [&] { driver->Update(nullptr, "/arc/a.rar", o, "/in", {"m"}, false, cmd, out); }},
        {"sfx", ArchiverMessages::SfxNotSupported,
         [&] { driver->MakeSfx(nullptr, "/arc/a.rar", o, "/o", cmd, out); }},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            // Unlike FAIL, this does not leave the test, so the remaining operations are still
            // tried.
            ADD_FAILURE() << c.what;
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, c.message) << c.what;
        }
    }
    EXPECT_FALSE(dbl->Called("Command"));
}

TEST_F(RAR32Test, CommandsReachTheUnrarEntries) {
    std::string cmd, out;
    driver->Extract(nullptr, "/arc/a.rar", o, "/out", {"m.txt"}, false, cmd, out);
    // The text is matched up to the comma that ends the first logged argument, which pins the
    // whole command line.
    EXPECT_TRUE(dbl->Called("Command(-x -u  \"/arc/a.rar\" \"/out/\" \"m.txt\" ,"));
    BYTE buffer[8];
    DWORD written = 0;
    dbl->SetMemoryData("abc");
    driver->ExtractMem(nullptr, "/arc/a.rar", o, "m.txt", buffer, sizeof buffer, &written, cmd);
    EXPECT_TRUE(dbl->Called("ExtractMem( -u  \"/arc/a.rar\" \"m.txt\" ,"));
    EXPECT_EQ(written, 3u);
}

TEST_F(RAR32Test, ContentCheckOpensAndAlwaysCloses) {
    const std::string relative = std::filesystem::current_path().string() + "/relative.rar";
    EXPECT_TRUE(IsRarArchive("relative.rar"));
    // The relative name reaches the DLL as a full path, and the handle that was opened is the one
    // closed.
    EXPECT_EQ(dbl->CallLog(), "OpenArchive(" + relative + ",0x800002)\nCloseArchive(0x5000)\n");
    dbl->Reset();
    dbl->SetResult("OpenArchive", 0);
    EXPECT_FALSE(IsRarArchive("/plain.txt"));
    // A failed open still leads to a close, with the null handle.
    EXPECT_EQ(dbl->CallLog(), "OpenArchive(/plain.txt,0x800002)\nCloseArchive(0x0)\n");
    EXPECT_NE(RarDll.get(), nullptr);  // left loaded
}

TEST(RAR32Missing, LoadRaisesAndTheContentCheckAnswersNo) {
    // A binding left by an earlier test could still hold a loaded module and hide the missing DLL.
    RarDll.reset();
    SetLibrarySearchDirs({"/nonexistent"});
    if (!FindLibraryFile("UNRAR32.DLL").empty())
        GTEST_SKIP() << "an UNRAR32.DLL is installed on this machine";
    try {
        CreateArchiver<TRar32>();
        FAIL() << "no DLL, no driver";
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message,
                  Format(ArchiverMessages::NoArchiverDll, {ArchiverMessages::RarDescription, "UNRAR32.DLL"}));
    }
    // The binding stayed, without a module: the check says no rather than raising.
    ASSERT_NE(RarDll.get(), nullptr);
    EXPECT_FALSE(IsRarArchive("/x.rar"));
    // With no binding at all, the check makes one itself, as the expectation after it shows.
    RarDll.reset();
    EXPECT_FALSE(IsRarArchive("/x.rar"));
    EXPECT_NE(RarDll.get(), nullptr);
    SetLibrarySearchDirs({});
}
