#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/core/ArchiverTypes.h>
#include <arckit/drivers/ZIP32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/FileNames.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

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

// A made-up handle that the log shows again as SetOwnerWindowEx(0x1234).
const HWND kOwner = reinterpret_cast<HWND>(uintptr_t(0x1234));

// A ZIP driver over the given test variants of the three DLLs (any of them may be left out).
class ZIP32Test : public ::testing::Test {
protected:
    // The driver and the binding go before the doubles whose code they point into. The search
    // folders are cleared last, so the next test does not inherit them.
    void TearDown() override {
        driver.reset();
        ZipDll.reset();
        doubles.clear();
        SetLibrarySearchDirs({});
    }

    // Points the DLL search at the variants, makes a fresh shared binding and a driver over it.
    // The doubles are loaded (and reset) before the driver, so their logs hold all it did.
    void Use(const std::vector<std::string>& variants) {
        // Same order as in TearDown. It lets a test call Use again and start over with other DLLs.
        driver.reset();
        ZipDll.reset();
        doubles.clear();
        std::vector<std::string> dirs;
        for (const auto& v : variants) dirs.push_back(DoubleDirectory(v));
        SetLibrarySearchDirs(dirs);
        for (const auto& v : variants) Dll(FileNameOf(v));
        driver = CreateArchiver<TZip32>();
    }

    // Goes by the start of the name, so "unzipnoex" and "zip32jpackonly" stand for the same files
    // as the plain variants. Whatever fits neither prefix, a misspelt name included, becomes
    // LMZIP32.DLL.
    static std::string FileNameOf(const std::string& variant) {
        if (variant.starts_with("unzip")) return "UNZIP32.DLL";
        if (variant.starts_with("zip32j")) return "ZIP32J.DLL";
        return "LMZIP32.DLL";
    }

    // The double of that file name among the variants in use (loaded once, reset then).
    ArchiverDouble& Dll(const std::string& fileName) {
        // The lookup adds an empty slot for a new name, which the next line fills. The reference
        // returned stays good while other doubles are added, but not past the next Use, which
        // clears the map.
        auto& d = doubles[fileName];
        if (!d) d = std::make_unique<ArchiverDouble>(fileName);
        return *d;
    }

    std::string Build(const std::string& op, const TArgList& files = {"m.txt"},
                      const std::string& dir = "/out", bool useResponseFile = false) {
        const std::string arc = "/arc/a.zip";
        return BuildDriverCommand(*driver, op, arc, o, dir, files, useResponseFile);
    }

    // Keyed by DLL file name, not by variant, so two variants of one DLL share a slot and cannot
    // be in use side by side.
    std::map<std::string, std::unique_ptr<ArchiverDouble>> doubles;
    std::unique_ptr<TZip32> driver;
    TArchiverOptions o;
};

// Whether a real DLL of that name would be found without the test directories.
bool InstalledOnThisMachine(const std::string& fileName) {
    // Clears the search folders and leaves them so; a test has to call this before Use, not after
    // it.
    SetLibrarySearchDirs({});
    return !FindLibraryFile(fileName).empty();
}

std::string ZipEntryMissing(const std::string& entry) {
    return Format(ArchiverMessages::ZipEntryNotFound, {entry});
}

DoubleMember MemberWithEx(const std::string& name, uint64_t size, uint64_t packed) {
    // The casts keep the low 32 bits, as the old fields of a real record would; the full sizes
    // follow in the 64-bit fields.
    DoubleMember m = ArchiverDouble::Member(name, DWORD(size), DWORD(packed));
    m.hasEx = 1;
    m.size64 = size;
    m.packed64 = packed;
    // The three low halves differ, so a mix-up between the time entries shows in the value.
    m.writeTime = FILETIME{0x11111111, 0x01d00000};
    m.accessTime = FILETIME{0x22222222, 0x01d00000};
    m.createTime = FILETIME{0x33333333, 0x01d00000};
    return m;
}

}  // namespace

TEST(ZipConvertFileName, MarksALeadingDashAndBracketsAndTurnsBackslashes) {
    // A leading "-" becomes "[-]", every "[" becomes "[[]", and a backslash becomes a slash, while
    // "]" stays. So "-x\[y]" turns into "[-]x/[[]y]": the dash, the backslash and the bracket
    // change, the rest is copied.
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"-a\\b[1].txt", "[-]a/b[[]1].txt"},
        {"-x\\[y]", "[-]x/[[]y]"},
        {"--", "[-]-"},  // only the first dash
        {"a-b]", "a-b]"},
        {"[[", "[[][[]"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ZipConvertFileName(c.name), c.expected) << c.name;
}

