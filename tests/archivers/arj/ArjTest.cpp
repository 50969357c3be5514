// UNARJ32J.DLL through the binding, on archives made by Debian's arj and on crafted ones, and our
// writer checked by arj itself.
#include <arckit/abi/ResultCodes.h>
#include <arckit/core/ArchiverDll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ArjDecoder.h"
#include "ArjEncoder.h"
#include "OurDll.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

using namespace arckit;

namespace {

using testsupport::OnPath;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

// Drives one shared binding of UNARJ32J.DLL with command lines and API calls, and compares the
// outcome with the source files, with arj's own verdict or with the expected result code. The
// archives come from arj through RunTool, from the DLL's own a, d and s commands, or from byte
// strings that Header and Archive put together. Tests that run arj skip themselves where it is not
// installed; the crafted archives and the encoder round trip do not need it. Tests that touch
// files work in a TTempDir of their own, so what they share is the binding made on the first call
// to Dll.
TArchiverDll& Dll() {
    static TArchiverDll& dll = testsupport::BindOurDll("ARJ 形式書庫", "UNARJ32J.DLL", "Unarj");
    return dll;
}

using testsupport::TRun;

TRun RunLine(const std::string& line) { return testsupport::RunDllLine(Dll(), line); }

// When given, end receives the result that stopped the listing: -1 after the last member of a
// sound archive, or an error code such as kErrHeaderBroken.
std::vector<std::string> ListNames(const std::string& archive, int* end = nullptr) {
    return testsupport::ListDllNames(Dll(), archive, end);
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would go on.
#define SKIP_WITHOUT_ARJ() \
    if (!OnPath("arj")) GTEST_SKIP() << "arj is not installed"

// The same size and seed give the same bytes. Stretches of 700 bytes alternate: 0 to 699 repeat a
// 25-character phrase, 700 to 1399 are noise, and so on, so one input has parts that pack well and
// parts that do not.
std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Noise takes the top byte of x because the low bits of such a generator repeat after
        // short periods; the lowest one merely alternates.
        s[i] = (i / 700) % 2 ? char(x >> 24) : char("ARJ archives of long ago "[i % 25]);
    }
    return s;
}

// A tree with an empty file, text, noise and a file larger than ARJ's window.
void MakeTree(const std::string& root) {
    std::filesystem::create_directories(root + "/sub/deep");
    std::filesystem::create_directories(root + "/emptydir");
    WriteFile(root + "/a.txt", "hello\n");
    WriteFile(root + "/empty", "");
    WriteFile(root + "/sub/big.bin", Pattern(300000, 1));
    WriteFile(root + "/sub/deep/text.txt", std::string(70000, 'x') + Pattern(5000, 2));
}

// The ASSERT leaves only this helper, so a caller goes on to its next file. Contents are compared
// inside EXPECT_TRUE to keep hundreds of kilobytes out of a failure message.
void ExpectSameFile(const std::string& a, const std::string& b) {
    ASSERT_TRUE(std::filesystem::exists(b)) << b;
    EXPECT_TRUE(ReadFile(a) == ReadFile(b)) << b;
}

void ExpectTreeExtracted(const std::string& from, const std::string& to) {
    for (const char* f : {"a.txt", "empty", "sub/big.bin", "sub/deep/text.txt"})
        ExpectSameFile(from + "/" + f, to + "/" + f);
}

// The parameter is the digit put after arj's -m switch.
class ArjMethods : public ::testing::TestWithParam<int> {};

