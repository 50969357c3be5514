/*
 * Exercises the YZ1 driver against doubles of its DLLs: which DLL is bound, what command lines are
 * built, how a listing retries after a password, how self-extracting archives are written and how
 * files are recognised. The driver reaches its DLL through the shared Yz1Dll binding, made from
 * two global name settings, so a test sets the names first, then puts a double in place, then
 * creates the driver. The double records its calls as text, and many checks compare that log. The
 * self-extractor works on real files in temporary folders and finds its stubs through PATH.
 */
#include <arckit/core/ArchiveFile.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/core/PasswordPrompt.h>
#include <arckit/drivers/YZ1.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/Exceptions.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ArchiverDoubleControl.h"
#include "DriverCommands.h"
#include "ScopedEnvironment.h"
#include "ScratchFiles.h"

using namespace arckit;

using testsupport::ReadFile;
using testsupport::TScopedEnv;
using testsupport::TTempDir;
using testsupport::WriteFile;

namespace {

// A made-up handle that is merely passed along; the log shows it as 0x10, which tells it apart
// from no window, 0x0.
const HWND kOwner = reinterpret_cast<HWND>(uintptr_t(0x10));

// The double's password script: FindFirst answers 0x800A until the default password is `required`;
// the dialog entry writes `answer`.
void SetPasswordScript(const std::string& dllFileName, const std::string& required,
                       const std::string& answer) {
    HMODULE module = LoadLibrary(dllFileName);
    // A failed ASSERT leaves this helper only; the calling test carries on and fails later on its
    // own checks.
    ASSERT_NE(module, nullptr);
    using Proc = void (*)(const char*, const char*);
    auto set = reinterpret_cast<Proc>(GetProcAddress(module, "DoubleSetPassword"));
    ASSERT_NE(set, nullptr);
    set(required.c_str(), answer.c_str());
    // Drops just the reference taken above. The script lives in the module, so the driver's
    // binding must still hold the DLL for the script to last.
    FreeLibrary(module);
}

size_t Count(const std::string& log, const std::string& entry) {
    size_t n = 0;
    // Resumes one character after each hit, so overlapping entries would be counted as well.
    for (size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at + 1)) ++n;
    return n;
}

// Restores both DLL-name settings, and frees the binding before and after.
class TDllNames {
public:
    TDllNames(const char* primary, const char* secondary) {
        // A binding made under the old names would otherwise stay in use and the new names would
        // not be tried.
        Yz1Dll.reset();
        Yz1PrimaryDllName = primary;
        Yz1SecondaryDllName = secondary;
    }
    ~TDllNames() {
        // Freed before the names go back, so no DLL chosen under the test's names is left bound
        // for the next test.
        Yz1Dll.reset();
        Yz1PrimaryDllName = primary_;
        Yz1SecondaryDllName = secondary_;
    }
    // A copy would free the binding and restore the names a second time, at the wrong moment.
    TDllNames(const TDllNames&) = delete;
    TDllNames& operator=(const TDllNames&) = delete;

private:
    // These initialisers run before the constructor's body, so they capture the settings before it
    // overwrites them.
    const char* primary_ = Yz1PrimaryDllName;
    const char* secondary_ = Yz1SecondaryDllName;
};

// Installs a password prompt for the length of a scope and puts the previous one back. The prompt
// may capture locals by reference, so those must be declared before this object.
class TScopedPrompt {
public:
    explicit TScopedPrompt(TPasswordPrompt prompt) : old_(SetPasswordPrompt(std::move(prompt))) {}
    ~TScopedPrompt() { SetPasswordPrompt(std::move(old_)); }
    TScopedPrompt(const TScopedPrompt&) = delete;
    TScopedPrompt& operator=(const TScopedPrompt&) = delete;

private:
    TPasswordPrompt old_;
};

