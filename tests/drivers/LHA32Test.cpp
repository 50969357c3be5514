#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/drivers/LHA32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ArchiverDoubleControl.h"
#include "DriverCommands.h"

using namespace arckit;

namespace {

class LHA32Test : public ::testing::Test {
protected:
    std::string Build(const std::string& op, const TArgList& files = {"m.txt"},
                      const std::string& dir = "/out") {
        return BuildDriverCommand(*driver, op, "/arc/a.lzh", o, dir, files, false);
    }
    // Declared in this order so that the driver goes before the DLL it bound.
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("lha", "UNLHA32.DLL");
    std::unique_ptr<TLha32> driver = CreateArchiver<TLha32>();
    TArchiverOptions o;
};

// Binary mode keeps the "\r\n" line ends visible to the comparisons. A file that cannot be opened
// reads as an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file of the quoted "@<file>" argument of a command line, empty when there is none.
std::string ResponseFileOf(const std::string& cmdLine) {
    // The opening quote and the "@" take two characters, hence at + 2 for the start and the - 2 in
    // the length. In the line d "@f" the quote is at 2, the name starts at 4 and the closing quote
    // is at 5, so the length is 5 - 2 - 2 = 1.
    const size_t at = cmdLine.find("\"@");
    if (at == std::string::npos) return "";
    return cmdLine.substr(at + 2, cmdLine.find('"', at + 2) - at - 2);
}

}  // namespace

TEST_F(LHA32Test, CommandLinesOfTheWorkedExamples) {
    o.x = 0;
    o.jse = 1;
    o.jso = 1;
    // UserOptions goes between the two spaces before the archive and UserFileList after the last
    // space. Both are empty here, but their separators stay.
    EXPECT_EQ(Build("x", {"doc/readme.txt"}),
              "x -+ -x0 -jse1 -jso1  \"/arc/a.lzh\" \"/out/\" \"doc/readme.txt\" ");
    // Puts x and jse back to unset, so the lines below carry jso alone.
    o.Reset();
    o.jso = 1;
    EXPECT_EQ(Build("s", {}, "/sfx"), "s -+ -jso1  \"/arc/a.lzh\" \"/sfx/\" ");
    // The line starts with a space because no command letter is written, and it names no folder.
    EXPECT_EQ(Build("mem"), " -+ -jso1  \"/arc/a.lzh\" \"m.txt\" ");
    EXPECT_EQ(Build("u", {"a.txt", "b.txt"}), "u -+ -jso1  \"/arc/a.lzh\" \"/out/\" \"a.txt\" \"b.txt\" ");
    EXPECT_EQ(Build("f"), "f -+ -jso1  \"/arc/a.lzh\" \"/out/\" \"m.txt\" ");
}

TEST_F(LHA32Test, JsoIsRequiredForEveryCommandAndJseForExtraction) {
    for (const char* op : {"x", "u", "d", "f", "s", "mem"}) {
        try {
            Build(op);
            FAIL() << op;
        } catch (const EAssertionFailed& e) {
            // Extraction checks jse first.
            EXPECT_EQ(e.Message, std::string(op) == "x" ? ArchiverMessages::LhaJseNotSet
                                                        : ArchiverMessages::LhaJsoNotSet)
                << op;
        }
    }
    // jse is still unset, so extraction alone goes on failing.
    o.jso = 1;
    EXPECT_THROW(Build("x"), EAssertionFailed);
    for (const char* op : {"u", "d", "f", "s", "mem"}) EXPECT_NO_THROW(Build(op)) << op;
    o.jse = -2;  // only exactly -1 fails
    EXPECT_NO_THROW(Build("x"));
    std::string cmd = "kept", out;
    o.jse = -1;
    EXPECT_THROW(driver->Extract(nullptr, "/a.lzh", o, "/out", {"m"}, false, cmd, out), EAssertionFailed);
    // The caller's cmd is left as it was when the options are refused, and nothing reaches the
    // DLL.
    EXPECT_EQ(cmd, "kept");
    EXPECT_FALSE(dbl->Called("Command"));
}

