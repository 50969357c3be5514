/*
 * Checks the BGA driver's command lines, response file rules, DLL entry and content check against
 * a double of BGA32.DLL. The fixture leaves the options fresh, so a test sets just the switches it
 * is about and compares the whole line. Driver and content check share the global binding BgaDll,
 * which outlives a single test. The last test therefore clears it before hiding the DLL, then
 * follows the resulting error through the component.
 */
#include <arckit/core/ArchiveFile.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/BGA32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ArchiverDoubleControl.h"
#include "DriverCommands.h"
#include "ScratchFiles.h"

using namespace arckit;

using testsupport::ReadFile;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// The tests need a handle that differs from null, not a real window.
const HWND kOwner = reinterpret_cast<HWND>(uintptr_t(0x10));

// No switch is set up here: this driver builds its lines from a fresh option set, where the ARJ
// driver insists on jse and jso.
class BGA32Test : public ::testing::Test {
protected:
    // An empty dir leaves the folder out of the line altogether, which the switch tests use to
    // keep their texts short.
    std::string Build(const std::string& op, const TArgList& files = {"m.txt"},
                      const std::string& dir = "/out", bool useResponseFile = false) {
        const std::string arc = "/arc/a.gza";
        return BuildDriverCommand(*driver, op, arc, o, dir, files, useResponseFile);
    }
    // Declared in this order so that the driver goes before the DLL it bound.
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("bga", "BGA32.DLL");
    std::unique_ptr<TBGA32> driver = CreateArchiver<TBGA32>();
    TArchiverOptions o;
};

}  // namespace

// Fresh options give "-n" and "-j" on every verb; deleting drops the folder, the self-extractor the names.
TEST_F(BGA32Test, EverySlotWithAFreshOptionSet) {
    const struct {
        const char* op;
        const char* expected;
    } cases[] = {
        {"x", "x -n -j  \"/arc/a.gza\" \"/out/\" \"m.txt\" "},
        {"a", "a -n -j  \"/arc/a.gza\" \"/out/\" \"m.txt\" "},
        {"d", "d -n -j  \"/arc/a.gza\" \"m.txt\" "},
        {"s", "s -n -j  \"/arc/a.gza\" \"/out/\" "},
    };
    for (const auto& c : cases) EXPECT_EQ(Build(c.op), c.expected) << c.op;
    EXPECT_EQ(Build("s", {}, ""), "s -n -j  \"/arc/a.gza\" ");
}

TEST_F(BGA32Test, EachSwitchForExactlyTheValuesThatMeanIt) {
    // A pointer to member lets each row name the option it sets. Setting c to 1 replaces "-n" by
    // "-o"; x drops "-j" at 1 and 2 but keeps it at 0 and -1; jm becomes the number after "-l",
    // with 0 being a real level and -1 giving no switch.
    const struct {
        ShortInt TArchiverOptions::*option;
        ShortInt value;
        const char* expected;  // between the verb and the archive
    } cases[] = {
        {&TArchiverOptions::a, 1, " -a -n -j "},   {&TArchiverOptions::a, 0, " -n -j "},
        {&TArchiverOptions::c, 1, " -o -j "},      {&TArchiverOptions::c, 0, " -n -j "},
        {&TArchiverOptions::c, -1, " -n -j "},     {&TArchiverOptions::n, 1, " -n -i -j "},
        {&TArchiverOptions::n, 0, " -n -j "},      {&TArchiverOptions::r, 1, " -n -r -j "},
        {&TArchiverOptions::r, 0, " -n -j "},      {&TArchiverOptions::x, 1, " -n "},
        {&TArchiverOptions::x, 2, " -n "},         {&TArchiverOptions::x, 0, " -n -j "},
        {&TArchiverOptions::x, -1, " -n -j "},     {&TArchiverOptions::jm, 0, " -n -j -l0 "},
        {&TArchiverOptions::jm, 5, " -n -j -l5 "}, {&TArchiverOptions::jm, -1, " -n -j "},
    };
    for (const auto& c : cases) {
        // Clears the option of the row before, so that each row shows the effect of one switch
        // alone.
        o.Reset();
        o.*c.option = c.value;
        EXPECT_EQ(Build("x", {}, ""), std::string("x") + c.expected + " \"/arc/a.gza\" ") << int(c.value);
    }
    o.Reset();
    o.a = o.c = o.n = o.r = 1;
    o.x = 0;
    o.jm = 3;
    o.UserOptions = "-u";
    // The user's options come last, straight before the archive. When they are empty, as in the
    // other lines, two blanks stand in that place.
    EXPECT_EQ(Build("a", {"p"}, ""), "a -a -o -i -r -j -l3 -u \"/arc/a.gza\" \"p\" ");
}

