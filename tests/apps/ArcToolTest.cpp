#include <arckit/abi/ResultCodes.h>
#include <arckit/drivers/LHA32.h>
#include <arckit/drivers/ZIP32.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/FileTime.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

#include "ArcTool.h"
#include "ArchiverDoubleControl.h"
#include "ProgressBar.h"
#include "ScratchFiles.h"

using namespace arckit;
using namespace arckit::arctool;

namespace {

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun Tool(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = RunArcTool(args, out, err, false);
    return {status, out.str(), err.str()};
}

// LC_ALL for one test: arctool shows the library's texts as they stand under a Japanese locale and
// in English under any other.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* value) {
        if (const char* old = std::getenv("LC_ALL")) saved_ = old;
        ::setenv("LC_ALL", value, 1);
    }
    ~ScopedLocale() {
        if (saved_)
            ::setenv("LC_ALL", saved_->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::optional<std::string> saved_;
};

class ArcToolTest : public ::testing::Test {
protected:
    ScopedLocale english_{"C.UTF-8"};
    // googletest builds a new fixture for each test, so results, members and the call log set in
    // one test do not carry over to the next.
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("lha", "UNLHA32.DLL");
};

// arctool over the real UNLHA32.DLL, in a folder of the test's own that is the current folder.
class ArcToolOverDll : public ::testing::Test {
protected:
    void SetUp() override {
        // The old binding has to go before the search folders change, or arctool would keep
        // talking to whatever was bound before.
        FreeLhaBinding();  // an earlier test of this process may have bound the double
        SetLibrarySearchDirs({ARCKIT_ARCHIVER_DIR});
        if (FindLibraryFile("UNLHA32.DLL").empty()) GTEST_SKIP() << "UNLHA32.DLL is not built";
        // Loaded for the whole process: what the DLL keeps for its lifetime stays reachable when
        // the binding lets it go.
        static const HMODULE kept = LoadLibrary("UNLHA32.DLL");
        ASSERT_NE(kept, nullptr);
        // Set only once the DLL is there. TearDown also runs after a skip, and an empty saved_
        // tells it that the folder was not changed.
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(work_.Path());
    }
    // Runs before work_ is destroyed, so the process has left the temporary folder by then.
    void TearDown() override {
        if (!saved_.empty()) std::filesystem::current_path(saved_);
        FreeLhaBinding();
        SetLibrarySearchDirs({});
    }
    static void FreeLhaBinding() { LhaDll.reset(); }
    static std::set<std::string> Members(const std::string& archive) {
        const ToolRun r = Tool({"list", archive});
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> names;
        std::istringstream lines(r.out);
        // The name is the last column, after the last pair of spaces. A member name that itself
        // holds two spaces in a row would be cut, so the tests here avoid such names.
        for (std::string line; std::getline(lines, line);) names.insert(line.substr(line.rfind("  ") + 2));
        return names;
    }

    testsupport::TTempDir work_;
    std::filesystem::path saved_;
};

}  // namespace