TEST_F(LHA32Test, OwnerWindowSendsN1) {
    o.jso = 1;
    o.n = 0;
    EXPECT_NE(Build("u").find(" -n0 "), std::string::npos);
    // From here the owner window decides: it forces -n1 both over n = 0 and over an unset n. Once
    // the window is removed, the unset n leaves no switch at all.
    driver->SetOwnerWindow(reinterpret_cast<HWND>(0x10), nullptr);
    EXPECT_NE(Build("u").find(" -n1 "), std::string::npos);
    o.n = -1;
    EXPECT_NE(Build("u").find(" -n1 "), std::string::npos);
    driver->KillOwnerWindow(reinterpret_cast<HWND>(0x10));
    EXPECT_EQ(Build("u").find(" -n"), std::string::npos);
}

TEST_F(LHA32Test, StringPathAndPatternSwitches) {
    o.jso = 1;
    // An empty jo still counts as set and is passed as a bare "-jo"; only UnsetString leaves it
    // out. An empty w, by contrast, is dropped, as the second half shows, and a given one gets a
    // closing slash.
    o.jo = "";
    o.w = "/work";
    o.jx().Add("*.bak");
    // An empty pattern produces no switch, so only two -jx arguments are expected.
    o.jx().Add("");
    o.jx().Add("*.tmp");
    EXPECT_EQ(
        Build("u"),
        "u -+ \"-w/work/\" \"-jo\" -jso1 \"-jx*.bak\" \"-jx*.tmp\"  \"/arc/a.lzh\" \"/out/\" \"m.txt\" ");
    o.jo = UnsetString;
    o.w = "";
    o.jx().Clear();
    EXPECT_EQ(Build("u"), "u -+ -jso1  \"/arc/a.lzh\" \"/out/\" \"m.txt\" ");
}

TEST_F(LHA32Test, EveryOptionIsPassedInDeclarationOrder) {
    // Numbering the fields 0 to 9 over and over gives neighbours different digits, so a swapped or
    // missing switch shows up in the comparison. The field u is the 15th and gets 14 % 10 = 4,
    // hence -u4; gyx is the 63rd and gets 62 % 10 = 2, hence -gyx2. A new numeric option must be
    // added to this list at its place, which shifts the digits of those after it.
    int v = 0;
    for (ShortInt* p :
         {&o.a,   &o.c,   &o.e,   &o.f,   &o.h,   &o.i,   &o.l,   &o.m,   &o.n,   &o.o,   &o.p,
          &o.r,   &o.s,   &o.t,   &o.u,   &o.x,   &o.y,   &o.z,   &o.jc,  &o.jd,  &o.je,  &o.jf,
          &o.jh,  &o.ji,  &o.jm,  &o.jn,  &o.jp,  &o.jr,  &o.jsb, &o.jsc, &o.jsd, &o.jse, &o.jsf,
          &o.jsl, &o.jso, &o.jss, &o.jst, &o.jsv, &o.jsz, &o.jw,  &o.jyc, &o.jyd, &o.jyk, &o.jyn,
          &o.jyo, &o.ga,  &o.gd,  &o.ge,  &o.gf,  &o.gj,  &o.gm,  &o.gn,  &o.go,  &o.gp,  &o.gs,
          &o.gu,  &o.gw,  &o.gya, &o.gyc, &o.gyo, &o.gyq, &o.gys, &o.gyx})
        *p = ShortInt(v++ % 10);
    // The string options are set apart from the numbers, but the expected line has them at fixed
    // places among the numeric switches, such as -w between -u and -x.
    o.w = "W";
    o.jo = "O";
    o.job = "B";
    o.jx().Add("X");
    o.jz = "Z";
    o.gr = "R";
    o.gyd = "D";
    o.gye = "E";
    o.gyt = "T";
    o.gyw = "V";
    // Both user texts are passed unquoted and unchanged, one right before the archive and one at
    // the very end.
    o.UserOptions = "USER";
    o.UserFileList = "LIST";
    EXPECT_EQ(
        Build("x", {"m"}, "/o"),
        "x -+ -a0 -c1 -e2 -f3 -h4 -i5 -l6 -m7 -n8 -o9 -p0 -r1 -s2 -t3 -u4 \"-wW/\" -x5 -y6 -z7 -jc8 -jd9 "
        "-je0 -jf1 -jh2 -ji3 -jm4 -jn5 \"-joO\" \"-jobB\" -jp6 -jr7 -jsb8 -jsc9 -jsd0 -jse1 -jsf2 -jsl3 "
        "-jso4 "
        "-jss5 -jst6 -jsv7 -jsz8 -jw9 \"-jxX\" -jyc0 -jyd1 -jyk2 -jyn3 -jyo4 \"-jzZ\" -ga5 -gd6 -ge7 -gf8 "
        "-gj9 -gm0 -gn1 -go2 -gp3 \"-grR\" -gs4 -gu5 -gw6 -gya7 -gyc8 \"-gydD\" \"-gyeE\" -gyo9 -gyq0 -gys1 "
        "\"-gytT\" \"-gywV\" -gyx2 USER \"/arc/a.lzh\" \"/o/\" \"m\" LIST");
}

