// Cabinets made through CAB32.DLL ("-a") and read back by our own DLL and by every independent
// reader of the format in Debian (cabextract, gcab, bsdtar); "-f" making a self-extracting file
// that extracts itself.
#include <arckit/abi/ResultCodes.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "CabTestSupport.h"

using namespace arckit;

using namespace cabtest;

namespace {

// The base gets a closing "/" so that the parser takes it as the directory and not as the first
// name to pack. With "-r", "a.cab", "/s" and {"x"} the line is: -a -r "a.cab" "/s/" "x".
std::string ALine(const std::string& switches, const std::string& archive, const std::string& base,
                  const std::vector<std::string>& names) {
    std::string line = "-a " + switches + " \"" + archive + "\" \"" + base + "/\"";
    for (const auto& n : names) line += " \"" + n + "\"";
    return line;
}

// A tree to pack: a text file, a compressible large one below a folder, a Japanese name.
void MakeTree(const TTempDir& dir) {
    ::mkdir((dir / "src").c_str(), 0755);
    ::mkdir((dir / "src/sub").c_str(), 0755);
    WriteFile(dir / "src/top.txt", "top level\n");
    std::string big;
    // This gives 208890 bytes, more than six blocks of 32768, so packing and reading must carry
    // the member across block borders.
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
    WriteFile(dir / "src/sub/big.txt", big);
    WriteFile(dir / "src/sub/日本語.txt", "nihongo");
}

}  // namespace

TEST(CabCreate, WhatWeWriteEveryReaderReads) {
    // A missing tool fails the test instead of skipping it, since a skipped reader would leave the
    // claim unproven.
    ASSERT_TRUE(OnPath("cabextract") && OnPath("gcab") && OnPath("bsdtar") && OnPath("7zz") &&
                OnPath("lsar"));
    TTempDir dir;
    MakeTree(dir);
    const std::string cab = dir / "new.cab";
    const TRun run = RunLine(ALine("-r", cab, dir / "src", {"top.txt", "sub"}));
    ASSERT_EQ(run.code, 0) << run.text;
    const std::vector<std::string> names{"top.txt", "sub/big.txt", "sub/日本語.txt"};
    auto ours = ListNames(cab);
    // Both lists are sorted because the order in which -r walks a folder is not part of what is
    // checked here.
    std::sort(ours.begin(), ours.end());
    auto expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ours, expected);
    // The line names no method, so this pins MSZIP as the one used by default.
    EXPECT_EQ(List(cab)[0].method, "MSZIP");

    EXPECT_EQ(RunTool("cabextract -q -t " + Quote(cab)).exitCode, 0);
    EXPECT_EQ(RunTool("7zz t " + Quote(cab)).exitCode, 0);
    EXPECT_EQ(RunTool("lsar -t " + Quote(cab)).exitCode, 0);
    const auto gcab = RunTool("gcab -t " + Quote(cab));
    EXPECT_EQ(gcab.exitCode, 0);
    const auto bsdtar = RunTool("bsdtar -tf " + Quote(cab));
    EXPECT_EQ(bsdtar.exitCode, 0);
    for (const auto& name : names) {
        std::string stored = name;  // gcab shows the names as stored, with "\"
        std::replace(stored.begin(), stored.end(), '/', '\\');
        EXPECT_NE(gcab.out.find(stored), std::string::npos) << stored << "\n" << gcab.out;
        EXPECT_NE(bsdtar.out.find(name), std::string::npos) << name << "\n" << bsdtar.out;
        // Comparing the extracted bytes with the source goes further than the integrity checks
        // above: a wrong offset or size in the file table would show here.
        EXPECT_EQ(RunTool("bsdtar -xOf " + Quote(cab) + " " + Quote(name)).out,
                  ReadFile(dir / ("src/" + name)));
    }
    // The round trip through our own reader: stored names are relative to the base folder, so the
    // same relative paths must appear below "back".
    const TRun back = RunLine("-x \"" + cab + "\" \"" + dir / "back" + "/\"");
    ASSERT_EQ(back.code, 0) << back.text;
    for (const auto& name : names)
        EXPECT_EQ(ReadFile(dir / ("back/" + name)), ReadFile(dir / ("src/" + name)));
}