TEST_P(ArjMethods, ArchivesOfArjAreListedTestedAndExtractedByteForByte) {
    SKIP_WITHOUT_ARJ();
    TTempDir dir;
    MakeTree(dir / "src");
    const std::string archive = dir / "t.arj";
    // Changing into src first makes the stored names relative, such as sub/big.bin, which the
    // listing is searched for below. The quotes around * leave the wildcard to arj instead of the
    // shell.
    ASSERT_EQ(RunTool("cd " + Quote(dir / "src") + " && arj a -y -r -m" + std::to_string(GetParam()) + " " +
                      Quote(archive) + " '*' >/dev/null")
                  .exitCode,
              0);
    int end = 0;
    const auto names = ListNames(archive, &end);
    EXPECT_EQ(end, -1);
    EXPECT_NE(std::find(names.begin(), names.end(), "sub/big.bin"), names.end());
    EXPECT_EQ(RunLine("t \"" + archive + "\"").code, 0);
    EXPECT_NE(Dll().CheckArchive(archive.c_str(), 2), 0);
    // The / of TTempDir binds tighter than +, so the path is joined before the quotes are put
    // around it.
    const TRun x = RunLine("x \"" + archive + "\" \"" + dir / "out/" + "\"");
    EXPECT_EQ(x.code, 0) << x.text;
    ExpectTreeExtracted(dir / "src", dir / "out");

    std::string buffer(100, '\0');
    DWORD written = 0;
    // The buffer is larger than the member, so written, not the buffer's size, says how many bytes
    // count.
    EXPECT_EQ(Dll().ExtractMem(nullptr, ("\"" + archive + "\" \"a.txt\"").c_str(),
                               reinterpret_cast<BYTE*>(buffer.data()), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              0);
    EXPECT_EQ(buffer.substr(0, written), "hello\n");
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, ArjMethods, ::testing::Values(0, 1, 2, 3, 4));

TEST(ArjWrite, PackedArchivesPassArjAndReadBackThroughOurs) {
    SKIP_WITHOUT_ARJ();
    // The switch carries its own trailing space because it is spliced straight into the command
    // line; the empty one leaves the line unchanged.
    for (const char* store : {"", "-z1 "}) {
        TTempDir dir;
        MakeTree(dir / "src");
        const std::string archive = dir / "ours.arj";
        const TRun a =
            RunLine(std::string("a ") + store + "\"" + archive + "\" \"" + dir / "src/" + "\" \"*\"");
        ASSERT_EQ(a.code, 0) << a.text;
        // arj judges the archive before our own reader does, so a mistake that our writer and
        // reader share cannot hide.
        const auto t = RunTool("arj t -y " + Quote(archive) + " 2>&1");
        EXPECT_EQ(t.exitCode, 0) << t.out;
        std::filesystem::create_directories(dir / "arjout");
        EXPECT_EQ(RunTool("cd " + Quote(dir / "arjout") + " && arj x -y " + Quote(archive) + " >/dev/null")
                      .exitCode,
                  0);
        ExpectTreeExtracted(dir / "src", dir / "arjout");
        EXPECT_EQ(RunLine("x \"" + archive + "\" \"" + dir / "out/" + "\"").code, 0);
        ExpectTreeExtracted(dir / "src", dir / "out");
        // A member replaced keeps its place; the others are copied as they are.
        WriteFile(dir / "src/a.txt", "changed\n");
        ASSERT_EQ(
            RunLine(std::string("a -c1 ") + store + "\"" + archive + "\" \"" + dir / "src/" + "\" \"a.txt\"")
                .code,
            0);
        EXPECT_EQ(RunTool("arj t -y " + Quote(archive) + " >/dev/null").exitCode, 0);
        // The delete rewrites an archive that has already had a member replaced, and arj must
        // accept the result of each of the two changes.
        ASSERT_EQ(RunLine("d \"" + archive + "\" \"empty\"").code, 0);
        EXPECT_EQ(RunTool("arj t -y " + Quote(archive) + " >/dev/null").exitCode, 0);
        const auto names = ListNames(archive);
        EXPECT_EQ(std::find(names.begin(), names.end(), "empty"), names.end());
        std::string buffer(100, '\0');
        DWORD written = 0;
        // Reading a.txt after the delete shows that the replaced content, not the first "hello",
        // survived the second rewrite.
        EXPECT_EQ(Dll().ExtractMem(nullptr, ("\"" + archive + "\" \"a.txt\"").c_str(),
                                   reinterpret_cast<BYTE*>(buffer.data()), DWORD(buffer.size()), nullptr,
                                   nullptr, &written),
                  0);
        EXPECT_EQ(buffer.substr(0, written), "changed\n");
    }
}

TEST(ArjEncoder, RoundTripsRunsNoiseAndTheLongestDistances) {
    // The inputs are a single byte, 1 MiB of zeros, mixed text and noise, and a 16,000-byte block
    // given twice. Equal seeds make the two blocks identical, so the noise of the second recurs
    // exactly 16,000 bytes back.
    const std::vector<std::string> inputs{std::string(1, 'a'), std::string(1 << 20, '\0'), Pattern(200000, 7),
                                          Pattern(16000, 3) + Pattern(16000, 3) + Pattern(40000, 4)};
    for (const auto& input : inputs) {
        std::string packed;
        // The sink appends, since the encoder may hand over its output in several pieces;
        // returning true tells it that the piece was taken.
        arc::arj::TFixedCodeEncoder encoder([&packed](const uint8_t* p, size_t n) {
            packed.append(reinterpret_cast<const char*>(p), n);
            return true;
        });
        ASSERT_TRUE(encoder.Write(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
        ASSERT_TRUE(encoder.Finish());
        arc::lzh::TMemoryByteSource source({reinterpret_cast<const uint8_t*>(packed.data()), packed.size()});
        // The encoder's output has no member header around it, so the fields the decoder gets are
        // filled in by hand. The CRC and originalSize describe the unpacked input, packedSize the
        // encoded bytes.
        arc::arj::TArjHeader h;
        h.method = 4;
        h.packedSize = uint32_t(packed.size());
        h.originalSize = uint32_t(input.size());
        h.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(input.data()), uInt(input.size())));
        auto decoder = arc::arj::OpenDecoder(source, h);
        // Ten spare bytes let a decoder that runs past the original size show itself: the surplus
        // would count in done and the comparison would fail.
        std::string out(input.size() + 10, '\0');
        size_t done = 0;
        // Zero and negative results both end the loop, so Error() is what tells a clean end from a
        // failure.
        for (int64_t n; (n = decoder->Read(out.data() + done, out.size() - done)) > 0;) done += size_t(n);
        EXPECT_EQ(decoder->Error(), "");
        EXPECT_TRUE(out.substr(0, done) == input) << input.size();
    }
}

TEST(ArjGarbled, GarbledMembersAreListedAndRefusedAsEncrypted) {
    SKIP_WITHOUT_ARJ();
    TTempDir dir;
    WriteFile(dir / "secret.txt", "do not read\n");
    const std::string archive = dir / "g.arj";
    ASSERT_EQ(
        RunTool("cd " + Quote(dir.Path()) + " && arj a -y -gpassword g.arj secret.txt >/dev/null").exitCode,
        0);
    // The name can be listed without the password; only extraction is refused, with kWarnPassword
    // and no file left behind.
    EXPECT_EQ(ListNames(archive), std::vector<std::string>{"secret.txt"});
    const TRun x = RunLine("x \"" + archive + "\" \"" + dir / "out/" + "\"");
    EXPECT_EQ(x.code, kWarnPassword) << x.text;
    EXPECT_FALSE(std::filesystem::exists(dir / "out/secret.txt"));
}

// Crafted archives: a main header and members with any name, method and sizes.
void Put16(std::string& s, uint32_t v) {
    // The low byte goes first, and Put32 writes its low half first, so 0x5A210000 becomes 00 00 21
    // 5A.
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
// Builds one header followed by its data. The CRC is taken over data as it is stored, so a member
// whose data is already packed needs the CRC of its unpacked text patched in afterwards.
std::string Header(uint8_t fileType, const std::string& name, const std::string& data, uint8_t host = 2,
                   uint8_t method = 0, uint32_t originalSize = UINT32_MAX) {
    std::string basic;
    // The fixed part ahead of the name is 30 bytes long: eight single bytes, four Put32 fields and
    // three Put16 fields, 8 + 16 + 6. Tests that patch a header count offsets in this part, so a
    // field added or moved here shifts them.
    basic += char(30);
    basic += char(11);
    basic += char(1);
    basic += char(host);
    basic += char(0);
    basic += char(method);
    basic += char(fileType);
    basic += char(0);
    Put32(basic, 0x5A210000);
    Put32(basic, uint32_t(data.size()));
    // UINT32_MAX means "same as the data", so a claimed size of exactly 0xFFFFFFFF cannot be asked
    // for.
    Put32(basic, originalSize == UINT32_MAX ? uint32_t(data.size()) : originalSize);
    Put32(basic, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()))));
    Put16(basic, 0);
    Put16(basic, fileType == 3 ? 0x21ED : 0x11A4);
    Put16(basic, 0);
    basic += name;
    // Two terminators follow: one ends the name, the other is an empty comment.
    basic += '\0';
    basic += '\0';
    std::string out = "\x60\xEA";
    Put16(out, uint32_t(basic.size()));
    out += basic;
    // The header CRC covers basic alone, not the two mark bytes or the size before it.
    Put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(basic.data()), uInt(basic.size()))));
    Put16(out, 0);
    return out + data;
}
std::string Archive(const std::string& members) {
    // An archive is a main header of file type 2, the members, and a mark with a header size of
    // zero. The explicit length 4 is needed because the literal holds NUL bytes, at which a plain
    // conversion would stop.
    return Header(2, "x.arj", "") + members + std::string("\x60\xEA\x00\x00", 4);
}