// The order of the members matters: the names are set, then the double is put in place, then the
// driver is created and binds it. Destruction runs backwards, so the driver goes before its
// double, and the names are restored last.
class YZ1Test : public ::testing::Test {
protected:
    // Fixes the archive name and leaves the verb, members and folder to the caller; the options
    // come from the fixture's o, which a test changes between calls.
    std::string Build(const std::string& op, const TArgList& files = {"m"}, const std::string& dir = "/out") {
        return BuildDriverCommand(*driver, op, "/arc/a.yz1", o, dir, files, false);
    }
    // FindFirst through the driver, with the archive opened for the owner window.
    int List(HWND window = kOwner) {
        HARC h = driver->OpenArchive(window, "/arc/a.yz1", 0);
        TArcMemberInfo info{};
        const int result = driver->FindFirst(h, info, "*");
        // Closed even when FindFirst failed, so each logged listing ends with CloseArchive.
        driver->CloseArchive(h);
        return result;
    }
    // Only "YZ1.DLL" is found: the primary "YYZ32.DLL" is not there.
    TDllNames names{"YYZ32.DLL", "YZ1.DLL"};
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("yz1", "YZ1.DLL");
    std::unique_ptr<TYZ1> driver = CreateArchiver<TYZ1>();
    TArchiverOptions o;
};

}  // namespace

// ---- the DLL choice ----

TEST_F(YZ1Test, SecondaryDllServesWhenThePrimaryIsAbsent) {
    ASSERT_NE(Yz1Dll.get(), nullptr);
    EXPECT_EQ(Yz1Dll->DllFileName, "YZ1.DLL");
    EXPECT_EQ(Yz1Dll->Prefix, "Yz1");
    EXPECT_EQ(Yz1Dll->Description, ArchiverMessages::Yz1Description);
    std::string cmd, out;
    driver->Extract(nullptr, "/arc/a.yz1", o, "/out", {"m"}, false, cmd, out);
    // The folder "/out" reaches the DLL with a closing slash, as "/out/".
    EXPECT_TRUE(dbl->Called("Command(x -+  \"/arc/a.yz1\" \"/out/\" \"m\" ,")) << dbl->CallLog();
}

TEST_F(YZ1Test, PrimaryDllIsTakenWhenBothAreThere) {
    // The fixture has already bound YZ1.DLL, so that binding has to go before a new choice can be
    // made.
    driver->FreeDLL();
    EXPECT_EQ(Yz1Dll.get(), nullptr);
    ScopedSearchDirs dirs({DoubleDirectory("yz1"), DoubleDirectory("yyz32")});
    ArchiverDouble primary("YYZ32.DLL");
    driver->LoadDLL();
    EXPECT_EQ(Yz1Dll->DllFileName, "YYZ32.DLL");
    std::string cmd, out;
    driver->Pack(nullptr, "/arc/a.yz1", o, "", {"p"}, false, cmd, out);
    EXPECT_TRUE(primary.Called("Command(c -+  \"/arc/a.yz1\" \"p\" ,")) << primary.CallLog();
    // The secondary double is still within reach here, so an empty record shows that the primary
    // alone was used.
    EXPECT_FALSE(dbl->Called("Command"));
}

// Does not use the fixture, whose driver could not be created without a DLL. A null name is left
// out of the message together with the joining word, and with both null only the gap between the
// spaces remains.
TEST(YZ1Missing, MessageNamesTheDllsThatAreSetAndNoBindingStays) {
    SetLibrarySearchDirs({"/nonexistent"});
    // An installed DLL would let the driver load, and there would be no message to check.
    if (!FindLibraryFile("YYZ32.DLL").empty() || !FindLibraryFile("YZ1.DLL").empty())
        GTEST_SKIP() << "a YZ1 DLL is installed on this machine";
    const struct {
        const char* primary;
        const char* secondary;
        const char* message;
    } cases[] = {
        {"YYZ32.DLL", "YZ1.DLL", "Yz1 形式書庫を扱うには YYZ32.DLL か YZ1.DLL が必要です。"},
        {nullptr, "YZ1.DLL", "Yz1 形式書庫を扱うには YZ1.DLL が必要です。"},
        {"YYZ32.DLL", nullptr, "Yz1 形式書庫を扱うには YYZ32.DLL が必要です。"},
        {nullptr, nullptr, "Yz1 形式書庫を扱うには  が必要です。"},
    };
    TTempDir tmp;
    WriteFile(tmp / "a.yz1", "x");
    for (const auto& c : cases) {
        // Restored at the end of each turn, so a row does not inherit the names of the row before.
        TDllNames names(c.primary, c.secondary);
        try {
            CreateArchiver<TYZ1>();
            FAIL() << c.message;
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, c.message);
        }
        EXPECT_EQ(Yz1Dll.get(), nullptr) << c.message;  // so the next load tries both again
        // The content check answers no when no DLL can be loaded, where creating a driver throws.
        EXPECT_FALSE(IsYz1Archive(tmp / "a.yz1"));
    }
    // What a program's user sees on opening the archive.
    TArchiveFile file(nullptr);
    try {
        // The loop's TDllNames are gone by now, so this message is built from the default names.
        file.SetFileName(tmp / "a.yz1");
        FAIL() << "no DLL, no driver";
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, "Yz1 形式書庫を扱うには YYZ32.DLL か YZ1.DLL が必要です。");
    }
    // Clears the dead folder so that it does not stay in force for later tests.
    SetLibrarySearchDirs({});
}