TEST(CabCreate, SwitchesOfPacking) {
    TTempDir dir;
    MakeTree(dir);
    // -j stores file names only.
    TRun run = RunLine(ALine("-j", dir / "flat.cab", dir / "src", {"sub/big.txt", "top.txt"}));
    ASSERT_EQ(run.code, 0) << run.text;
    // The list is compared unsorted: members stand in the order the command named them, big.txt
    // before top.txt.
    EXPECT_EQ(ListNames(dir / "flat.cab"), (std::vector<std::string>{"big.txt", "top.txt"}));
    // Without -r a named folder brings nothing, and a cabinet holds no folder members.
    run = RunLine(ALine("", dir / "none.cab", dir / "src", {"sub"}));
    // Nothing to pack is reported as a warning code, and no empty cabinet may be left behind.
    EXPECT_EQ(run.code, kWarnNotExist) << run.text;
    EXPECT_FALSE(Exists(dir / "none.cab"));
    // -r matches wildcards in every subfolder.
    run = RunLine(ALine("-r -o -i", dir / "wild.cab", dir / "src", {"*.txt"}));
    ASSERT_EQ(run.code, 0) << run.text;
    // The pattern has no folder part, yet it must find top.txt and the two files in sub.
    EXPECT_EQ(ListNames(dir / "wild.cab").size(), 3u);
    // A name that matches nothing.
    run = RunLine(ALine("", dir / "missing.cab", dir / "src", {"nothing.here"}));
    EXPECT_EQ(run.code, kWarnNotExist) << run.text;
}

TEST(CabCreate, AddingToACabinetKeepsItsMembers) {
    TTempDir dir;
    MakeTree(dir);
    ASSERT_EQ(RunLine(ALine("", dir / "a.cab", dir / "src", {"top.txt", "sub/big.txt"})).code, 0);
    ::chmod((dir / "a.cab").c_str(), 0640);
    // The new text is 8 bytes where the old one was 10, so the member's size and the offsets
    // behind it must be written anew.
    WriteFile(dir / "src/top.txt", "replaced");
    // The new file is named before the replaced one on purpose. If members simply followed the
    // command's order, top.txt would move behind the Japanese name and the list below would
    // differ.
    const TRun run = RunLine(ALine("", dir / "a.cab", dir / "src", {"sub/日本語.txt", "top.txt"}));
    ASSERT_EQ(run.code, 0) << run.text;
    // A replaced member keeps its place, new ones go to the end; the kept one is decoded whole.
    EXPECT_EQ(ListNames(dir / "a.cab"),
              (std::vector<std::string>{"top.txt", "sub/big.txt", "sub/日本語.txt"}));
    EXPECT_EQ(ExtractMem("\"" + dir / "a.cab" + "\" \"top.txt\"", 64).data, "replaced");
    // The buffer of 1048576 bytes is well above the member's 208890, so a full result is not cut
    // short.
    EXPECT_EQ(ExtractMem("\"" + dir / "a.cab" + "\" \"sub/big.txt\"", 1 << 20).data,
              ReadFile(dir / "src/sub/big.txt"));
    EXPECT_EQ(RunTool("cabextract -q -t " + Quote(dir / "a.cab")).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "a.cab").c_str(), &st), 0);
    // The mode set before the second add must survive the rewriting of the cabinet.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // No scratch folder or temporary file is left beside the cabinet.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"a.cab", "src"}));
}

TEST(CabCreate, AMemberThatCannotBeDecodedIsNotLostByAdding) {
    TTempDir dir;
    MakeTree(dir);
    // The plain bytes claim to be Quantum, so the existing member cannot be decoded and carried
    // over into a new cabinet.
    TRawCab().File("q.txt", "quantum bytes").Compression(0x0402).Save(dir / "q.cab");
    const std::string before = ReadFile(dir / "q.cab");
    const TRun run = RunLine(ALine("", dir / "q.cab", dir / "src", {"top.txt"}));
    EXPECT_EQ(run.code, kErrHeaderBroken) << run.text;
    // The add must fail as a whole: the old cabinet stays byte for byte the same, and the folder
    // listing below shows no temporary file beside it.
    EXPECT_EQ(ReadFile(dir / "q.cab"), before);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"q.cab", "src"}));
}

TEST(CabCreate, ACancelledAddLeavesNoCabinet) {
    TTempDir dir;
    MakeTree(dir);
    // The counter is static because a lambda passed as a plain function pointer cannot capture a
    // local. It is reset separately, since a static keeps its value if the test runs again in the
    // same process.
    static int calls = 0;
    calls = 0;
    // The enumeration procedure stops the command at the second file.
    ASSERT_TRUE(Dll().SetEnumMembersProc64([](void*) -> int32_t { return ++calls < 2 ? 1 : 0; }, 1094));
    // The first call raises the counter to 1 and returns 1 to go on; the second raises it to 2 and
    // returns 0, which cancels the command.
    const TRun run = RunLine(ALine("-r", dir / "c.cab", dir / "src", {"top.txt", "sub"}));
    // Cleared before the checks, because the DLL binding is shared and the procedure would
    // otherwise cancel commands of later tests.
    Dll().ClearEnumMembersProc64();
    EXPECT_EQ(run.code, kErrUserCancel) << run.text;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"src"});
}