TEST(ArjHostile, NamesThatLeaveTheDestinationAreRefusedAndTheOthersExtracted) {
    struct TCase {
        std::string name;
        uint8_t host;
    };
    // Names with backslashes carry host 0, the others host 2, so both kinds of separator are
    // tried.
    const std::vector<TCase> cases{{"../evil.txt", 2},
                                   {"/tmp/abs-evil.txt", 2},
                                   {"sub/../../evil.txt", 2},
                                   {"..\\evil.txt", 0},
                                   {"a\\..\\..\\evil.txt", 0}};
    for (const auto& c : cases) {
        TTempDir dir;
        const std::string archive = dir / "h.arj";
        // The hostile member comes first, so good.txt can appear only if extraction goes on after
        // the refusal.
        WriteFile(archive, Archive(Header(0, c.name, "bad", c.host) + Header(0, "good.txt", "good")));
        // With out one level below dir, each relative name would resolve to dir/evil.txt, the
        // place looked at below: out/sub/../../evil.txt is one such path.
        std::filesystem::create_directories(dir / "out");
        const TRun x = RunLine("x \"" + archive + "\" \"" + dir / "out/" + "\"");
        EXPECT_EQ(x.code, kErrUnsafeName) << c.name << ": " << x.text;
        EXPECT_EQ(ReadFile(dir / "out/good.txt"), "good") << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "evil.txt")) << c.name;
        EXPECT_FALSE(std::filesystem::exists("/tmp/abs-evil.txt")) << c.name;
    }
}