// ---- the command lines ----

TEST_F(YZ1Test, MethodDecidesTheLevelAndFixesCForLevelTwo) {
    // The two spaces after "-+" enclose an empty place: the user's own options go between them, as
    // "-k" does at the end of this test.
    EXPECT_EQ(Build("x"), "x -+  \"/arc/a.yz1\" \"/out/\" \"m\" ");
    const struct {
        ShortInt m, c;
        const char* expected;  // between the verb's "-+" and the archive
    } cases[] = {
        {0, 1, " -c2 -y2"}, {0, -1, " -c2 -y2"}, {2, 7, " -c2 -y2"}, {1, 3, " -c3 -y1"}, {1, -1, " -y1"},
        {9, 1, " -c1 -y0"}, {9, -1, " -y0"},     {5, -1, ""},        {5, 4, " -c4"},     {-1, 0, " -c0"},
    };
    // m of 0 or 2 gives "-c2 -y2" and overrides c, so {2, 7} loses its 7. Otherwise m of 1 gives
    // -y1, 9 gives -y0 and other values give no -y, while c is written when it is not negative:
    // {5, 4} yields just " -c4".
    for (const auto& c : cases) {
        o.m = c.m;
        o.c = c.c;
        EXPECT_EQ(Build("c", {"p"}, ""), std::string("c -+") + c.expected + "  \"/arc/a.yz1\" \"p\" ")
            << int(c.m) << "," << int(c.c);
    }
    o.Reset();
    // Reset comes first because the loop left m at -1 and c at 0, which would show up in the next
    // command line.
    o.m = 2;
    o.p = 5;
    o.x = 1;
    EXPECT_EQ(Build("c", {"p"}, ""), "c -+ -c2 -y2 -z5 -x1  \"/arc/a.yz1\" \"p\" ");
    o.Reset();
    o.n = 1;
    o.UserOptions = "-k";
    EXPECT_EQ(Build("x"), "x -+ -i -k \"/arc/a.yz1\" \"/out/\" \"m\" ");
}

TEST_F(YZ1Test, OwnerWindowAddsIWhateverN) {
    o.n = 0;
    EXPECT_EQ(Build("x"), "x -+  \"/arc/a.yz1\" \"/out/\" \"m\" ");
    // From here the window alone brings in -i, even where n is 0 or -1; the test above gets the
    // same switch from n = 1 without a window.
    driver->SetOwnerWindow(kOwner, nullptr);
    for (ShortInt n : {ShortInt(-1), ShortInt(0), ShortInt(1)}) {
        o.n = n;
        EXPECT_EQ(Build("x"), "x -+ -i  \"/arc/a.yz1\" \"/out/\" \"m\" ") << int(n);
    }
    driver->KillOwnerWindow(kOwner);
}

TEST_F(YZ1Test, DeletingUpdatingAndMemoryKeepTheBaseErrors) {
    std::string cmd = "kept", out;
    const struct {
        const char* what;
        // The member pointers are taken from TArchiver so that both rows share one call
        // expression, made on the YZ1 driver.
        int (TArchiver::*operation)(HWND, const std::string&, TArchiverOptions&, const std::string&,
                                    const TArgList&, bool, std::string&, std::string&);
        const char* message;
    } cases[] = {
        {"delete", &TArchiver::Delete, ArchiverMessages::DeleteNotSupported},
        {"update", &TArchiver::Update, ArchiverMessages::UpdateNotSupported},
    };
    for (const auto& c : cases) {
        try {
            (driver.get()->*c.operation)(nullptr, "/a.yz1", o, "/d", {"m"}, false, cmd, out);
            FAIL() << c.what;
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, c.message) << c.what;
        }
    }
    BYTE buffer[4];
    DWORD written = 0;
    try {
        driver->ExtractMem(nullptr, "/a.yz1", o, "m", buffer, sizeof buffer, &written, cmd);
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::ExtractMemNotSupported);
    }
    // The refusals come before the DLL is involved, so no command may have reached it.
    EXPECT_FALSE(dbl->Called("Command"));
}