// Without an owner window "-i" appears only for n = 1; with one it must appear for -1 and 0 too,
// and only once for 1.
TEST_F(BGA32Test, OwnerWindowAddsIWhateverN) {
    driver->SetOwnerWindow(kOwner, nullptr);
    for (ShortInt n : {ShortInt(-1), ShortInt(0), ShortInt(1)}) {
        o.n = n;
        EXPECT_EQ(Build("d"), "d -n -i -j  \"/arc/a.gza\" \"m.txt\" ") << int(n);
    }
    // Once the window is unregistered, n decides again, and -1 gives no "-i".
    driver->KillOwnerWindow(kOwner);
    o.n = -1;
    EXPECT_EQ(Build("d"), "d -n -j  \"/arc/a.gza\" \"m.txt\" ");
}

// Deleting and the self-extractor take the flag from ruOnRemoveItem (which a fresh option set holds),
// whatever the caller says; extraction and packing take the caller's.
TEST_F(BGA32Test, ResponseFileFlagsAndTheEmptyListOfTheSelfExtractor) {
    TTempDir tmp;
    o.ResFileName = tmp / "names.txt";
    const std::string at = " \"@" + o.ResFileName + "\" ";
    // The self-extractor has no names to pass on, yet the usage set asks for a response file, so
    // an empty one is written and named on the line.
    EXPECT_EQ(Build("s"), "s -n -j  \"/arc/a.gza\" \"/out/\"" + at);
    EXPECT_EQ(ReadFile(o.ResFileName), "");
    // The flag says false and the file is written all the same, because ruOnRemoveItem decides for
    // deletion.
    EXPECT_EQ(Build("d", {"m.txt"}, "/out", false), "d -n -j  \"/arc/a.gza\"" + at);
    EXPECT_EQ(ReadFile(o.ResFileName), "\"m.txt\"\r\n");
    EXPECT_EQ(Build("x", {"m.txt"}, "/out", false), "x -n -j  \"/arc/a.gza\" \"/out/\" \"m.txt\" ");
    EXPECT_EQ(Build("a", {"m.txt"}, "/out", true), "a -n -j  \"/arc/a.gza\" \"/out/\"" + at);

    // This set lacks ruOnRemoveItem, so neither verb below writes a file, not even the deletion
    // called with true.
    o.ResFileUsage = {TResFileUse::ruOnPack, TResFileUse::ruOnUnpack};
    EXPECT_EQ(Build("s"), "s -n -j  \"/arc/a.gza\" \"/out/\" ");
    EXPECT_EQ(Build("d", {"m.txt"}, "/out", true), "d -n -j  \"/arc/a.gza\" \"m.txt\" ");
}

// The double exports its command entry as "Bga" only, so a logged call proves the entry.
TEST_F(BGA32Test, CommandsGoToTheBgaEntryAndTheRestKeepTheBaseErrors) {
    std::string cmd, out;
    driver->Extract(nullptr, "/arc/a.gza", o, "/out", {"m"}, false, cmd, out);
    // Packing with an empty folder leaves that argument out, as the second expected line shows.
    driver->Pack(nullptr, "/arc/a.gza", o, "", {"p"}, false, cmd, out);
    driver->Delete(nullptr, "/arc/a.gza", o, "/out", {"m"}, false, cmd, out);
    driver->MakeSfx(nullptr, "/arc/a.gza", o, "/sfx", cmd, out);
    for (const char* line :
         {"Command(x -n -j  \"/arc/a.gza\" \"/out/\" \"m\" ,", "Command(a -n -j  \"/arc/a.gza\" \"p\" ,",
          "Command(d -n -j  \"/arc/a.gza\" \"m\" ,", "Command(s -n -j  \"/arc/a.gza\" \"/sfx/\" ,"})
        EXPECT_TRUE(dbl->Called(line)) << line << "\n" << dbl->CallLog();

    // Empties the log so that the last check covers the two refused operations alone: they must
    // raise without reaching the DLL.
    dbl->Reset();
    try {
        driver->Update(nullptr, "/arc/a.gza", o, "", {"m"}, false, cmd, out);
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::UpdateNotSupported);
    }
    BYTE buffer[4];
    DWORD written = 0;
    try {
        driver->ExtractMem(nullptr, "/arc/a.gza", o, "m", buffer, sizeof buffer, &written, cmd);
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::ExtractMemNotSupported);
    }
    EXPECT_EQ(dbl->CallLog(), "");
}