TEST_F(ZIP32Test, DefaultOptionsGiveTheseCommandLines) {
    Use({"unzip", "zip32j"});
    // With no names the line ends after the folder. The double blank before the archive is the
    // empty place of the user's options.
    EXPECT_EQ(Build("extract", {}), "-x  \"/arc/a.zip\" \"/out/\" ");
    EXPECT_EQ(Build("extract"), "-x  \"/arc/a.zip\" \"/out/\" \"m.txt\" ");
    // Packing has no verb, so the line begins with the blank in front of its first switch.
    EXPECT_EQ(Build("pack"), " -D  \"/arc/a.zip\" \"/out/\" \"m.txt\" ");
    // Deleting is passed "/out" like the others, but its line carries no folder.
    EXPECT_EQ(Build("delete"), "-d -D  \"/arc/a.zip\" \"m.txt\" ");
    EXPECT_EQ(Build("update"), "-f -D  \"/arc/a.zip\" \"/out/\" \"m.txt\" ");
    // Neither verb nor switch nor user text: only the blanks around their places are left.
    EXPECT_EQ(Build("mem"), "  \"/arc/a.zip\" \"m.txt\" ");
}

TEST_F(ZIP32Test, ZipSwitchesFollowTheOptions) {
    Use({"unzip", "zip32j"});
    const struct {
        const char* what;
        // Lambdas without captures turn into plain function pointers, so they have to take the
        // options as an argument instead of using the fixture's o.
        void (*set)(TArchiverOptions&);
        const char* switches;
    } cases[] = {
        {"a=0", [](TArchiverOptions& o) { o.a = 0; }, " -D"},
        {"a=1", [](TArchiverOptions& o) { o.a = 1; }, " -S -D"},
        {"a=2", [](TArchiverOptions& o) { o.a = 2; }, " -S"},
        {"n, r", [](TArchiverOptions& o) { o.n = 1, o.r = 1; }, " -D -q -r -o"},
        {"jm=0", [](TArchiverOptions& o) { o.jm = 0; }, " -D -0"},
        {"jm=-1", [](TArchiverOptions& o) { o.jm = -1; }, " -D"},
        {"the others",
         [](TArchiverOptions& o) { o.l = 1, o.u = 1, o.x = 0, o.jc = 1, o.ji = 1, o.jm = 9, o.gd = 1; },
         " -D -v -u -j -FF -k -9 -J"},
        {"x=1", [](TArchiverOptions& o) { o.x = 1; }, " -D"},
    };
    for (const auto& c : cases) {
        // Reset clears the user texts as well as the numbers, so it comes first and the texts are
        // set again in each round.
        o.Reset();
        c.set(o);
        o.UserOptions = "-z";
        o.UserFileList = "x.txt";
        // The user's file list goes last, without quotes, and no blank follows it. The row jm=0
        // expects -0 and jm=-1 expects no such switch, so 0 is a real value and not "unset".
        EXPECT_EQ(Build("pack"), std::string(c.switches) + " -z \"/arc/a.zip\" \"/out/\" \"m.txt\" x.txt")
            << c.what;
        // Deleting takes the same switches as packing, behind its "-d" and without the folder.
        EXPECT_EQ(Build("delete"), "-d" + std::string(c.switches) + " -z \"/arc/a.zip\" \"m.txt\" x.txt")
            << c.what;
    }
}

TEST_F(ZIP32Test, UnzipSwitchesFollowTheOptionsAndTheOwnerWindow) {
    Use({"unzip", "zip32j"});
    const struct {
        const char* what;
        void (*set)(TArchiverOptions&);
        // The rows with c=2 and n=0 expect no switch at all, and in the last row the switches keep
        // a fixed order.
        const char* switches;
    } cases[] = {
        {"c=1", [](TArchiverOptions& o) { o.c = 1; }, " -o"},
        {"c=2", [](TArchiverOptions& o) { o.c = 2; }, ""},
        {"n=1", [](TArchiverOptions& o) { o.n = 1; }, " --i"},
        {"n=0", [](TArchiverOptions& o) { o.n = 0; }, ""},
        {"x=0", [](TArchiverOptions& o) { o.x = 0; }, " -j"},
        {"all", [](TArchiverOptions& o) { o.c = 1, o.n = 1, o.x = 0; }, " -o --i -j"},
    };
    for (const auto& c : cases) {
        o.Reset();
        c.set(o);
        EXPECT_EQ(Build("extract"), "-x" + std::string(c.switches) + "  \"/arc/a.zip\" \"/out/\" \"m.txt\" ")
            << c.what;
    }
    o.Reset();
    EXPECT_TRUE(driver->SetOwnerWindow(kOwner, nullptr));
    // The owner window alone brings --i, with the options at their defaults. The next line shows
    // it for extraction to memory too.
    EXPECT_EQ(Build("extract"), "-x --i  \"/arc/a.zip\" \"/out/\" \"m.txt\" ");
    EXPECT_EQ(Build("mem"), " --i  \"/arc/a.zip\" \"m.txt\" ");
}