// ---- the password retry ----

TEST_F(YZ1Test, EnteredPasswordIsSetAndListingGoesOn) {
    dbl->AddMember(ArchiverDouble::Member("secret.txt"));
    SetPasswordScript("YZ1.DLL", "pw", "pw");
    EXPECT_EQ(List(), 0);
    // Comparing the whole log fixes the order: the password is set on the open handle 0x5000 and
    // FindFirst is repeated on that same handle, without reopening the archive.
    EXPECT_EQ(dbl->CallLog(),
              "OpenArchive(/arc/a.yz1,0x0)\nFindFirst(*)\nPasswordDialog(0x10,256)\n"
              "SetDefaultPassword(0x5000,pw)\nFindFirst(*)\nCloseArchive(0x5000)\n");
}

TEST_F(YZ1Test, FourWrongPasswordsOrACancelEndWithTheDllsResult) {
    dbl->AddMember(ArchiverDouble::Member("secret.txt"));
    SetPasswordScript("YZ1.DLL", "pw", "wrong");
    EXPECT_EQ(List(), kWarnPassword);
    const std::string log = dbl->CallLog();
    // Four rounds of FindFirst, dialog and set; the fourth password is set, but no fifth FindFirst
    // follows.
    EXPECT_EQ(Count(log, "FindFirst("), 4u) << log;
    EXPECT_EQ(Count(log, "PasswordDialog(0x10,256)"), 4u) << log;
    EXPECT_EQ(Count(log, "SetDefaultPassword(0x5000,wrong)"), 4u) << log;

    dbl->Reset();
    SetPasswordScript("YZ1.DLL", "pw", "pw");
    dbl->SetResult("PasswordDialog", -1);
    // 32778 is 0x800A, the result of the first FindFirst. The dialog's -1 is a cancel, so the log
    // has neither a SetDefaultPassword nor a second FindFirst.
    EXPECT_EQ(List(nullptr), 32778);
    EXPECT_EQ(dbl->CallLog(),
              "OpenArchive(/arc/a.yz1,0x0)\nFindFirst(*)\nPasswordDialog(0x0,256)\nCloseArchive(0x5000)\n");
}

TEST_F(YZ1Test, OtherResultsAndFindNextAreNotRetried) {
    dbl->SetResult("FindFirst", 0x8006);
    EXPECT_EQ(List(), 0x8006);
    // FindFirst has to succeed again, so that the password result comes from FindNext alone.
    dbl->SetResult("FindFirst", 0);
    dbl->SetResult("FindNext", kWarnPassword);
    dbl->AddMember(ArchiverDouble::Member("a"));
    HARC h = driver->OpenArchive(kOwner, "/arc/a.yz1", 0);
    TArcMemberInfo info{};
    EXPECT_EQ(driver->FindFirst(h, info, "*"), 0);
    EXPECT_EQ(driver->FindNext(h, info), kWarnPassword);
    driver->CloseArchive(h);
    EXPECT_FALSE(dbl->Called("PasswordDialog")) << dbl->CallLog();
}