TEST(ArjHostile, CutAndMutatedArchivesNeverCrashNorWriteOutside) {
    std::string packed;
    {
        arc::arj::TFixedCodeEncoder encoder([&packed](const uint8_t* p, size_t n) {
            packed.append(reinterpret_cast<const char*>(p), n);
            return true;
        });
        const std::string text = Pattern(3000, 5);
        ASSERT_TRUE(encoder.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        ASSERT_TRUE(encoder.Finish());
        // Header takes the CRC of the packed bytes here, which is wrong for a method 4 member, so
        // two patches follow. The data CRC has to be patched before the header CRC, which covers
        // it.
        std::string member = Header(0, "p.txt", packed, 2, 4, uint32_t(text.size()));
        // the CRC must be the text's: patch it in
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
        // The basic header starts after 4 bytes of mark and size, and the data CRC lies 20 bytes
        // into it, so bytes 24 to 27 change.
        for (int i = 0; i < 4; ++i) member[4 + 20 + i] = char((crc >> (8 * i)) & 0xFF);
        // recompute the header CRC
        const size_t basicSize = uint8_t(member[2]) | (uint8_t(member[3]) << 8);
        const uint32_t hcrc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(member.data() + 4), uInt(basicSize)));
        for (int i = 0; i < 4; ++i) member[4 + basicSize + i] = char((hcrc >> (8 * i)) & 0xFF);
        packed = Archive(member + Header(0, "s.txt", "stored"));
    }
    TTempDir dir;
    const std::string archive = dir / "m.arj";
    WriteFile(archive, packed);
    // The unharmed archive must test as 0 first, or the failures below would prove nothing about
    // the cuts.
    ASSERT_EQ(RunLine("t \"" + archive + "\"").code, 0);
    const std::vector<int> accepted{0, kWarnMethod, kWarnFileCrc, kErrHeaderBroken, kErrNotArcFile};
    for (size_t cut = 0; cut < packed.size(); cut += 7) {
        WriteFile(archive, packed.substr(0, cut));
        const TRun r = RunLine("x -c1 \"" + archive + "\" \"" + dir / "out/" + "\"");
        EXPECT_NE(std::find(accepted.begin(), accepted.end(), r.code), accepted.end())
            << cut << " " << r.text;
        // The accepted codes include 0 for the mutations, but a shortened archive may not pass as
        // whole, not even an empty file at cut 0.
        EXPECT_NE(r.code, 0) << cut;
    }
    for (size_t at = 0; at < packed.size(); at += 3) {
        std::string mutated = packed;
        // XOR with a value other than zero changes the byte in every round.
        mutated[at] = char(mutated[at] ^ 0x5A);
        WriteFile(archive, mutated);
        const TRun r = RunLine("x -c1 \"" + archive + "\" \"" + dir / "out/" + "\"");
        EXPECT_NE(std::find(accepted.begin(), accepted.end(), r.code), accepted.end()) << at << " " << r.text;
        (void)ListNames(archive);
    }
    for (const auto& name : dir.List()) EXPECT_TRUE(name == "m.arj" || name == "out") << name;
}

TEST(ArjNames, Cp932NamesAreReportedInUtf8) {
    TTempDir dir;
    const std::string archive = dir / "j.arj";
    // The first character is 95 5C in CP932, and its second byte equals a backslash. Only the 5C
    // after it is a separator, so a reader that looked at single bytes would split the name inside
    // the character.
    WriteFile(archive, Archive(Header(0, "\x95\x5C\\\x8A\xBF\x8E\x9A.txt", "kanji", 0)));
    EXPECT_EQ(ListNames(archive), std::vector<std::string>{"表/漢字.txt"});
}