// The password reaches the DLL where the switches end, as "-P" and a quoted token; the line the
// caller keeps has it masked. An encryption is named only when there is a password.
TEST_F(ZIP32Test, APasswordReachesTheDllButNotTheKeptLine) {
    Use({"unzip", "zip32j"});
    o.Password = "se cr=t";
    o.UserOptions = "-z";
    EXPECT_EQ(Build("pack"), " -D -P \"se cr=t\" -z \"/arc/a.zip\" \"/out/\" \"m.txt\" ");
    EXPECT_EQ(Build("extract"), "-x -P \"se cr=t\" -z \"/arc/a.zip\" \"/out/\" \"m.txt\" ");
    EXPECT_EQ(Build("mem"), " -P \"se cr=t\" -z \"/arc/a.zip\" \"m.txt\" ");
    o.Encryption = "ZipCrypto";
    EXPECT_EQ(Build("update"), "-f -D -em=ZipCrypto -P \"se cr=t\" -z \"/arc/a.zip\" \"/out/\" \"m.txt\" ");
    o.Password.clear();
    EXPECT_EQ(Build("pack"), " -D -z \"/arc/a.zip\" \"/out/\" \"m.txt\" ");

    o.Password = "se cr=t";
    std::string cmd, out;
    driver->Pack(nullptr, "/arc/a.zip", o, "/in", {"m.txt"}, false, cmd, out);
    EXPECT_EQ(cmd, " -D -em=ZipCrypto -P \"********\" -z \"/arc/a.zip\" \"/in/\" \"m.txt\" ");
    driver->Extract(nullptr, "/arc/a.zip", o, "/out", {"m.txt"}, false, cmd, out);
    EXPECT_EQ(cmd, "-x -P \"********\" -z \"/arc/a.zip\" \"/out/\" \"m.txt\" ");
    const std::string log = Dll("ZIP32J.DLL").CallLog() + Dll("UNZIP32.DLL").CallLog();
    EXPECT_NE(log.find("-P \"se cr=t\" -z \"/arc/a.zip\" \"/in/\""), std::string::npos) << log;
    EXPECT_NE(log.find("-x -P \"se cr=t\" -z"), std::string::npos) << log;

    // A quote would end the token early and CR or LF the command.
    for (const char* bad : {"a\"b", "a\rb", "a\nb"}) {
        o.Password = bad;
        try {
            Build("pack");
            ADD_FAILURE() << "built";
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, ArchiverMessages::PasswordNotOnCommandLine);
        }
    }
    o.Reset();
    EXPECT_TRUE(o.Password.empty());
    EXPECT_TRUE(o.Encryption.empty());
}

TEST_F(ZIP32Test, FileNamesAreConvertedAlsoInAResponseFile) {
    Use({"unzip", "zip32j"});
    // The leading dash, the backslash and the opening bracket are rewritten, so that the DLL takes
    // the name literally and not as a switch or a pattern.
    EXPECT_EQ(Build("extract", {"-x\\[y]"}), "-x  \"/arc/a.zip\" \"/out/\" \"[-]x/[[]y]\" ");
    EXPECT_EQ(Build("update", {"-x\\[y]"}), "-f -D  \"/arc/a.zip\" \"/out/\" \"[-]x/[[]y]\" ");
    // Not the archive, the folder or the user's texts.
    o.UserOptions = "-[u]";
    o.UserFileList = "-[l]";
    std::string cmd;
    driver->BuildExtractCommand(nullptr, "/-[a].zip", o, "/-[d]", {"-x\\[y]"}, false, cmd);
    // The archive, the folder and both user texts keep their dashes and brackets. The folder gains
    // just its closing slash.
    EXPECT_EQ(cmd, "-x -[u] \"/-[a].zip\" \"/-[d]/\" \"[-]x/[[]y]\" -[l]");

    TTempDir tmp;
    o.Reset();
    o.ResFileName = tmp / "names.txt";
    // The names go to the file, and the line holds a single quoted "@" argument in their place.
    // The empty folder leaves no argument.
    EXPECT_EQ(Build("extract", {"-x\\[y]", "b"}, "", true), "-x  \"/arc/a.zip\" \"@" + o.ResFileName + "\" ");
    // One quoted name to a line, each ended by CR LF, and converted just as on the command line.
    EXPECT_EQ(ReadFile(o.ResFileName), "\"[-]x/[[]y]\"\r\n\"b\"\r\n");
    // The flag is the caller's: without it the names go on the line.
    EXPECT_EQ(Build("delete", {"b"}, "", false), "-d -D  \"/arc/a.zip\" \"b\" ");
}

