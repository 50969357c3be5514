// Hostile cabinets through CAB32.DLL: names that would leave the destination, cut and bit-flipped
// cabinets, members and tables claiming absurd sizes. Nothing crashes or hangs, nothing is written
// outside the destination, and nothing half-written is left behind.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "CabTestSupport.h"

using namespace arckit;

using namespace cabtest;

namespace {

std::string XLine(const std::string& archive, const std::string& folder) {
    return "-x \"" + archive + "\" \"" + folder + "/\"";
}

void Put32At(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

// The result codes a damaged cabinet may give: anything else (a crash, success) is a fault.
const std::set<int> kDamageCodes{kWarnMethod,      kWarnFileCrc,   kWarnNotExist,
                                 kErrHeaderBroken, kErrNotArcFile, kErrUnsafeName};

// A gcab MSZIP cabinet of three files whose content the tests know.
std::string GcabCabinet(const TTempDir& dir) {
    ::mkdir((dir / "src").c_str(), 0755);
    WriteFile(dir / "src/a.txt", "alpha alpha alpha");
    WriteFile(dir / "src/b.bin", std::string(5000, 'b') + "tail");
    WriteFile(dir / "src/c.txt", "charlie");
    EXPECT_EQ(RunTool("cd " + Quote(dir / "src") + " && gcab -c -z ../g.cab a.txt b.bin c.txt").exitCode, 0);
    return ReadFile(dir / "g.cab");
}

// Every file written below out is whole: the content of the source file of its name.
void ExpectOnlyWholeFiles(const TTempDir& dir, const std::string& out) {
    for (const auto& f : Tree(out)) {
        const std::string source = dir / ("src/" + f);
        if (!Exists(source)) continue;
        EXPECT_EQ(ReadFile(out + "/" + f), ReadFile(source)) << f;
    }
}

}  // namespace

TEST(CabBadInput, HostileNamesStayInsideTheDestination) {
    struct TCase {
        std::string raw;
        int code;
        std::string landsAt;  // below the destination, "" when refused
    };
    const TCase cases[] = {
        {"../evil", kErrUnsafeName, ""},
        {"..\\..\\evil", kErrUnsafeName, ""},
        {"a\\..\\..\\evil", kErrUnsafeName, ""},
        {"/tmp/evil", kErrUnsafeName, ""},
        {"\\evil", kErrUnsafeName, ""},
        // A drive letter is only a folder name here, below the destination.
        {"C:\\evil", 0, "C:/evil"},
        {"ok\\.\\inner", 0, "ok/inner"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.raw);
        TTempDir dir;
        ::mkdir((dir / "d").c_str(), 0755);
        ::mkdir((dir / "d/out").c_str(), 0755);
        TRawCab().File(c.raw, "payload").Save(dir / "h.cab");
        const TRun run = RunLine(XLine(dir / "h.cab", dir / "d/out"));
        EXPECT_EQ(run.code, c.code) << run.text;
        EXPECT_EQ(
            Tree(dir / "d"), c.landsAt.empty() ? std::vector<std::string>{"out"} : [&] {
                std::vector<std::string> expected{"out"};
                for (size_t slash = 0; (slash = c.landsAt.find('/', slash)) != std::string::npos; ++slash)
                    expected.push_back("out/" + c.landsAt.substr(0, slash));
                expected.push_back("out/" + c.landsAt);
                std::sort(expected.begin(), expected.end());
                return expected;
            }());
        EXPECT_FALSE(Exists("/tmp/evil") && c.raw == "/tmp/evil");
    }
}

TEST(CabBadInput, CutCabinetsFailAndLeaveOnlyWholeFiles) {
    TTempDir dir;
    const std::string whole = GcabCabinet(dir);
    const size_t dataStart = size_t(uint8_t(whole[36])) | size_t(uint8_t(whole[37])) << 8;
    for (size_t cut = 1; cut < whole.size(); cut += 7) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteFile(dir / "cut.cab", whole.substr(0, cut));
        const std::string out = dir / ("out" + std::to_string(cut));
        const TRun run = RunLine(XLine(dir / "cut.cab", out));
        EXPECT_TRUE(kDamageCodes.count(run.code)) << std::hex << run.code << " " << run.text;
        ExpectOnlyWholeFiles(dir, out);
        // The tables come first: cut inside them, not even the listing is whole.
        int end = 0;
        (void)ListNames(dir / "cut.cab", &end);
        if (cut < dataStart) {
            EXPECT_NE(end, -1);
        }
    }
}