// A DLL without a dialog of its own asks the program's prompt, with the same owner and buffer.
TEST(YZ1PasswordPrompt, DllWithoutADialogAsksTheProgramsPrompt) {
    TDllNames names("YYZ32.DLL", "YZ1.DLL");
    ScopedArchiverDouble dbl("yz1nodialog", "YZ1.DLL");
    auto driver = CreateArchiver<TYZ1>();
    dbl.AddMember(ArchiverDouble::Member("secret.txt"));
    // The answer is left empty because this double has no dialog entry to write it.
    SetPasswordScript("YZ1.DLL", "pw", "");
    auto list = [&] {
        HARC h = driver->OpenArchive(kOwner, "/arc/a.yz1", 0);
        TArcMemberInfo info{};
        const int result = driver->FindFirst(h, info, "*");
        driver->CloseArchive(h);
        return result;
    };
    EXPECT_EQ(list(), kWarnPassword);  // no prompt installed: cancelled
    EXPECT_FALSE(dbl.Called("SetDefaultPassword")) << dbl.CallLog();

    dbl.Reset();
    dbl.AddMember(ArchiverDouble::Member("secret.txt"));
    SetPasswordScript("YZ1.DLL", "pw", "");
    HWND askedOwner = nullptr;
    DWORD askedSize = 0;
    {
        // The block ends this prompt's life before the last part installs its own; the results are
        // kept in locals declared outside it.
        TScopedPrompt prompt([&](HWND owner, char* buffer, DWORD size) {
            askedOwner = owner;
            askedSize = size;
            std::strcpy(buffer, "pw");
            // 0 means that a password was entered.
            return 0;
        });
        EXPECT_EQ(list(), 0);
    }
    EXPECT_EQ(askedOwner, kOwner);
    EXPECT_EQ(askedSize, 256u);
    EXPECT_TRUE(dbl.Called("SetDefaultPassword(0x5000,pw)")) << dbl.CallLog();

    // A prompt that fills the whole buffer without a terminator: the password is cut at its end.
    dbl.Reset();
    dbl.AddMember(ArchiverDouble::Member("secret.txt"));
    SetPasswordScript("YZ1.DLL", "pw", "");
    TScopedPrompt prompt([](HWND, char* buffer, DWORD size) {
        // All 256 bytes are filled, but 255 characters reach the DLL, because the last byte has to
        // hold the terminator. They do not match "pw", so the listing still ends with the password
        // result.
        std::memset(buffer, 'a', size);
        return 0;
    });
    EXPECT_EQ(list(), kWarnPassword);
    EXPECT_TRUE(dbl.Called("SetDefaultPassword(0x5000," + std::string(255, 'a') + ")")) << dbl.CallLog();
}

// The cached password entries go with the DLL they came from: a DLL loaded later is asked for its own.
TEST_F(YZ1Test, UnloadingForgetsThePasswordEntries) {
    dbl->AddMember(ArchiverDouble::Member("secret.txt"));
    SetPasswordScript("YZ1.DLL", "pw", "pw");
    EXPECT_EQ(List(), 0);
    // The first listing has looked the entry up, so there is a cached pointer for the unload to
    // forget.
    ASSERT_NE(Yz1Dll->PasswordDialogProc, nullptr);
    Yz1Dll->Unload();
    // Takes over the same file name with a DLL that has no dialog, so a kept pointer would lead
    // into the DLL just unloaded.
    ScopedArchiverDouble other("yz1nodialog", "YZ1.DLL");
    Yz1Dll->Load();
    SetPasswordScript("YZ1.DLL", "pw", "");
    dbl->Reset();
    // No dialog and no installed prompt counts as a cancel, so the password result comes back.
    EXPECT_EQ(List(), kWarnPassword);
    EXPECT_FALSE(dbl->Called("PasswordDialog")) << dbl->CallLog();
    EXPECT_EQ(Yz1Dll->PasswordDialogProc, nullptr);
}

// ---- the self-extractor ----

class YZ1SfxTest : public YZ1Test {
protected:
    // Stubs are found on PATH, which holds the stub folder only.
    TTempDir stubs;
    TTempDir work;
    // Declared after stubs because it needs that folder's path; PATH is restored before the folder
    // object is destroyed.
    TScopedEnv path{"PATH", stubs.Path()};
    std::string Make(const std::string& arc, const std::string& dir = "") {
        // The preset "kept" shows that MakeSfx leaves both strings alone, as it runs no DLL
        // command.
        std::string cmd = "kept", out = "kept";
        EXPECT_EQ(driver->MakeSfx(nullptr, arc, o, dir, cmd, out), 0);
        EXPECT_EQ(cmd, "kept");
        EXPECT_EQ(out, "kept");
        return cmd;
    }
};