TEST_F(ZIP32Test, WithUnzipAndZip32jTheListingEntriesPreferZip32j) {
    Use({"unzip", "zip32j"});
    TArcMemberInfo info{};
    // FindFirst needs a member to report, and the double that is expected to answer must be the
    // one to hold it.
    Dll("ZIP32J.DLL").AddMember(ArchiverDouble::Member("m.txt"));
    const HARC h = driver->OpenArchive(nullptr, "/arc/a.zip", 0);
    EXPECT_EQ(driver->FindFirst(h, info, "*"), 0);
    EXPECT_EQ(driver->CloseArchive(h), 0);
    EXPECT_EQ(Dll("ZIP32J.DLL").CallLog(),
              "OpenArchive(/arc/a.zip,0x0)\nFindFirst(*)\nCloseArchive(0x5000)\n");
    // UNZIP32 has the listing entries too, so its empty log shows the preference and not a lack of
    // choice.
    EXPECT_EQ(Dll("UNZIP32.DLL").CallLog(), "");

    // Checking and extracting go to UNZIP32 first, packing to ZIP32J.
    EXPECT_EQ(driver->CheckArchive("/arc/a.zip", 16, 0), 1);
    std::string cmd, out;
    driver->Extract(nullptr, "/arc/a.zip", o, "/out", {"m.txt"}, false, cmd, out);
    driver->Pack(nullptr, "/arc/a.zip", o, "/in", {"m.txt"}, false, cmd, out);
    // The whole log is compared, so it also shows that the Pack call did not come here.
    EXPECT_EQ(Dll("UNZIP32.DLL").CallLog(),
              "CheckArchive(/arc/a.zip,16)\nCommand(-x  \"/arc/a.zip\" \"/out/\" \"m.txt\" ,0,null,0x0)\n");
    EXPECT_TRUE(Dll("ZIP32J.DLL").Called("Command( -D  \"/arc/a.zip\" \"/in/\" \"m.txt\" ,0,null,0x0)"));
}

TEST_F(ZIP32Test, WithAZip32jThatOnlyPacksTheListingEntriesComeFromUnzip) {
    Use({"unzip", "zip32jpackonly"});
    const HARC h = driver->OpenArchive(nullptr, "/arc/a.zip", 0);
    driver->CloseArchive(h);
    EXPECT_EQ(Dll("UNZIP32.DLL").CallLog(), "OpenArchive(/arc/a.zip,0x0)\nCloseArchive(0x5000)\n");
    EXPECT_EQ(Dll("ZIP32J.DLL").CallLog(), "");

    // That ZIP32J alone: a DLL is loaded but has no listing entry, and the entry is what is named.
    Use({"zip32jpackonly"});
    try {
        driver->OpenArchive(nullptr, "/arc/a.zip", 0);
        FAIL();
    } catch (const ENoArchiverDLL&) {
        FAIL() << "a DLL is loaded";
    } catch (const EEntryNotFound& e) {
        EXPECT_EQ(e.Message, ZipEntryMissing("UnZipOpenArchive"));
    }
}

