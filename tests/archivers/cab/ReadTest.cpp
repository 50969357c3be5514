// Listing and extracting cabinets through CAB32.DLL: the corpus beside other readers' view,
// cabinets gcab makes (stored and MSZIP), CP932 and "\" names, Quantum refused by name, the
// records' fields, ExtractMem and the extraction switches.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "CabTestSupport.h"

using namespace arckit;

using namespace cabtest;

namespace {

// "size | date time | name" lines of cabextract -l, names in the system code page.
std::map<std::string, uint64_t> CabextractListing(const std::string& archive) {
    // Names are decoded as CP932 so that they can be compared with those the DLL returns.
    const auto run = RunTool("cabextract -q -l -e CP932 " + Quote(archive));
    std::map<std::string, uint64_t> members;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        // The name starts after the last separator and the size ends at the first. From "5 |
        // 01.01.2020 12:00:00 | a.txt" come 5 and a.txt. A line with fewer than two separators is
        // no member.
        const size_t first = line.find(" | "), second = line.rfind(" | ");
        if (first == std::string::npos || first == second) continue;
        const std::string size = line.substr(0, first);
        // Column headings are dropped here. The check also protects std::stoull, which throws on
        // text without digits.
        if (size.find_first_not_of(' ') == std::string::npos ||
            size.find_first_not_of(" 0123456789") != std::string::npos)
            continue;
        // A repeated name keeps its last size, and the map built from our own listing does the
        // same, so duplicates compare alike.
        members[line.substr(second + 3)] = std::stoull(size);
    }
    return members;
}

// Without names the line selects the whole cabinet. The closing "/" marks the target as a folder,
// as the parser needs it to tell it from a member name.
std::string XLine(const std::string& switches, const std::string& archive, const std::string& folder,
                  const std::vector<std::string>& names = {}) {
    std::string line = "-x " + switches + " \"" + archive + "\" \"" + folder + "/\"";
    for (const auto& n : names) line += " \"" + n + "\"";
    return line;
}

// A gcab cabinet of a small tree, compressed or not.
std::string GcabCabinet(const TTempDir& dir, bool zip) {
    ::mkdir((dir / "src").c_str(), 0755);
    ::mkdir((dir / "src/sub").c_str(), 0755);
    WriteFile(dir / "src/top.txt", "top level");
    // 100003 bytes span several blocks of 32768, and the different ending shows whether the tail
    // of the last block arrives.
    WriteFile(dir / "src/sub/big.bin", std::string(100000, 'x') + "end");
    const std::string cab = dir / (zip ? "z.cab" : "s.cab");
    // gcab runs inside src so that the stored names are relative, and the order given here is the
    // order the tests expect when listing.
    const auto run = RunTool("cd " + Quote(dir / "src") + " && gcab -c " + (zip ? "-z " : "") + Quote(cab) +
                             " top.txt sub/big.bin");
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(run.exitCode, 0);
    return cab;
}

}  // namespace

TEST(CabRead, CorpusListsAsCabextractDoes) {
    SKIP_WITHOUT_CORPUS();
    ASSERT_TRUE(OnPath("cabextract"));
    for (const char* name : {"test_fuzz.cab", "test_read_format_cab_1.cab", "test_read_format_cab_2.cab",
                             "test_read_format_cab_3.cab", "test_read_format_cab_filename_cp932.cab",
                             "test_read_format_cab_lzx_16bit.cab"}) {
        SCOPED_TRACE(name);
        const std::string archive = CorpusFile(name);
        int end = 0;
        std::map<std::string, uint64_t> ours;
        for (const TListed& m : List(archive, &end)) ours[m.name] = m.size;
        // Without this check, a listing that broke off early would show up just as a difference
        // between maps; -1 says the end was a clean one.
        EXPECT_EQ(end, -1);
        EXPECT_EQ(ours, CabextractListing(archive));
    }
}

TEST(CabRead, CorpusExtractsAsCabextractDoes) {
    SKIP_WITHOUT_CORPUS();
    // The 16-bit-window LZX stream is one libarchive 3.6 refuses: libmspack decodes it.
    for (const char* name :
         {"test_fuzz.cab", "test_read_format_cab_2.cab", "test_read_format_cab_3.cab",
          "test_read_format_cab_filename_cp932.cab", "test_read_format_cab_lzx_16bit.cab"}) {
        SCOPED_TRACE(name);
        TTempDir dir;
        const std::string archive = CorpusFile(name);
        const TRun run = RunLine(XLine("", archive, dir / "ours"));
        ASSERT_EQ(run.code, 0) << run.text;
        ASSERT_EQ(
            RunTool("cabextract -q -e CP932 -d " + Quote(dir / "theirs") + " " + Quote(archive)).exitCode, 0);
        // The other reader's tree is the reference. Comparing the whole trees first catches extra
        // files and folders as well as missing ones.
        const auto files = Tree(dir / "theirs");
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(Tree(dir / "ours"), files);
        for (const auto& f : files) {
            // Folders have no bytes to compare; their presence was already checked with the trees.
            if (std::filesystem::is_directory(dir / ("theirs/" + f))) continue;
            EXPECT_EQ(ReadFile(dir / ("ours/" + f)), ReadFile(dir / ("theirs/" + f))) << f;
        }
    }
}