TEST_F(YZ1SfxTest, StubArchiveAndBigEndianSizeAndNoDllCall) {
    const std::string stub(2048, 'S');
    std::string archive(1000, 'A');
    // A distinct first byte makes a shifted or truncated archive start visible.
    archive[0] = 'Y';
    WriteFile(stubs / "yzdos16.sfx", stub);
    WriteFile(work / "a.yz1", archive);
    Make(work / "a.yz1");
    const std::string exe = ReadFile(work / "a.exe");
    // 2048 bytes of stub, 1000 of archive and 4 of size make 3052.
    ASSERT_EQ(exe.size(), 3052u);
    EXPECT_EQ(exe.substr(0, 2048), stub);
    EXPECT_EQ(exe.substr(2048, 1000), archive);
    // 1000 is 0x03E8, stored with the high byte first. The explicit length 4 is needed because the
    // literal starts with zero bytes, which would otherwise end the string.
    EXPECT_EQ(exe.substr(3048), std::string("\x00\x00\x03\xE8", 4));
    EXPECT_EQ(dbl->CallLog(), "");
    EXPECT_EQ(work.List(), (std::vector<std::string>{"a.exe", "a.yz1"}));  // no partial file left

    // An existing output is replaced whole.
    WriteFile(work / "a.yz1", std::string(4, 'B'));
    Make(work / "a.yz1");
    // Reads to the end of the file, so bytes left over from the longer first output would show up
    // after the 8 expected ones.
    EXPECT_EQ(ReadFile(work / "a.exe").substr(2048),
              std::string(4, 'B') + std::string("\x00\x00\x00\x04", 4));
}

TEST_F(YZ1SfxTest, FlavourFollowsGwAndTheWin32StubsInTheirOrder) {
    WriteFile(work / "a.yz1", "A");
    WriteFile(stubs / "yzdos16.sfx", "dos");
    WriteFile(stubs / "yzdec.exe", "dec");
    // Each stub here is three letters long, so the first three bytes of the output name the one
    // that was used.
    const auto stubOf = [&] { return ReadFile(work / "a.exe").substr(0, 3); };
    const struct {
        ShortInt gw;
        const char* stub;
    } cases[] = {{-1, "dos"}, {0, "dos"}, {1, "dec"}};
    for (const auto& c : cases) {
        o.gw = c.gw;
        Make(work / "a.yz1");
        EXPECT_EQ(stubOf(), c.stub) << int(c.gw);
    }
    // Added only after the loop: it is preferred to yzdec.exe and would have changed the result
    // for gw = 1.
    WriteFile(stubs / "yzw32cui.sfx", "cui");
    o.gw = 2;
    Make(work / "a.yz1");
    EXPECT_EQ(stubOf(), "cui");
}

TEST_F(YZ1SfxTest, MissingStubsNameWhatIsNeeded) {
    WriteFile(work / "a.yz1", "A");
    WriteFile(stubs / "yzw32cui.sfx", "cui");  // the Win32 stub does not stand in for the DOS one
    const struct {
        ShortInt gw;
        const char* message;
    } cases[] = {
        {-1, "yz1 書庫からのDOS自己解凍書庫の作成には yzdos16.sfx が必要です。"},
        {1, "yz1 書庫からのWin32自己解凍書庫の作成には yzw32cui.sfx か yzdec.exe が必要です。"},
    };
    for (const auto& c : cases) {
        // The first row needs this stub present to show that it does not serve for DOS; the Win32
        // row needs both of its stubs gone.
        if (c.gw > 0) std::filesystem::remove(stubs / "yzw32cui.sfx");
        o.gw = c.gw;
        std::string cmd = "kept", out = "kept";
        try {
            driver->MakeSfx(nullptr, work / "a.yz1", o, "", cmd, out);
            FAIL() << c.message;
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, c.message);
        }
        EXPECT_EQ(cmd, "kept");
    }
    // The failure must leave no output behind, not even a partial one.
    EXPECT_EQ(work.List(), std::vector<std::string>{"a.yz1"});
}