TEST_F(BGA32Test, ContentCheckOpensExistingFilesOnlyAndAlwaysCloses) {
    TTempDir tmp;
    // The content is of no account, since the double's answer to OpenArchive decides; the file
    // merely has to exist.
    WriteFile(tmp / "a.gza", "not really an archive");
    EXPECT_TRUE(IsBgaArchive(tmp / "a.gza"));
    // Comparing the whole log proves that there are exactly two calls, and that the handle closed
    // is the one that was opened.
    EXPECT_EQ(dbl->CallLog(), "OpenArchive(" + tmp / "a.gza" + ",0x800002)\nCloseArchive(0x5000)\n");
    dbl->Reset();
    dbl->SetResult("OpenArchive", 0);
    EXPECT_FALSE(IsBgaArchive(tmp / "a.gza"));
    // A failed open is followed by a close as well, with the null handle.
    EXPECT_EQ(dbl->CallLog(), "OpenArchive(" + tmp / "a.gza" + ",0x800002)\nCloseArchive(0x0)\n");
    dbl->Reset();
    EXPECT_FALSE(IsBgaArchive(tmp / "missing.gza"));
    EXPECT_FALSE(IsBgaArchive(tmp.Path()));  // a folder is no archive file
    // A missing file and a folder are turned down before the DLL is asked.
    EXPECT_EQ(dbl->CallLog(), "");
    EXPECT_NE(BgaDll.get(), nullptr);  // left loaded
}

TEST_F(BGA32Test, DriverRowAndExtensions) {
    const TArchiverFactory create = FindArchiverFactory(TArchiverType::atBga);
    ASSERT_NE(create, nullptr);
    EXPECT_NE(dynamic_cast<TBGA32*>(create().get()), nullptr);
    // Both extensions lead to the same type, whatever their case.
    EXPECT_EQ(DetectArchiverType("/x/A.GZA", true), TArchiverType::atBga);
    EXPECT_EQ(DetectArchiverType("/x/a.bza", true), TArchiverType::atBga);
}

TEST(BGA32Missing, DriverAndComponentNameTheDllAndTheCheckAnswersNo) {
    // An earlier test may have left the binding loaded, and then the missing DLL would go
    // unnoticed.
    BgaDll.reset();
    SetLibrarySearchDirs({"/nonexistent"});
    if (!FindLibraryFile("BGA32.DLL").empty()) GTEST_SKIP() << "a BGA32.DLL is installed on this machine";
    // Written out in full to pin the text a user sees; the check at the end builds the same kind
    // of message from its parts.
    const std::string message = "BGA 形式書庫 を扱うには BGA32.DLL が 必要です。";
    TTempDir tmp;
    WriteFile(tmp / "a.bza", "x");
    // What a program's user sees on opening the archive: at once, when no check has run.
    TArchiveFile file(nullptr);
    try {
        file.SetFileName(tmp / "a.bza");
        FAIL() << "no DLL, no driver";
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message, message);
    }
    // The binding stays, without a module, and is tried again by every operation that loads.
    ASSERT_NE(BgaDll.get(), nullptr);
    // The binding exists but has no module, so the check tries to load again, fails and answers
    // false instead of raising.
    EXPECT_FALSE(IsBgaArchive(tmp / "a.bza"));
    // Now that a binding exists, choosing the driver raises nothing; the error comes with the
    // first operation that needs the DLL.
    file.SetFileName(tmp / "a.gza");
    try {
        file.OpenArchive(nullptr, 0);
        FAIL() << "no DLL, no listing";
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message,
                  Format(ArchiverMessages::NoArchiverDll, {ArchiverMessages::BgaDescription, "BGA32.DLL"}));
    }
    // The search list is shared by the whole process, so it is emptied again for whatever runs
    // next.
    SetLibrarySearchDirs({});
}