TEST_F(LHA32Test, DeletionNeverCarriesADirectory) {
    o.jso = 1;
    // The folder "/given" is passed to the builder and still must not show up in the line.
    EXPECT_EQ(Build("d", {"a", "b"}, "/given"), "d -+ -jso1  \"/arc/a.lzh\" \"a\" \"b\" ");
}

TEST_F(LHA32Test, ResponseFileFollowsResFileUsage) {
    const std::string resp =
        std::filesystem::temp_directory_path() / ("lha_resp_" + std::to_string(getpid()));
    o.jso = 1;
    o.jse = 1;
    o.ResFileName = resp;
    const std::string at = "\"@" + resp + "\"";
    for (const char* op : {"x", "u", "d"}) {
        // Removing the file first proves that the contents read below were written by this
        // operation and not by the previous one.
        std::filesystem::remove(resp);
        EXPECT_NE(Build(op, {"a b.txt"}).find(at), std::string::npos) << op;
        // Names are written one to a line, each in quotes and ended by "\r\n", so a name with a
        // space stays whole.
        EXPECT_EQ(Slurp(resp), "\"a b.txt\"\r\n") << op;
    }
    std::filesystem::remove(resp);
    // Updating is not in the default usage set, so the name stays on the command line and no file
    // is written until ruOnUpdate is added.
    EXPECT_NE(Build("f", {"a b.txt"}).find("\"a b.txt\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(resp));
    o.ResFileUsage.Include(TResFileUse::ruOnUpdate);
    EXPECT_NE(Build("f", {"a b.txt"}).find(at), std::string::npos);
    // The caller's flag is not what decides.
    o.ResFileUsage = {};
    std::string cmd;
    // The true passed here asks for a response file, but the usage set is empty, so the name stays
    // inline.
    driver->BuildExtractCommand(nullptr, "/a.lzh", o, "/o", {"n"}, true, cmd);
    EXPECT_EQ(cmd.find("@"), std::string::npos);
    std::filesystem::remove(resp);
}

TEST_F(LHA32Test, ArchiveNamedLikeASwitchStaysTheArchive) {
    o.jso = 1;
    std::string cmd;
    // The "./" keeps the path pointing at the same file while its first character is no longer a
    // switch's "-" or the "@" of a response file.
    driver->BuildDeleteCommand(nullptr, "-x.lzh", o, "", {"m"}, false, cmd);
    EXPECT_EQ(cmd, "d -+ -jso1  \"./-x.lzh\" \"m\" ");
    driver->BuildExtractMemCommand(nullptr, "@a.lzh", o, "m", cmd);
    EXPECT_EQ(cmd, " -+ -jso1  \"./@a.lzh\" \"m\" ");
}

TEST_F(LHA32Test, NamesLikeSwitchesTravelInAResponseFile) {
    const std::string resp =
        std::filesystem::temp_directory_path() / ("lha_names_" + std::to_string(getpid()));
    o.jso = 1;
    o.jse = 1;
    o.ResFileName = resp;
    // Where the operation has a response file, they go there; updating has none by default.
    for (const char* op : {"x", "u", "d", "f"}) {
        std::filesystem::remove(resp);
        const std::string file = ResponseFileOf(Build(op, {"@x", "-d", "plain"}));
        // Both sides are booleans: the named file must be used for x, u and d, and must not be for
        // f, which gets a file of another name with the same contents. The harmless "plain"
        // travels along with the two names that need it.
        EXPECT_EQ(file == resp, std::string(op) != "f") << op;
        EXPECT_EQ(Slurp(file), "\"@x\"\r\n\"-d\"\r\n\"plain\"\r\n") << op;
    }
    std::filesystem::remove(resp);

    // Sent: the command's own file lives as long as the command.
    o.ResFileName = "";
    std::string cmd, out;
    // Once the command has been sent its own response file is gone, although cmd still names it.
    // Code that wants to read the names back must do so before then.
    driver->Delete(nullptr, "/a.lzh", o, "", {"@x"}, false, cmd, out);
    EXPECT_TRUE(dbl->Called("Command(" + cmd + ","));
    EXPECT_FALSE(ResponseFileOf(cmd).empty());
    EXPECT_FALSE(std::filesystem::exists(ResponseFileOf(cmd)));
    BYTE buffer[4];
    DWORD written = 0;
    // A single name beginning with "-" takes the same way through a response file, even though
    // extracting to memory otherwise puts its name on the line.
    driver->ExtractMem(nullptr, "/a.lzh", o, "-m", buffer, sizeof buffer, &written, cmd);
    EXPECT_EQ(cmd, " -+ -jse1 -jso1  \"/a.lzh\" \"@" + ResponseFileOf(cmd) + "\" ");
    EXPECT_TRUE(dbl->Called("ExtractMem(" + cmd + ","));
    EXPECT_FALSE(std::filesystem::exists(ResponseFileOf(cmd)));
}

TEST_F(LHA32Test, ContentCheckNeverRaises) {
    EXPECT_TRUE(IsLhaArchive("relative.lzh"));
    // The relative name has been completed with the current directory before the DLL sees it, in
    // both calls.
    EXPECT_TRUE(
        dbl->Called("CheckArchive(" + std::filesystem::current_path().string() + "/relative.lzh,16)"));
    EXPECT_TRUE(
        dbl->Called("OpenArchive(" + std::filesystem::current_path().string() + "/relative.lzh,0x800002)"));
    // Either answer alone is enough to turn the file down: first the check fails while opening
    // would succeed, then the other way round.
    dbl->SetResult("CheckArchive", 0);
    EXPECT_FALSE(IsLhaArchive("/x.lzh"));
    dbl->SetResult("CheckArchive", 1);
    dbl->SetResult("OpenArchive", 0);
    EXPECT_FALSE(IsLhaArchive("/missing.lzh"));
    EXPECT_TRUE(dbl->Called("CloseArchive(0x0)"));  // closed whatever the handle
}

TEST(LHA32Missing, ContentCheckAnswersNoWithoutTheDll) {
    SetLibrarySearchDirs({"/nonexistent"});
    if (!FindLibraryFile("UNLHA32.DLL").empty())
        GTEST_SKIP() << "an UNLHA32.DLL is installed on this machine";
    // The check answers false instead of raising, but it leaves a binding without a module behind.
    // That is why the construction below must succeed.
    EXPECT_FALSE(IsLhaArchive("/x.lzh"));
    try {
        CreateArchiver<TLha32>();
        // The binding stayed from the check above: later constructions succeed.
    } catch (const ENoArchiverDLL&) {
        FAIL() << "second load raised";
    }
    auto driver = CreateArchiver<TLha32>();
    try {
        // With the binding in place, the missing DLL is only reported when an entry is used.
        driver->OpenArchive(nullptr, "/x.lzh", 0);
        FAIL();
    } catch (const ENoArchiverDLL& e) {
        EXPECT_EQ(e.Message,
                  Format(ArchiverMessages::NoArchiverDll, {ArchiverMessages::LhaDescription, "UNLHA32.DLL"}));
    }
}