TEST_F(ArcToolTest, ListJsonShape) {
    // The 32-bit sizes are filled with 0xFFFFFFFF and the real ones sit in the 64-bit fields: 5 <<
    // 30 is 5368709120 and 4 << 30 is 4294967296. The JSON must show the latter. The ratio is in
    // thousandths, 4/5 giving 800.
    auto big = ArchiverDouble::Member("docs/big \"q\".bin", 0xFFFFFFFF, 0xFFFFFFFF);
    big.hasEx = 1;
    big.size64 = 5ull << 30;
    big.packed64 = 4ull << 30;
    big.ratio = 800;
    big.writeTime = UnixTimeToFileTime(1714946890);
    dbl->AddMember(big);
    // The byte 0xFF cannot occur in UTF-8, so this name cannot go into JSON as it is. Time 0
    // checks the start of the Unix epoch.
    auto sjis = ArchiverDouble::Member("bad\xFFname");
    sjis.hasEx = 1;
    sjis.size64 = 1;
    sjis.packed64 = 1;
    sjis.ratio = 1000;
    sjis.writeTime = UnixTimeToFileTime(0);
    dbl->AddMember(sjis);
    const ToolRun r = Tool({"list", "--json", "/data/a.lzh"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["archive"], "/data/a.lzh");
    EXPECT_EQ(j["type"], "atLha");
    ASSERT_EQ(j["members"].size(), 2u);
    const auto& first = j["members"][0];
    EXPECT_EQ(first["name"], "docs/big \"q\".bin");
    EXPECT_EQ(first["size"], 5368709120ull);
    EXPECT_EQ(first["packed"], 4294967296ull);
    EXPECT_EQ(first["ratio"], 800);
    EXPECT_EQ(first["time"], "2024-05-05T22:08:10Z");
    // The bytes of a name that is not UTF-8 are escaped, not replaced.
    EXPECT_EQ(j["members"][1]["name"], "bad\\xFFname");
    EXPECT_EQ(j["members"][1]["time"], "1970-01-01T00:00:00Z");
}

// A known extension decides by itself, whatever its case. For .bin the answer comes from the DLL's
// CheckArchive, so making that return 0 turns the same path into atNone.
TEST_F(ArcToolTest, TypeByExtensionThenByContent) {
    EXPECT_EQ(Tool({"type", "x.LZH"}).out, "atLha\n");
    EXPECT_EQ(Tool({"type", "x.gca"}).out, "atGCA\n");
    EXPECT_EQ(Tool({"type", "/data/unknown.bin"}).out, "atLha\n");  // the DLL accepts it
    dbl->SetResult("CheckArchive", 0);
    EXPECT_EQ(Tool({"type", "/data/unknown.bin"}).out, "atNone\n");
}

// A name whose extension tells nothing (the double accepts any file): every command that works on
// an existing archive finds its format from the content, as the listing does; a new archive is
// made only under a name that says its format.
TEST_F(ArcToolTest, EveryCommandFindsTheFormatOfAnExistingArchiveFromItsContent) {
    testsupport::TTempDir dir;
    const std::string arc = dir / "archive.bin";
    testsupport::WriteFile(arc, "");
    dbl->AddMember(ArchiverDouble::Member("m.txt", 5, 5));
    dbl->SetMemoryData("hello");
    const struct {
        std::vector<std::string> args;
        std::string call;  // what the LHA double must have been asked
    } cases[] = {
        {{"extract", arc, "-C", dir / "out"}, "Command(x "},
        {{"delete", arc, "m.txt"}, "Command(d "},
        {{"add", arc, "-C", "/src", "f1"}, "Command(u "},
        {{"update", arc, "-C", "/src", "f1"}, "Command(f "},
        {{"sfx", arc, "/out"}, "Command(s "},
        {{"cat", arc, "m.txt"}, "Command(x "},
        {{"info", arc}, "OpenArchive("},
        {{"test", arc}, "CheckArchive("},
    };
    for (const auto& c : cases) {
        dbl->Reset();
        dbl->AddMember(ArchiverDouble::Member("m.txt", 5, 5));
        dbl->SetMemoryData("hello");
        const ToolRun r = Tool(c.args);
        // The double writes no file: cat finds no member to stream.
        EXPECT_EQ(r.status, c.args[0] == "cat" ? 1 : 0) << c.args[0] << ": " << r.err;
        EXPECT_TRUE(dbl->Called(c.call)) << c.args[0] << "\n" << dbl->CallLog();
    }

    dbl->Reset();
    const ToolRun r = Tool({"add", dir / "new.bin", "-C", "/src", "f1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "arctool: " + dir / "new.bin" + ": The archive's format cannot be determined.\n");
    EXPECT_EQ(dbl->CallLog(), "") << "a file still to be made was examined";
}

TEST_F(ArcToolTest, ExitStatusesAndMessages) {
    testsupport::TTempDir dir;
    testsupport::WriteFile(dir / "a.lzh", "");
    testsupport::WriteFile(dir / "x.gca", "");
    dbl->SetResult("Command", kErrArcFileOpen);
    dbl->SetOutputText("cannot open the archive");
    ToolRun r = Tool({"extract", dir / "a.lzh", "-C", dir / "out", "m.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "arctool: " + dir / "a.lzh" +
                  ": the archive cannot be opened (the archiver returned 0x8018): cannot open the archive\n");
    // Into a private folder inside the destination, the member named after the archive.
    EXPECT_TRUE(dbl->Called("Command(x -+ -n1 -jse1 -jso1  \"" + dir / "a.lzh" + "\" \"" + dir / "out" +
                            "/.arctool-"))
        << dbl->CallLog();
    EXPECT_NE(dbl->CallLog().find("/\" \"m.txt\" ,8192,buffer,"), std::string::npos) << dbl->CallLog();
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << "the private folder was left";

    r = Tool({"extract", dir / "x.gca", "-C", dir / "out"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "arctool: " + dir / "x.gca" + ": No driver serves the archive type set.\n");
    {
        // Under a Japanese locale the library's texts and the DLL's code stand as they are.
        const ScopedLocale japanese("ja_JP.UTF-8");
        r = Tool({"extract", dir / "x.gca", "-C", dir / "out"});
        EXPECT_EQ(r.err, "arctool: 書庫の形式を特定できませんでした。\n");
        r = Tool({"extract", dir / "a.lzh", "-C", dir / "out", "m.txt"});
        EXPECT_EQ(r.err, "arctool: the archiver returned 0x8018: cannot open the archive\n");
    }

    r = Tool({"list"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage:"), std::string::npos);

    r = Tool({"list", "/data/a.lzh", "-o", "nosuch=1"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "arctool: unknown option 'nosuch'\n");

    testsupport::WriteFile(dir / "a\"b.lzh", "");
    r = Tool({"extract", dir / "a\"b.lzh", "-C", dir / "out"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("a\"b.lzh"), std::string::npos);
}

TEST_F(ArcToolTest, OptionsByNameAndOperations) {
    testsupport::TTempDir out;
    ToolRun r = Tool({"extract", "--flat", "-o", "c=1", "-o", "jx=*.bak", "-o", "jx=*.tmp", "-o",
                      "jo=", "/data/a.lzh", "-d", out.Path()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        dbl->Called("Command(x -+ -c1 -n1 -x0 \"-jo\" -jse1 -jso1 \"-jx*.bak\" \"-jx*.tmp\"  \"/data/a.lzh\" "
                    "\"" +
                    out.Path() + "/.arctool-"))
        << dbl->CallLog();
    EXPECT_EQ(Tool({"add", "/data/a.lzh", "-C", "/src", "f1", "d/f2"}).status, 0);
    EXPECT_TRUE(dbl->Called("Command(u -+ -jse1 -jso1  \"/data/a.lzh\" \"/src/\" \"f1\" \"d/f2\" ,"));
    EXPECT_EQ(Tool({"delete", "/data/a.lzh", "m1"}).status, 0);
    EXPECT_TRUE(dbl->Called("Command(d -+ -jse1 -jso1  \"/data/a.lzh\" \"m1\" ,"));
    EXPECT_EQ(Tool({"sfx", "/data/a.lzh"}).status, 0);
    EXPECT_TRUE(dbl->Called("Command(s -+ -jse1 -jso1  \"/data/a.lzh\" \"/data/\" ,"));
    EXPECT_EQ(Tool({"--type", "atLha", "update", "/data/x.bin", "-C", "/src", "f1"}).status, 0);
    EXPECT_TRUE(dbl->Called("Command(f -+ -jse1 -jso1  \"/data/x.bin\" \"/src/\" \"f1\" ,"));
    EXPECT_EQ(Tool({"list", "-o", "x=300", "/data/a.lzh"}).status, 2);
}

// cat extracts each member on its own into a private folder: a DLL that says yes and writes no file
// is a member not found, never empty data given as success.
TEST_F(ArcToolTest, CatOfAMemberTheDllDoesNotWriteFails) {
    dbl->AddMember(ArchiverDouble::Member("m.txt", 5, 5));
    const ToolRun r = Tool({"cat", "/data/a.lzh", "m.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "arctool: /data/a.lzh: no member named m.txt\n");
    EXPECT_NE(dbl->CallLog().find("/\" \"m.txt\" ,8192,buffer,"), std::string::npos) << dbl->CallLog();
}

TEST(ArcToolWithoutDll, SaysWhichDllIsNeeded) {
    if (LhaDll && LhaDll->Module) GTEST_SKIP() << "UNLHA32.DLL was loaded by an earlier test of this process";
    SetLibrarySearchDirs({"/nonexistent"});
    if (!FindLibraryFile("UNLHA32.DLL").empty())
        GTEST_SKIP() << "an UNLHA32.DLL is installed on this machine";
    const ScopedLocale english("C.UTF-8");
    ToolRun r = Tool({"list", "/data/a.lzh"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "arctool: /data/a.lzh: LHA archives need UNLHA32.DLL, which cannot be loaded.\n");
    {
        const ScopedLocale japanese("ja_JP.UTF-8");
        EXPECT_EQ(Tool({"list", "/data/a.lzh"}).err,
                  "arctool: LHA 形式書庫 を扱うには UNLHA32.DLL が 必要です。\n");
    }

    // The ZIP family: none of its three DLLs loads, and the text names the DLLs, not an entry.
    if (ZipDll && (ZipDll->UnzipModule || ZipDll->LmzipModule || ZipDll->Zip32jModule))
        GTEST_SKIP() << "a ZIP DLL was loaded by an earlier test of this process";
    for (const char* name : {"UNZIP32.DLL", "ZIP32J.DLL", "LMZIP32.DLL"})
        if (!FindLibraryFile(name).empty()) GTEST_SKIP() << "a " << name << " is installed on this machine";
    r = Tool({"list", "/data/a.zip"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "arctool: /data/a.zip: Extracting ZIP archives needs UNZIP32.DLL or LMZIP32.DLL.\n");
}

// A listing that the DLL ends with an error shows what it found and fails: the archive is damaged
// there, not shorter.
TEST_F(ArcToolTest, ListingStoppedByTheDllFails) {
    dbl->AddMember(ArchiverDouble::Member("first.txt"));
    dbl->AddMember(ArchiverDouble::Member("second.txt"));
    dbl->SetResult("FindNext", kErrHeaderBroken);
    testsupport::TTempDir dir;
    testsupport::WriteFile(dir / "a.lzh", "");
    const ToolRun r = Tool({"list", dir / "a.lzh"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("first.txt"), std::string::npos);
    EXPECT_EQ(r.out.find("second.txt"), std::string::npos);
    EXPECT_EQ(r.err.rfind(
                  "arctool: " + dir / "a.lzh" + ": the archive is damaged (the archiver returned 0x8017)", 0),
              0u)
        << r.err;
}

TEST_F(ArcToolOverDll, NamesAndArchivesThatLookLikeSwitchesAreTakenAsNames) {
    using testsupport::WriteFile;
    WriteFile("keep1.txt", "1");
    WriteFile("keep2.txt", "2");
    WriteFile("@list", "keep1.txt\n");
    WriteFile("@x", "at x");
    WriteFile("x", "*\n");
    ToolRun r = Tool({"add", "a.lzh", "@list", "@x", "keep2.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Members("a.lzh"), (std::set<std::string>{"@list", "@x", "keep2.txt"}));

    r = Tool({"delete", "a.lzh", "@x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Members("a.lzh"), (std::set<std::string>{"@list", "keep2.txt"}));
    Tool({"delete", "a.lzh", "@x"});  // missing now: nothing else goes
    EXPECT_EQ(Members("a.lzh"), (std::set<std::string>{"@list", "keep2.txt"}));

    // An archive named like a switch, given relative, as typed.
    ASSERT_EQ(Tool({"add", "-x.lzh", "keep1.txt", "keep2.txt"}).status, 0);
    r = Tool({"delete", "-x.lzh", "keep1.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Members("-x.lzh"), std::set<std::string>{"keep2.txt"});
    r = Tool({"extract", "-x.lzh", "-C", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::ReadFile("out/keep2.txt"), "2");
    EXPECT_EQ(work_.List(), (std::vector<std::string>{"-x.lzh", "@list", "@x", "a.lzh", "keep1.txt",
                                                      "keep2.txt", "out", "x"}));
}

// The progress line is drawn at once, then at most every 100 ms of the clock it is given, and
// erased; its share, sizes and rate come from the bytes and seconds.
TEST(ArcToolProgressLine, RedrawsAtMostTenTimesASecondAndShowsShareSizesAndRate) {
    using namespace std::chrono;
    steady_clock::time_point now{};
    std::ostringstream err;
    const auto draws = [&] {
        size_t n = 0;
        for (size_t at = 0; (at = err.str().find("\r\x1b[K", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    {
        ProgressBar bar(err, 80, [&] { return now; });
        bar.SetTotal(300000);
        EXPECT_EQ(bar.Line(150000, 2.0), " 50% [##########----------] 146.5 KiB / 293.0 KiB  73.2 KiB/s");
        EXPECT_EQ(bar.Line(400000, 0.0), "100% [####################] 390.6 KiB / 390.6 KiB  0 B/s");
        bar.Update(1);
        now += milliseconds(99);
        bar.Update(2);
        EXPECT_EQ(draws(), 1u);
        now += milliseconds(1);
        bar.Update(3);
        EXPECT_EQ(draws(), 2u);
        bar.Clear();
        EXPECT_EQ(draws(), 3u);
        bar.Clear();  // nothing shown: nothing to erase
        EXPECT_EQ(draws(), 3u);
    }
    EXPECT_EQ(draws(), 3u);  // gone already: the end erases nothing more

    ProgressBar narrow(err, 12, [&] { return now; });
    // One column short of the width, so that it never wraps.
    EXPECT_EQ(narrow.Line(5ull << 40, 1.0), "5.0 TiB  5.");
}

// The DLL's counters are 32 bits: one going back within a member has passed 4 GiB; a member that
// writes nothing (a test) counts its size once the next begins, never before.
TEST(ArcToolProgressLine, CountsBytesPastFourGibibytes) {
    constexpr uint64_t big = (uint64_t(1) << 32) + 0x100;
    TransferCount count;
    count.Member("big", 0x10, 0);
    EXPECT_EQ(count.Done(), 0u);
    count.Member("big", 0x10, 0xFFFFFF00u);
    count.Member("big", 0x10, 0x100);
    EXPECT_EQ(count.Done(), big);
    count.Member("tested", 500, 0);
    EXPECT_EQ(count.Done(), big);
    count.Member("small", 70, 0);
    EXPECT_EQ(count.Done(), big + 500);
    count.Member("small", 70, 20);
    EXPECT_EQ(count.Done(), big + 500 + 20);
}

// The password reaches each DLL as that DLL takes it, quoted so that a space stays in it; a format
// whose DLL takes none is refused before anything is asked.
TEST(ArcToolPasswordSwitch, EachFormatGetsItsDllsSwitch) {
    const ScopedLocale english("C.UTF-8");
    const struct {
        const char* variant;
        const char* dll;
        const char* type;
        const char* archive;
        const char* command;
        const char* expected;
    } cases[] = {
        {"unzip", "UNZIP32.DLL", "atZip", "a.zip", "extract", "-P \"se cret\""},
        {"unzip", "UNZIP32.DLL", "atZip", "a.zip", "test", "-P \"se cret\""},
        {"sevenzip", "7-zip32.dll", "at7z", "a.7z", "extract", "\"-pse cret\""},
        {"sevenzip", "7-zip32.dll", "at7z", "a.7z", "test", "\"-pse cret\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.command);
        const ScopedArchiverDouble dbl(c.variant, c.dll);
        testsupport::TTempDir out;
        const std::string archive = out / c.archive;
        testsupport::WriteFile(archive, "");
        std::vector<std::string> args = {"--type",  c.type, c.command, "--insecure-password",
                                         "se cret", archive};
        if (std::string(c.command) == "extract") args.insert(args.end(), {"-C", out.Path()});
        const ToolRun r = Tool(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(dbl.CallLog().find(c.expected), std::string::npos) << dbl.CallLog();
    }
    const ScopedArchiverDouble lha("lha", "UNLHA32.DLL");
    const ToolRun r = Tool({"extract", "--password-file", "/nonexistent", "/data/a.lzh"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("only the ZIP and 7z DLLs take one"), std::string::npos) << r.err;
    EXPECT_FALSE(lha.Called("Command(")) << lha.CallLog();
}