TEST(CabBadInput, BitFlipsNeverCrashOrEscape) {
    TTempDir dir;
    const std::string whole = GcabCabinet(dir);
    for (size_t at = 0; at < whole.size(); ++at) {
        SCOPED_TRACE("flip at " + std::to_string(at));
        std::string flipped = whole;
        flipped[at] = char(flipped[at] ^ 0xA5);
        WriteFile(dir / "f.cab", flipped);
        const std::string out = dir / "flip/out";
        ::mkdir((dir / "flip").c_str(), 0755);
        const TRun run = RunLine(XLine(dir / "f.cab", out));
        EXPECT_TRUE(run.code == 0 || run.code == kWarnAlreadyExist || kDamageCodes.count(run.code))
            << std::hex << run.code << " " << run.text;
        for (const auto& f : Tree(dir / "flip")) EXPECT_TRUE(f == "out" || f.rfind("out/", 0) == 0) << f;
        (void)ListNames(dir / "f.cab");
        (void)ExtractMem("\"" + dir / "f.cab" + "\" \"b.bin\"", 8192);
        RunTool("rm -rf " + Quote(dir / "flip"));
    }
}

TEST(CabBadInput, AbsurdSizesAreDamageNotAllocations) {
    TTempDir dir;
    // A member claiming 4 GiB in a folder that holds a few bytes.
    TRawCab().Add({"huge.bin", "tiny", 0x20, 0xFFFFFFFFu}).Save(dir / "huge.cab");
    TRun run = RunLine(XLine(dir / "huge.cab", dir / "out"));
    EXPECT_TRUE(kDamageCodes.count(run.code)) << std::hex << run.code << " " << run.text;
    EXPECT_FALSE(Exists(dir / "out/huge.bin"));
    const TMemRun mem = ExtractMem("\"" + dir / "huge.cab" + "\" \"huge.bin\"", 64);
    EXPECT_TRUE(kDamageCodes.count(mem.code)) << std::hex << mem.code;

    // A folder claiming 65535 data blocks, and a file table claiming 65535 entries past the end.
    std::string bytes = TRawCab().File("a.txt", "alpha").Bytes();
    bytes[36 + 4] = char(0xFF);
    bytes[36 + 5] = char(0xFF);
    WriteFile(dir / "blocks.cab", bytes);
    run = RunLine(XLine(dir / "blocks.cab", dir / "out2"));
    EXPECT_TRUE(run.code == 0 || kDamageCodes.count(run.code)) << std::hex << run.code << " " << run.text;
    ExpectOnlyWholeFiles(dir, dir / "out2");

    bytes = TRawCab().File("a.txt", "alpha").Bytes();
    bytes[28] = char(0xFF);
    bytes[29] = char(0xFF);
    Put32At(bytes, 16, 0x7FFFFFF0u);
    WriteFile(dir / "table.cab", bytes);
    run = RunLine(XLine(dir / "table.cab", dir / "out3"));
    EXPECT_EQ(run.code, kErrHeaderBroken) << run.text;
    EXPECT_EQ(ListNames(dir / "table.cab").size(), 0u);
}

// A stored gcab cabinet of two small files whose one CFFOLDER claims three data blocks where it
// has one (gcab -c f.cab a.txt c.txt, byte 40 from 1 to 3): libarchive fails the first member's
// data fatally, and its handle must never be asked again (it crashed on the next header). libmspack
// then reads both members whole, as cabextract and 7zz do: every data block's checksum holds.
TEST(CabBadInput, AFolderClaimingMoreDataBlocksIsReadWithoutTheFailedHandle) {
    TTempDir dir;
    ::mkdir((dir / "src").c_str(), 0755);
    WriteFile(dir / "src/a.txt", "alpha text\n");
    WriteFile(dir / "src/c.txt", "charlie text\n");
    ASSERT_EQ(RunTool("cd " + Quote(dir / "src") + " && gcab -c ../f.cab a.txt c.txt").exitCode, 0);
    std::string bytes = ReadFile(dir / "f.cab");
    ASSERT_EQ(bytes[40], 1);
    bytes[40] = 3;
    const std::string archive = dir / "f.cab";
    WriteFile(archive, bytes);
    const TRun run = RunLine(XLine(archive, dir / "out"));
    EXPECT_EQ(run.code, 0) << std::hex << run.code << " " << run.text;
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "alpha text\n");
    EXPECT_EQ(ReadFile(dir / "out/c.txt"), "charlie text\n");
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 2));
    const TMemRun mem = ExtractMem("\"" + archive + "\" \"c.txt\"", 64);
    EXPECT_EQ(mem.code, 0);
    EXPECT_EQ(mem.data, "charlie text\n");
    (void)ListNames(archive);
}
