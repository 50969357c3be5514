// -lh1- decoding. The archives come from the test encoder (Lh1TestEncoder.cpp); lhasa, which reads
// LHarc archives, confirms each one before our decoder's output is compared with the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "Lh1TestEncoder.h"
#include "LzhTestKit.h"

namespace {

using namespace lzhkit;
using arc::lzh::TLzhErrorCode;

struct TLh1Case {
    const char* name;
    std::function<std::vector<TLh1Token>()> tokens;
    unsigned farthestCopy = 0;  // when set, the tokens must reach this far back (what the case is for)
};
void PrintTo(const TLh1Case& c, std::ostream* os) { *os << c.name; }

std::vector<TLh1Token> TokensOf(const std::string& data) { return Lh1Tokens(data); }

const TLh1Case kCases[] = {
    {"empty", [] { return std::vector<TLh1Token>{}; }},
    {"one_byte", [] { return TokensOf("x"); }},
    {"text_with_repeats", [] { return TokensOf(SampleText(3000, 1)); }},
    // About 40000 codes: the root's count reaches 32768 and the tree is rebuilt half way.
    {"random_rebuilds_the_tree", [] { return TokensOf(RandomBytes(40000, 2)); }},
    // The ring wraps several times; the repeated random block is found only 4096 bytes back,
    // the largest distance there is.
    {"longer_than_the_window",
     [] {
         const std::string block = RandomBytes(4096, 3);
         return TokensOf(SampleText(20000, 4) + block + block + SampleText(3000, 5));
     },
     4096},
    {"runs_longer_than_a_match",
     [] {
         return TokensOf(std::string(1000, 'a') + "b" + std::string(5000, '\0') + "end" +
                         std::string(61, 'z'));
     }},
    // The history starts as blanks: leading blanks are copies from before the first byte.
    {"copies_from_the_initial_blanks",
     [] { return TokensOf(std::string(200, ' ') + "x   y" + std::string(70, ' ')); }},
    {"hand_made_extremes",
     [] {
         return std::vector<TLh1Token>{{0, 60, 4096}, {'A', 0, 0},  {0, 3, 1},   {0, 60, 1},  {'B', 0, 0},
                                       {0, 60, 2},    {0, 3, 4096}, {0, 17, 63}, {0, 33, 64}, {0, 40, 4033}};
     }},
};

class ArclzhLh1Decode : public ::testing::TestWithParam<TLh1Case> {};

std::string Lh1Archive(const std::string& packed, const std::string& original, const std::string& name) {
    THeaderFields s;
    s.method = "-lh1-";
    s.name = name;
    s.data = packed;
    s.originalSize = uint32_t(original.size());
    s.crc = Crc16(original);
    return Level0(s) + '\0';
}

TEST_P(ArclzhLh1Decode, MatchesLhasaAndTheOriginal) {
    const auto tokens = GetParam().tokens();
    const std::string original = Lh1Expand(tokens);
    const std::string packed = Lh1Encode(tokens);
    const std::string archive = Lh1Archive(packed, original, "member.bin");
    if (GetParam().farthestCopy) {
        unsigned farthest = 0;
        for (const auto& t : tokens) farthest = std::max(farthest, t.distance);
        ASSERT_EQ(farthest, GetParam().farthestCopy);
    }

    if (!OnPath("lhasa")) GTEST_SKIP() << "lhasa is not on PATH: the test encoder cannot be checked";
    TTempDir dir;
    const std::string path = dir / "old.lzh";
    WriteFile(path, archive);
    EXPECT_EQ(RunTool("lhasa t " + Quote(path)).exitCode, 0) << "lhasa rejects the test encoder's output";
    const TToolRun printed = RunTool("lhasa pq " + Quote(path));
    ASSERT_EQ(printed.exitCode, 0);
    ASSERT_EQ(printed.out.size(), original.size());
    ASSERT_TRUE(printed.out == original) << "lhasa decodes other bytes than the test encoder meant";

    const TReadResult read = ReadArchive(archive);
    ASSERT_TRUE(read.status.Ok()) << read.status.Message();
    ASSERT_EQ(read.members.size(), 1u);
    EXPECT_EQ(read.members[0].member.method, "-lh1-");
    ASSERT_TRUE(read.members[0].decodeStatus.Ok()) << read.members[0].decodeStatus.Message();
    EXPECT_EQ(read.members[0].data.size(), original.size());
    EXPECT_TRUE(read.members[0].data == original);
}

INSTANTIATE_TEST_SUITE_P(Lh1, ArclzhLh1Decode, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy may be cut by the end of the caller's buffer: it must go on in the next Read.
TEST(ArclzhLh1Decoder, PullReadsInTinyPiecesGiveTheSameBytes) {
    const std::string original = std::string(300, 'q') + SampleText(9000, 7) + std::string(500, ' ');
    const std::string archive = Lh1Archive(Lh1Encode(Lh1Tokens(original)), original, "a");
    arc::lzh::TMemoryByteSource source({reinterpret_cast<const uint8_t*>(archive.data()), archive.size()});
    arc::lzh::TLzhMember m;
    ASSERT_TRUE(arc::lzh::ReadHeaderAt(source, 0, m).Ok());
    arc::lzh::TLzhStatus status;
    auto decoder = arc::lzh::TMemberDecoder::Open(source, m, status);
    ASSERT_TRUE(decoder) << status.Message();
    std::string out;
    uint8_t buffer[7];
    for (size_t step = 0;; ++step) {
        const int64_t n = decoder->Read(buffer, 1 + step % sizeof buffer);
        ASSERT_GE(n, 0) << decoder->Status().Message();
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buffer), size_t(n));
    }
    EXPECT_TRUE(out == original);
    EXPECT_EQ(decoder->BytesOut(), original.size());
}

// Damage must end in an error status: the decoder neither reads past the packed data nor
// reports damaged bytes as good.
TEST(ArclzhLh1Decoder, DamageIsReported) {
    const std::string original = SampleText(5000, 8);
    const std::string packed = Lh1Encode(Lh1Tokens(original));
    struct TDamage {
        const char* what;
        std::string packed;
        uint16_t crc;
        std::vector<TLzhErrorCode> allowed;
    };
    std::string flipped = packed;
    flipped[packed.size() / 2] = char(flipped[packed.size() / 2] ^ 0x10);
    const TDamage cases[] = {
        {"data cut in half",
         packed.substr(0, packed.size() / 2),
         Crc16(original),
         {TLzhErrorCode::CorruptData}},
        {"no data at all", "", Crc16(original), {TLzhErrorCode::CorruptData}},
        {"wrong CRC", packed, uint16_t(Crc16(original) ^ 1), {TLzhErrorCode::CrcMismatch}},
        // A flipped bit changes the tree's whole future: any error, never success.
        {"flipped bit", flipped, Crc16(original), {TLzhErrorCode::CrcMismatch, TLzhErrorCode::CorruptData}},
    };
    for (const auto& c : cases) {
        THeaderFields s;
        s.method = "-lh1-";
        s.name = "a";
        s.data = c.packed;
        s.originalSize = uint32_t(original.size());
        s.crc = c.crc;
        const TReadResult read = ReadArchive(Level0(s) + '\0');
        ASSERT_TRUE(read.status.Ok()) << c.what;
        ASSERT_EQ(read.members.size(), 1u) << c.what;
        const auto code = read.members[0].decodeStatus.Code();
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), code), c.allowed.end())
            << c.what << ": " << read.members[0].decodeStatus.Message();
    }
}

}  // namespace