TEST_F(ZIP32Test, OnlyLmzipServesEverythingButTheSelfExtractor) {
    Use({"lmzip"});
    auto& lmzip = Dll("LMZIP32.DLL");
    lmzip.AddMember(MemberWithEx("m.txt", 300, 200));

    // Listing, through the "Unzip..." spellings, the optional time entries included.
    TArcMemberInfo info{};
    const HARC h = driver->OpenArchive(nullptr, "/arc/a.zip", 0);
    ASSERT_EQ(driver->FindFirst(h, info, "*"), 0);
    // Copied into locals first: EXPECT_EQ takes its arguments by reference, and a reference cannot
    // be bound to a field of a packed record.
    const FILETIME written = info.ftLastWriteTime, accessed = info.ftLastAccessTime,
                   created = info.ftCreationTime;  // the record is packed
    EXPECT_EQ(written.dwLowDateTime, 0x11111111u);
    EXPECT_EQ(accessed.dwLowDateTime, 0x22222222u);
    EXPECT_EQ(created.dwLowDateTime, 0x33333333u);
    // There is one member, so the second step reports the end of the list with -1.
    EXPECT_EQ(driver->FindNext(h, info), -1);
    driver->CloseArchive(h);
    // The last two arguments reach the DLL as one number: 16 and 8 show up in the log as 24.
    EXPECT_EQ(driver->CheckArchive("/arc/a.zip", 16, 8), 1);

    // Extraction runs its "Unzip" entry; packing its "Zip" entry, with the LMZIP32 command.
    std::string cmd, out;
    // One set of options for both calls below, so the two lines can be compared: they share "-o -j
    // -k" and differ in verb, folder and name conversion.
    o.c = 1;
    o.x = 0;
    o.UserOptions = "-k";
    driver->Extract(nullptr, "/arc/a.zip", o, "/out", {"m.txt"}, false, cmd, out);
    EXPECT_EQ(cmd, "-x -o -j -k \"/arc/a.zip\" \"/out/\" \"m.txt\" ");
    driver->Pack(nullptr, "/arc/a.zip", o, "/in", {"a\\b[1]"}, false, cmd, out);
    EXPECT_EQ(cmd, "-ru -o -j -k \"/arc/a.zip\" \"a\\b[1]\" ");  // no folder, names as given
    // LMZIP32 packs through a separate entry, which the double logs as PackCommand and not as
    // Command.
    EXPECT_EQ(lmzip.CallLog(),
              "OpenArchive(/arc/a.zip,0x0)\nFindFirst(*)\nFindNext\nCloseArchive(0x5000)\n"
              "CheckArchive(/arc/a.zip,24)\n"
              "Command(-x -o -j -k \"/arc/a.zip\" \"/out/\" \"m.txt\" ,0,null,0x0)\n"
              "PackCommand(-ru -o -j -k \"/arc/a.zip\" \"a\\b[1]\" ,0,null,0x0)\n");

    // The self-extractor needs ZIP32J for its command, so its name is what the message asks for,
    // and the place for the stub kind stays empty.
    try {
        driver->MakeSfx(nullptr, "/arc/a.zip", o, "", cmd, out);
        FAIL();
    } catch (const ESfxNoRequiredFile& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::SfxNoRequiredFile, {"zip", "", "ZIP32J.DLL"}));
    }
    // The owner window is UNZIP32's alone.
    EXPECT_THROW(driver->GetDll()->SetOwnerWindowEx(kOwner, nullptr), EEntryNotFound);
}

TEST_F(ZIP32Test, WithoutAnyDllTheFailuresNameWhatIsMissing) {
    for (const char* name : {"UNZIP32.DLL", "ZIP32J.DLL", "LMZIP32.DLL"})
        if (InstalledOnThisMachine(name)) GTEST_SKIP() << "a " << name << " is installed on this machine";
    ASSERT_NO_THROW(Use({}));
    EXPECT_FALSE(IsZipArchive("/arc/a.zip"));
    // What is missing is a DLL, not an entry of one.
    const struct {
        const char* what;
        std::function<void()> run;
        const char* message;
    } missing[] = {
        {"list", [&] { driver->OpenArchive(nullptr, "/arc/a.zip", 0); },
         ArchiverMessages::ZipExtractNeedsDll},
        {"check", [&] { driver->GetDll()->CheckArchive("/arc/a.zip", 16); },
         ArchiverMessages::ZipExtractNeedsDll},
        {"pack entry", [&] { driver->GetDll()->PackCommand(nullptr, "/a.zip", "-d", nullptr, 0); },
         ArchiverMessages::ZipPackNeedsDll},
    };
    for (const auto& m : missing) {
        try {
            m.run();
            ADD_FAILURE() << m.what;
        } catch (const ENoArchiverDLL& e) {
            EXPECT_EQ(e.Message, m.message) << m.what;
        }
    }
    std::string cmd = "kept", out;
    const struct {
        const char* what;
        std::function<void()> run;
        const char* message;
    } failures[] = {
        {"extract", [&] { driver->Extract(nullptr, "/a.zip", o, "/out", {"m"}, false, cmd, out); },
         ArchiverMessages::ZipExtractNeedsDll},
        {"pack", [&] { driver->Pack(nullptr, "/a.zip", o, "/in", {"m"}, false, cmd, out); },
         ArchiverMessages::ZipPackNeedsDll},
    };
    for (const auto& f : failures) {
        try {
            f.run();
            ADD_FAILURE() << f.what;
        } catch (const EEntryNotFound&) {
            ADD_FAILURE() << f.what;
        } catch (const EArchiver& e) {
            EXPECT_EQ(e.Message, f.message) << f.what;
        }
        EXPECT_EQ(cmd, "kept") << f.what;
    }
    // Deleting builds the ZIP32J line; the missing DLL shows when it runs.
    try {
        driver->Delete(nullptr, "/a.zip", o, "", {"m"}, false, cmd, out);
        FAIL();
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message, ArchiverMessages::ZipPackNeedsDll);
        EXPECT_EQ(cmd, "-d -D  \"/a.zip\" \"m\" ");
    }
    try {
        driver->SetOwnerWindow(kOwner, nullptr);
        FAIL();
    } catch (const EEntryNotFound& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::EntryNotFound,
                                    {GetModuleFileName(nullptr), "UnZipSetOwnerWindowEx"}));
    }
}