TEST(ArjHostile, AHeaderClaimingMoreThanTheFileHoldsIsDamage) {
    TTempDir dir;
    const std::string archive = dir / "big.arj";
    // Only three bytes of data follow, while the original size is given as 0xFFFFFFF0 and the
    // packed size is patched to 0xFFFFFFFF at offset 12 of the basic header.
    std::string member = Header(0, "huge.bin", "abc", 2, 1, 0xFFFFFFF0u);
    // claim 4 GiB of packed data
    for (int i = 0; i < 4; ++i) member[4 + 12 + i] = char(0xFF);
    const size_t basicSize = uint8_t(member[2]) | (uint8_t(member[3]) << 8);
    // The header CRC is made to match again, so that the claimed size, not a checksum, is what
    // gets the archive refused.
    const uint32_t hcrc =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(member.data() + 4), uInt(basicSize)));
    for (int i = 0; i < 4; ++i) member[4 + basicSize + i] = char((hcrc >> (8 * i)) & 0xFF);
    WriteFile(archive, Archive(member));
    int end = 0;
    EXPECT_TRUE(ListNames(archive, &end).empty());
    EXPECT_EQ(end, kErrHeaderBroken);
    EXPECT_EQ(RunLine("x \"" + archive + "\" \"" + dir / "out/" + "\"").code, kErrHeaderBroken);
}

}  // namespace

// arj on Linux stamps members with Unix seconds (host Unix), not a DOS date: both ways, the file
// extracted keeps the time of the file packed.
TEST(ArjTimes, UnixHostStampsAreUnixSecondsBothWays) {
    SKIP_WITHOUT_ARJ();
    TTempDir dir;
    std::filesystem::create_directories(dir / "src");
    WriteFile(dir / "src/a.txt", "hello\n");
    // DOS times count in steps of two seconds, so an odd second would be lost if the stamp went
    // through one.
    const time_t when = 1614834367;  // 2021-03-04 05:06:07 UTC, an odd second
    const timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes((dir / "src/a.txt").c_str(), times), 0);
    // A file that is not there gives -1, which fails the comparison with when.
    auto mtimeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : time_t(-1);
    };

    const std::string theirs = dir / "theirs.arj";
    ASSERT_EQ(
        RunTool("cd " + Quote(dir / "src") + " && arj a -y " + Quote(theirs) + " a.txt >/dev/null").exitCode,
        0);
    ASSERT_EQ(RunLine("x \"" + theirs + "\" \"" + dir / "out1/" + "\"").code, 0);
    EXPECT_EQ(mtimeOf(dir / "out1/a.txt"), when);

    const std::string ours = dir / "ours.arj";
    ASSERT_EQ(RunLine("a \"" + ours + "\" \"" + dir / "src/" + "\" \"a.txt\"").code, 0);
    std::filesystem::create_directories(dir / "out2");
    ASSERT_EQ(RunTool("cd " + Quote(dir / "out2") + " && arj x -y " + Quote(ours) + " >/dev/null").exitCode,
              0);
    EXPECT_EQ(mtimeOf(dir / "out2/a.txt"), when);
}

// libarchive does not read ARJ, so the stub must read it with our own format code: the file the
// DLL's "s" makes extracts itself (it once said no archive was attached).
TEST(ArjSfx, TheSelfExtractorMadeByTheDllExtractsItself) {
    SKIP_WITHOUT_ARJ();
    TTempDir dir;
    MakeTree(dir / "src");
    const std::string archive = dir / "pack.arj";
    ASSERT_EQ(RunTool("cd " + Quote(dir / "src") + " && arj a -y -r " + Quote(archive) + " '*' >/dev/null")
                  .exitCode,
              0);
    std::filesystem::create_directories(dir / "sfx");
    const TRun run = RunLine("s \"" + archive + "\" \"" + dir / "sfx/" + "\"");
    ASSERT_EQ(run.code, 0) << run.text;
    std::filesystem::create_directories(dir / "out");
    // The extractor is started without arguments from inside out, so its files must land in the
    // current folder. Its name, pack.run, comes from pack.arj.
    const auto self = RunTool("cd " + Quote(dir / "out") + " && " + Quote(dir / "sfx/pack.run") + " 2>&1");
    EXPECT_EQ(self.exitCode, 0) << self.out;
    ExpectTreeExtracted(dir / "src", dir / "out");
}