TEST(CabRead, DamagedCorpusCabinetsFailWithoutCrashing) {
    SKIP_WITHOUT_CORPUS();
    TTempDir dir;
    const TRun run = RunLine(XLine("", CorpusFile("test_read_format_cab_skip_malformed.cab"), dir / "out"));
    EXPECT_NE(run.code, 0) << run.text;
    int end = 0;
    (void)List(CorpusFile("test_read_format_cab_skip_malformed.cab"), &end);
    // Damage must not look like a clean end. Either an error from the walk or 0 for a cabinet that
    // did not open will do.
    EXPECT_NE(end, -1);
}

TEST(CabRead, GcabCabinetsStoredAndMszip) {
    for (const bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "MSZIP" : "stored");
        TTempDir dir;
        const std::string cab = GcabCabinet(dir, zip);
        const auto listed = List(cab);
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].name, "top.txt");
        EXPECT_EQ(listed[1].name, "sub/big.bin");
        EXPECT_EQ(listed[1].size, 100003u);
        EXPECT_EQ(listed[1].method, zip ? "MSZIP" : "None");
        const TRun run = RunLine(XLine("", cab, dir / "out"));
        ASSERT_EQ(run.code, 0) << run.text;
        EXPECT_EQ(ReadFile(dir / "out/sub/big.bin"), ReadFile(dir / "src/sub/big.bin"));
        EXPECT_EQ(ReadFile(dir / "out/top.txt"), "top level");
    }
}

TEST(CabRead, RecordsCarryMethodSizesAndAttributes) {
    TTempDir dir;
    const std::string cab = GcabCabinet(dir, true);
    HARC h = Dll().OpenArchive(nullptr, cab, 0);
    ASSERT_NE(h, nullptr);
    TArcMemberInfo info{};
    // The pattern passes over top.txt and finds big.bin although it lies in a folder, so the first
    // match is already the member wanted.
    ASSERT_EQ(Dll().FindFirst(h, "*.bin", info), 0);
    EXPECT_STREQ(info.Info.szFileName, "sub/big.bin");
    const uint64_t size = info.llOriginalSize, packed = info.llCompressedSize;
    EXPECT_EQ(size, 100003u);
    // MSZIP of one repeated byte: the member's share of its folder is far below its size.
    EXPECT_GT(packed, 0u);
    // A folder is compressed as one stream, so a member's packed size can only be a share of it.
    // The bound is loose, to hold for any reasonable compressor.
    EXPECT_LT(packed, 10000u);
    EXPECT_STREQ(info.Info.szAttribute, "---a--");
    EXPECT_NE(info.Info.wDate, 0);
    Dll().CloseArchive(h);
}

TEST(CabRead, BackslashesAndCp932NamesAreFolders) {
    TTempDir dir;
    // "表\x5C" in CP932 ends with the byte of "\": only the real separator makes a folder.
    const std::string hyo = "\x95\x5C";  // 表
    // In the second name the bytes are 95 5C 5C 95 5C: the first and last 5C belong to a
    // character, and the middle one is the separator. Replacing bytes blindly would break the name
    // apart. The third name sets attribute 0x80, which marks it as UTF-8, so it must not be read
    // as CP932.
    TRawCab()
        .File("dir\\a.txt", "a")
        .File(hyo + "\\" + hyo + ".txt", "sjis")
        .File("caf\xC3\xA9\\b.txt", "utf8", 0x20 | 0x80)
        .Save(dir / "n.cab");
    EXPECT_EQ(ListNames(dir / "n.cab"), (std::vector<std::string>{"dir/a.txt", "表/表.txt", "café/b.txt"}));
    const TRun run = RunLine(XLine("", dir / "n.cab", dir / "out"));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/dir/a.txt"), "a");
    EXPECT_EQ(ReadFile(dir / "out/表/表.txt"), "sjis");
    EXPECT_EQ(ReadFile(dir / "out/café/b.txt"), "utf8");
}

TEST(CabRead, ModesFollowTheDosAttributes) {
    TTempDir dir;
    // 0x20 is the archive bit alone and gives 0644, 0x21 adds read-only and gives 0444, and 0x60
    // adds the execute bit 0x40 and gives 0755.
    TRawCab().File("plain", "p", 0x20).File("ro", "r", 0x21).File("run", "x", 0x60).Save(dir / "m.cab");
    // The expected modes hold under umask 022. The mask belongs to the whole process, so it is put
    // back before any check can leave the test.
    const mode_t mask = ::umask(022);
    const TRun run = RunLine(XLine("", dir / "m.cab", dir / "out"));
    ::umask(mask);
    ASSERT_EQ(run.code, 0) << run.text;
    const auto modeOf = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat((dir / "out/" + std::string(name)).c_str(), &st), 0);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(modeOf("plain"), 0644u);
    EXPECT_EQ(modeOf("ro"), 0444u);
    EXPECT_EQ(modeOf("run"), 0755u);
}