TEST_F(ZIP32Test, ADllThatTurnsUpLaterTakesOverOnTheNextCallThatLoads) {
    Use({"unzip"});
    driver->OpenArchive(nullptr, "/arc/a.zip", 0);
    EXPECT_TRUE(driver->SetOwnerWindow(kOwner, nullptr));
    EXPECT_EQ(Dll("UNZIP32.DLL").CallLog(), "OpenArchive(/arc/a.zip,0x0)\nSetOwnerWindowEx(0x1234)\n");

    // LMZIP32 turns up later: the next call that loads picks it up, and it comes first for listing.
    SetLibrarySearchDirs({DoubleDirectory("unzip"), DoubleDirectory("lmzip")});
    Dll("LMZIP32.DLL");
    Dll("UNZIP32.DLL").Reset();
    driver->OpenArchive(nullptr, "/arc/a.zip", 0);
    EXPECT_EQ(Dll("LMZIP32.DLL").CallLog(), "OpenArchive(/arc/a.zip,0x0)\n");
    EXPECT_EQ(Dll("UNZIP32.DLL").CallLog(), "");

    // The owner-window entries stay as first resolved, until Unload.
    EXPECT_NE(ZipDll->SetOwnerWindowExProc, nullptr);
    ZipDll->Unload();
    for (int i = 0; i < TCustomArchiverDll::kEntryCount; ++i)
        EXPECT_EQ(ZipDll->EntryPointer(i), nullptr) << i;
    EXPECT_EQ(ZipDll->ZipEntry, nullptr);
    EXPECT_EQ(ZipDll->UnZipEntry, nullptr);
}

// Listing asks the dynamic linker for each entry once: the per-member calls (FindNext and the five
// Ex entries, present or not) answer from the kept pointers, until Unload.
TEST_F(ZIP32Test, AListingLooksEachEntryUpOnceNotPerMember) {
    for (const char* variant : {"unzip", "unzipnoex", "lmzip"}) {
        Use({variant});
        auto& dll = Dll(FileNameOf(variant));
        for (int i = 0; i < 50; ++i) dll.AddMember(MemberWithEx("m" + std::to_string(i), 10, 5));
        const auto listAll = [&] {
            TArcMemberInfo info{};
            const HARC h = driver->OpenArchive(nullptr, "/arc/a.zip", 0);
            int members = 0;
            for (int r = driver->FindFirst(h, info, "*"); r == 0; r = driver->FindNext(h, info)) ++members;
            driver->CloseArchive(h);
            return members;
        };
        const unsigned long start = EntryLookupsOnThisThread();
        ASSERT_EQ(listAll(), 50) << variant;
        const unsigned long firstListing = EntryLookupsOnThisThread() - start;
        EXPECT_LT(firstListing, 50u) << variant << ": looked up per member";
        ASSERT_EQ(listAll(), 50) << variant;
        EXPECT_EQ(EntryLookupsOnThisThread() - start, firstListing) << variant << ": looked up again";

        // Unload forgets what was found: the next listing looks the entries up afresh.
        ZipDll->Unload();
        ASSERT_EQ(listAll(), 50) << variant;
        EXPECT_EQ(EntryLookupsOnThisThread() - start, 2 * firstListing) << variant;
    }
}