// Only the last extension is replaced, so "a.b.yz1" becomes "a.b.exe". A dot in a folder name does
// not count: "/d.v1/arc" has no extension and gets ".exe" appended. A slash at the end of dir is
// not doubled.
TEST(YZ1SfxPath, ExtensionReplacedAndDirTakesTheFileName) {
    const struct {
        const char* arc;
        const char* dir;
        const char* expected;
    } cases[] = {
        {"/d/a.yz1", "", "/d/a.exe"},        {"/d/a.yz1", "/out", "/out/a.exe"},
        {"/d/a.yz1", "/out/", "/out/a.exe"}, {"/d/a.b.yz1", "", "/d/a.b.exe"},
        {"/d.v1/arc", "", "/d.v1/arc.exe"},  {"arc", "/out", "/out/arc.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Yz1SfxOutputPath(c.arc, c.dir), c.expected) << c.arc << " " << c.dir;
}

TEST_F(YZ1SfxTest, WritesIntoDirAndRefusesToOverwriteAnInput) {
    WriteFile(stubs / "yzdos16.sfx", "dos");
    WriteFile(work / "a.yz1", "A");
    std::filesystem::create_directory(work / "out");
    Make(work / "a.yz1", work / "out");
    // Three bytes of stub, one of archive and the size 1 in four bytes, 8 in all.
    EXPECT_EQ(ReadFile(work / "out/a.exe"), std::string("dosA\x00\x00\x00\x01", 8));

    // An archive named .exe would be its own output.
    WriteFile(work / "b.exe", "B");
    std::string cmd, out;
    try {
        driver->MakeSfx(nullptr, work / "b.exe", o, "", cmd, out);
        FAIL();
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::SfxOutputIsInput, {work / "b.exe"}));
    }
    // The input is unchanged, so the refusal came before anything was written to it.
    EXPECT_EQ(ReadFile(work / "b.exe"), "B");

    // A missing archive: the platform's open error, and nothing written.
    try {
        driver->MakeSfx(nullptr, work / "none.yz1", o, "", cmd, out);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_NE(e.Message.find(work / "none.yz1"), std::string::npos) << e.Message;
    }
    EXPECT_EQ(work.List(), (std::vector<std::string>{"a.yz1", "b.exe", "out"}));
}

// ---- the content check and detection ----

TEST_F(YZ1Test, ContentCheckOpensExistingFilesWithoutAWindow) {
    TTempDir tmp;
    WriteFile(tmp / "a.yz1", "x");
    List();  // leaves kOwner as the owner window
    dbl->Reset();
    EXPECT_TRUE(IsYz1Archive(tmp / "a.yz1"));
    // The slash operator binds tighter than +, so the path is joined first and then placed in the
    // expected text.
    EXPECT_EQ(dbl->CallLog(), "OpenArchive(" + tmp / "a.yz1" + ",0x800002)\nCloseArchive(0x5000)\n");
    // The check must drop the owner left by the listing, so that it runs without a window.
    EXPECT_EQ(Yz1Dll->OwnerWindow, nullptr);
    dbl->Reset();
    dbl->SetResult("OpenArchive", 0);
    EXPECT_FALSE(IsYz1Archive(tmp / "a.yz1"));
    dbl->Reset();
    // A file that does not exist is turned down before the DLL is asked, hence the empty log.
    EXPECT_FALSE(IsYz1Archive(tmp / "missing.yz1"));
    EXPECT_EQ(dbl->CallLog(), "");
}

TEST_F(YZ1Test, DriverRowAndDetectionOrderAfterBga) {
    const TArchiverFactory create = FindArchiverFactory(TArchiverType::atYz1);
    ASSERT_NE(create, nullptr);
    // The temporary driver lives until the end of this statement, so the raw pointer is valid for
    // the cast.
    EXPECT_NE(dynamic_cast<TYZ1*>(create().get()), nullptr);
    EXPECT_EQ(DetectArchiverType("/x/A.YZ1", true), TArchiverType::atYz1);

    // Both DLLs accept the file: YZ1 comes after BGA in the fixed order and wins.
    TTempDir tmp;
    WriteFile(tmp / "both.exe", "neither format's bytes");
    ScopedSearchDirs dirs({DoubleDirectory("yz1"), DoubleDirectory("bga")});
    ArchiverDouble bga("BGA32.DLL");
    EXPECT_EQ(DetectArchiverType(tmp / "both.exe", true), TArchiverType::atYz1);
    // BGA was asked and said yes, so YZ1 won by coming later and not because BGA was skipped.
    EXPECT_TRUE(bga.Called("OpenArchive(" + tmp / "both.exe" + ",0x800002)")) << bga.CallLog();
    // With YZ1 saying no, BGA's yes is the last one left.
    dbl->SetResult("OpenArchive", 0);
    EXPECT_EQ(DetectArchiverType(tmp / "both.exe", true), TArchiverType::atBga);
}