TEST(CabRead, QuantumMembersThatLibmspackCannotDecodeAreListedAndRefusedByName) {
    // Window bits 4: no Quantum decoder takes them (10 to 21).
    TTempDir dir;
    TRawCab().File("q.txt", "quantum bytes").Compression(0x0402).Save(dir / "q.cab");
    const auto listed = List(dir / "q.cab");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].method, "Quantum");
    const TRun run = RunLine(XLine("", dir / "q.cab", dir / "out"));
    // Listing needs just the headers and works, while decoding fails for the member. The command
    // reports that as a CRC warning, names the member in its text and leaves no partial file.
    EXPECT_EQ(run.code, kWarnFileCrc) << run.text;
    EXPECT_NE(run.text.find("q.txt"), std::string::npos) << run.text;
    EXPECT_FALSE(Exists(dir / "out/q.txt"));
    EXPECT_EQ(ExtractMem("\"" + dir / "q.cab" + "\" \"q.txt\"", 64).code, kWarnFileCrc);
}

TEST(CabRead, ExtractionSwitches) {
    TTempDir dir;
    // The builder stamps its members with 2020-01-01, which is what makes the file written further
    // down the newer one.
    TRawCab().File("top.txt", "top").File("sub\\deep.txt", "deep").Save(dir / "a.cab");
    // -j drops the stored folders; names select members.
    TRun run = RunLine(XLine("-i -j", dir / "a.cab", dir / "flat", {"sub/deep.txt"}));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(Tree(dir / "flat"), std::vector<std::string>{"deep.txt"});
    // An existing newer file is kept unless -o is given.
    ::mkdir((dir / "out").c_str(), 0755);
    WriteFile(dir / "out/top.txt", "mine");
    run = RunLine(XLine("", dir / "a.cab", dir / "out", {"top.txt"}));
    // Keeping the user's file is reported by its own warning code, so a caller can tell it from a
    // full extraction.
    EXPECT_EQ(run.code, kWarnAlreadyExist) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/top.txt"), "mine");
    // The same extraction with -o must replace the file and end with 0, and the quoted -h folder
    // must not be mistaken for the archive.
    run = RunLine(XLine("-o -q \"-h" + dir.Path() + "/\"", dir / "a.cab", dir / "out", {"top.txt"}));
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/top.txt"), "top");
    // A name that matches nothing.
    run = RunLine(XLine("", dir / "a.cab", dir / "none", {"missing.txt"}));
    EXPECT_EQ(run.code, kWarnNotExist) << run.text;
}

TEST(CabRead, ExtractMem) {
    TTempDir dir;
    // The second member starts at offset 5 and runs past the first block of 32768, so reading it
    // needs both blocks and a skip over "alpha".
    TRawCab().File("a.txt", "alpha").File("sub\\b.txt", std::string(40000, 'b')).Save(dir / "a.cab");
    const std::string archive = "\"" + dir / "a.cab" + "\"";
    struct TCase {
        std::string name;
        size_t buffer;
        int code;
        std::string data;
    };
    // "*.txt" fits both members but gives just the first one. A buffer of exactly 40000 bytes is
    // enough and returns 0, while 100 bytes give the first 100 and a warning. A name that is not
    // found leaves the data empty.
    const TCase cases[] = {
        {"a.txt", 64, 0, "alpha"},
        {"*.txt", 64, 0, "alpha"},
        {"sub/b.txt", 100, kWarnBufferFull, std::string(100, 'b')},  // filled to its end, never beyond
        {"sub/b.txt", 40000, 0, std::string(40000, 'b')},
        {"missing", 64, kWarnNotExist, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name + " into " + std::to_string(c.buffer));
        const TMemRun run = ExtractMem(archive + " \"" + c.name + "\"", c.buffer);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.data, c.data);
    }
}

TEST(CabRead, TypeAndCheckEntries) {
    TTempDir dir;
    TRawCab().File("a.txt", "alpha").Save(dir / "a.cab");
    WriteFile(dir / "not.cab", "this is no cabinet at all, just text");
    // The type is 1 for a cabinet and 0 for the text file, whose .cab extension must not count:
    // the contents decide.
    EXPECT_EQ(Dll().GetArchiveType((dir / "a.cab").c_str()), 1);
    EXPECT_EQ(Dll().GetArchiveType((dir / "not.cab").c_str()), 0);
    EXPECT_TRUE(Dll().CheckArchive((dir / "a.cab").c_str(), 2));
    EXPECT_FALSE(Dll().CheckArchive((dir / "not.cab").c_str(), 2));
    // A file that is no cabinet gives a null handle, which List relies on to report 0 as its end.
    EXPECT_EQ(Dll().OpenArchive(nullptr, dir / "not.cab", 0), nullptr);
}