TEST_F(ZIP32Test, AnOptionalEntryFoundNowhereLeavesNoStalePointer) {
    Use({"unzipnoex"});
    // Plants a pointer that answers 1, as if left over from an earlier DLL. This variant lacks the
    // entry, so the call must give 0 and clear the pointer; a 1 would mean that the old one was
    // used.
    ZipDll->GetWriteTimeExProc = [](HARC, FILETIME*) -> BOOL { return 1; };
    FILETIME t{};
    EXPECT_EQ(ZipDll->GetWriteTimeEx(nullptr, t), 0);
    EXPECT_EQ(ZipDll->GetWriteTimeExProc, nullptr);
}

TEST_F(ZIP32Test, SizesOver4GiBComeThroughWholeWhereTheDllHasTheExEntries) {
    // Both values need more than 32 bits. Cut down to 32 they become 1 GiB and 7, which is what
    // the variant without the Ex entries has to report.
    const uint64_t fiveGiB = 5ull << 30, packed = (4ull << 30) + 7;
    const struct {
        const char* variant;
        uint64_t size, packedSize;
    } cases[] = {
        {"unzip", fiveGiB, packed},
        {"unzipnoex", fiveGiB & 0xffffffffu, packed & 0xffffffffu},  // the 32-bit fields
    };
    for (const auto& c : cases) {
        Use({c.variant});
        // The member carries the full sizes in both rounds. What differs is whether the DLL has
        // the entries to hand them out.
        Dll("UNZIP32.DLL").AddMember(MemberWithEx("big.bin", fiveGiB, packed));
        TArcMemberInfo info{};
        const HARC h = driver->OpenArchive(nullptr, "/arc/a.zip", 0);
        ASSERT_EQ(driver->FindFirst(h, info, "*"), 0) << c.variant;
        const uint64_t size = info.llOriginalSize,
                       packedSize = info.llCompressedSize;  // the record is packed
        EXPECT_EQ(size, c.size) << c.variant;
        EXPECT_EQ(packedSize, c.packedSize) << c.variant;
        driver->CloseArchive(h);
        driver.reset();
        ZipDll.reset();
    }
}

TEST_F(ZIP32Test, SelfExtractorIsTheStubFromTheSearchPathFollowedByTheArchive) {
    TTempDir tmp;
    // The two stub texts differ, so the start of the output tells which one was taken.
    WriteFile(tmp / "sfx16.dat", "DOS-STUB");
    WriteFile(tmp / "sfx32gui.dat", "WIN32-STUB");
    WriteFile(tmp / "a.b.zip", "PK-ARCHIVE");
    const char* systemPath = std::getenv("PATH");
    // The scratch folder comes first, so these stubs win over installed ones, while the rest of
    // the search path keeps working.
    TScopedEnv path("PATH", tmp.Path() + ":" + (systemPath ? systemPath : ""));
    Use({"unzip", "zip32j"});
    std::string cmd, out;

    ASSERT_EQ(driver->MakeSfx(nullptr, tmp / "a.b.zip", o, "", cmd, out), 0);  // gw = -1
    // Only the last extension is replaced, so "a.b.zip" becomes "a.b.EXE".
    EXPECT_EQ(cmd, "-A " + tmp / "a.b.EXE");
    // The double just logs its command, so joining stub and archive is the driver's own work.
    EXPECT_EQ(ReadFile(tmp / "a.b.EXE"), "DOS-STUBPK-ARCHIVE");
    struct stat exe {};
    ASSERT_EQ(stat((tmp / "a.b.EXE").c_str(), &exe), 0);
    // Shifting the read bits right by two puts them on the execute bits: 0444 becomes 0111. So
    // whoever may read the file may run it, whatever the umask took away.
    EXPECT_EQ(exe.st_mode & 0111, (exe.st_mode & 0444) >> 2) << "a self-extracting file can be run";
    EXPECT_EQ(ReadFile(tmp / "a.b.zip"), "PK-ARCHIVE");
    EXPECT_TRUE(Dll("ZIP32J.DLL").Called("Command(-A " + tmp / "a.b.EXE" + ",0,null,0x0)"));

    // An output folder keeps only the file name; an existing file there is replaced.
    TTempDir outDir;
    // This text is 21 bytes long and the new file 20, so an output that was not cut to length
    // would keep one old byte at its end.
    WriteFile(outDir / "a.b.EXE", "an older, longer file");
    o.gw = 1;
    // Building the command is enough to write the file. A caller that wants just the text still
    // gets the output replaced.
    driver->BuildSfxCommand(nullptr, tmp / "a.b.zip", o, outDir.Path(), cmd);
    EXPECT_EQ(cmd, "-A " + outDir / "a.b.EXE");
    EXPECT_EQ(ReadFile(outDir / "a.b.EXE"), "WIN32-STUBPK-ARCHIVE");

    // An archive that cannot be read leaves no output behind.
    EXPECT_THROW(driver->BuildSfxCommand(nullptr, tmp / "missing.zip", o, outDir.Path(), cmd), EFOpenError);
    // The earlier output is the only file, so no "missing.EXE" stays behind, not even an empty
    // one.
    EXPECT_EQ(outDir.List(), std::vector<std::string>{"a.b.EXE"});

    // An archive whose name already ends in ".EXE" would be its own output, destroyed before read.
    WriteFile(tmp / "self.EXE", "PK-SELF");
    try {
        driver->BuildSfxCommand(nullptr, tmp / "self.EXE", o, "", cmd);
        ADD_FAILURE() << "no exception";
    } catch (const EArchiver& e) {
        EXPECT_EQ(e.Message, Format(ArchiverMessages::SfxOutputIsInput, {tmp / "self.EXE"}));
    }
    // The refusal came before the output was opened, so the archive still has its bytes.
    EXPECT_EQ(ReadFile(tmp / "self.EXE"), "PK-SELF");
}