TEST(CabCreate, SelfExtractingCabinetExtractsItself) {
    TTempDir dir;
    MakeTree(dir);
    ASSERT_EQ(RunLine(ALine("-r", dir / "pack.cab", dir / "src", {"top.txt", "sub"})).code, 0);
    ::mkdir((dir / "sfx").c_str(), 0755);
    const TRun run = RunLine("-f \"" + dir / "pack.cab" + "\" \"" + dir / "sfx" + "/\"");
    ASSERT_EQ(run.code, 0) << run.text;
    // The result takes the cabinet's base name with the extension .run, inside the folder given on
    // the line: pack.cab becomes sfx/pack.run.
    const std::string exe = dir / "sfx/pack.run";
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The DLL still reads the cabinet behind the stub.
    EXPECT_EQ(ListNames(exe).size(), 3u);
    ::mkdir((dir / "out").c_str(), 0755);
    // The file is started as a program of its own, without the DLL, and -C names the folder to
    // fill, which must exist by now.
    EXPECT_EQ(RunTool(Quote(exe) + " -C " + Quote(dir / "out")).exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "out/sub/big.txt"), ReadFile(dir / "src/sub/big.txt"));
    EXPECT_EQ(ReadFile(dir / "out/sub/日本語.txt"), "nihongo");
}

TEST(CabCreate, TimesOutsideTheDosRangeAreClampedAndSaidSoPerFile) {
    // A cabinet's DOS date holds 1980 to 2107 in seven bits: 1975 would wrap to 2103.
    TTempDir dir;
    ::mkdir((dir / "src").c_str(), 0755);
    // The wrap comes from seven bits of year: 1975 - 1980 is -5, which is 123 modulo 128, and 1980
    // + 123 is 2103. The upper limit ends in 58 seconds because DOS times count in steps of two.
    const struct {
        const char* name;
        time_t when;
        const char* listed;  // by cabextract, the stored local fields
        const char* stored;  // as our account says
        bool clamped;
    } files[] = {
        {"old.txt", 173000000, "01.01.1980 00:00:00", "1980-01-01 00:00:00", true},  // 1975
        {"epoch.txt", 0, "01.01.1980 00:00:00", "1980-01-01 00:00:00", true},
        {"fine.txt", 946684800 + 43200, "", "", false},  // 2000-01-01 (noon UTC)
        {"future.txt", 5700000000, "31.12.2107 23:59:58", "2107-12-31 23:59:58", true},  // 2150
    };
    std::vector<std::string> names;
    for (const auto& f : files) {
        WriteFile(dir / ("src/" + std::string(f.name)), f.name);
        // Set after the file is written, since writing would move the modification time back to
        // now. The first entry is the access time, the second the modification time.
        const struct timespec times[2] = {{f.when, 0}, {f.when, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / ("src/" + std::string(f.name))).c_str(), times, 0), 0);
        names.push_back(f.name);
    }
    const std::string cab = dir / "t.cab";
    const TRun run = RunLine(ALine("", cab, dir / "src", names));
    // Clamping gives a warning code, not a failure: the cabinet is still written, and the count
    // below expects the four files in it.
    EXPECT_EQ(run.code, kWarnUnknownType) << run.text;
    const auto listing = RunTool("cabextract -l " + Quote(cab)).out;
    for (const auto& f : files) {
        EXPECT_EQ(run.text.find(std::string("; stored as ") + f.stored + ": " + f.name) != std::string::npos,
                  f.clamped)
            << f.name << "\n"
            << run.text;
        // Rows that are not clamped have no listed text, as their stored local time depends on the
        // machine's time zone.
        if (f.clamped) {
            EXPECT_NE(listing.find(std::string(f.listed) + " | " + f.name), std::string::npos) << listing;
        }
    }
    EXPECT_EQ(ListNames(cab).size(), 4u);
    EXPECT_EQ(RunTool("cabextract -q -t " + Quote(cab)).exitCode, 0);
    EXPECT_EQ(RunTool("7zz t " + Quote(cab)).exitCode, 0);
    EXPECT_EQ(RunTool("gcab -t " + Quote(cab)).exitCode, 0);
    EXPECT_EQ(RunTool("gcab -l " + Quote(cab)).exitCode, 0);
    const TRun back = RunLine("-x \"" + cab + "\" \"" + dir / "back" + "/\"");
    EXPECT_EQ(back.code, 0) << back.text;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "back/old.txt").c_str(), &st), 0);
    // Midnight of 1980-01-01 in UTC is 315532800, which lies between the two bounds; extraction
    // must give back the clamped time and not the original 1975.
    EXPECT_GE(st.st_mtime, 315500000);  // 1979-12-31 in any time zone, never 2103
    EXPECT_LT(st.st_mtime, 316000000);
}