TEST_F(ZIP32Test, SelfExtractorWithoutItsStubNamesTheStub) {
    TTempDir tmp;
    WriteFile(tmp / "a.zip", "PK");
    // PATH is this folder alone, and it holds no stub.
    TScopedEnv path("PATH", tmp.Path());
    Use({"unzip", "zip32j"});
    const struct {
        int gw;
        const char* kind;
        const char* stub;
    } cases[] = {{-1, "DOS", "sfx16.dat"}, {0, "DOS", "sfx16.dat"}, {1, "Win32", "sfx32gui.dat"}};
    for (const auto& c : cases) {
        // The search may look in more places than PATH, so a stub can still turn up on some
        // machines, and then the error cannot be provoked.
        if (!SearchPath(c.stub).empty()) GTEST_SKIP() << c.stub << " is on this machine's search path";
        o.gw = c.gw;
        std::string cmd = "kept";
        try {
            driver->BuildSfxCommand(nullptr, tmp / "a.zip", o, "", cmd);
            ADD_FAILURE() << c.gw;
        } catch (const ESfxNoRequiredFile& e) {
            EXPECT_EQ(e.Message, Format(ArchiverMessages::SfxNoRequiredFile, {"zip", c.kind, c.stub}))
                << c.gw;
        }
        // Neither the command nor the folder has changed: the stub is missed before anything is
        // handed back or left on disk.
        EXPECT_EQ(cmd, "kept");
        EXPECT_EQ(tmp.List(), std::vector<std::string>{"a.zip"}) << c.gw;
    }
}

TEST_F(ZIP32Test, ContentCheckNeverRaisesAndNeedsAnExistingFile) {
    TTempDir tmp;
    WriteFile(tmp / "a.exe", "PK");
    Use({"unzip"});
    auto& unzip = Dll("UNZIP32.DLL");

    EXPECT_TRUE(IsZipArchive(tmp / "a.exe"));
    // Two steps, both needed for a yes: the DLL's own check, then a trial opening whose handle is
    // closed again.
    EXPECT_EQ(unzip.CallLog(), "CheckArchive(" + tmp / "a.exe" + ",24)\nOpenArchive(" + tmp / "a.exe" +
                                   ",0x800002)\nCloseArchive(0x5000)\n");
    EXPECT_EQ(DetectArchiverType(tmp / "a.exe", true), TArchiverType::atZip);

    unzip.Reset();
    EXPECT_FALSE(IsZipArchive(tmp / "missing.zip"));  // the DLL accepts it, but there is no file
    EXPECT_FALSE(unzip.Called("OpenArchive"));

    // The check passes and the opening gives no handle, which makes the answer no.
    unzip.SetResult("OpenArchive", 0);
    EXPECT_FALSE(IsZipArchive(tmp / "a.exe"));
    EXPECT_FALSE(unzip.Called("CloseArchive"));  // only a handle is closed

    unzip.Reset();
    // A failed check ends the test at once, without a trial opening.
    unzip.SetResult("CheckArchive", 0);
    EXPECT_FALSE(IsZipArchive(tmp / "a.exe"));
    EXPECT_FALSE(unzip.Called("OpenArchive"));

    // Without the listing entries, the check is a plain no.
    Use({"zip32jpackonly"});
    EXPECT_FALSE(IsZipArchive(tmp / "a.exe"));
}
