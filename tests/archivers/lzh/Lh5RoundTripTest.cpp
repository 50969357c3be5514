// -lh5-: our encoder's streams through our decoder, and archives written by CreateArchive through
// libarchive, lhasa and 7-Zip, which decode -lh5- on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <tuple>

#include "LzhTestKit.h"

namespace {

using namespace lzhkit;
using namespace arc::lzh;

// The bytes are made only when a test calls make(), so the table and the parameter copies that
// gtest keeps hold a small function object instead of up to a megabyte of data each.
struct TData {
    const char* name;
    std::function<std::string()> make;
};
// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of TData.
// Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const TData& d, std::ostream* os) { *os << d.name; }

// Up, down, up: 768 bytes in which each value occurs three times. The third round repeats the
// first from 512 bytes back, while the reversed round between them has no run in common with
// either.
std::string AllByteValues() {
    std::string s;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) s += char(round == 1 ? 255 - b : b);
    return s;
}

// A random block seen again exactly distance bytes later: only a match that far back shrinks it.
std::string RepeatAt(size_t distance) {
    // The block is noise, so almost nothing inside it can be matched and the size shows whether
    // the repeat was found. RepeatAt(8192) gives 8192 + 3000 + 100 = 11292 bytes. A distance under
    // 3000 would shorten the repeat, as substr stops at the block's end.
    const std::string block = RandomBytes(distance, 11);
    return block + block.substr(0, 3000) + SampleText(100, 12);
}

// Each input runs with each entry of kOptions, and the archive test below packs them all once
// more. A name becomes part of a gtest name and a file name, so it must be unique and made of
// letters, digits and underscores. Sizes sit next to limits: 7 * 8192 = 57344 lies between
// text_57343 and text_57345.
const TData kData[] = {
    {"empty", [] { return std::string(); }},
    {"one_byte", [] { return std::string("Z"); }},
    {"all_byte_values", AllByteValues},
    {"zeros", [] { return std::string(300000, '\0'); }},
    {"short_period",
     [] {
         // The length is no multiple of the period: 1048576 = 6 * 174762 + 4, so the loop appends
         // once more and ends at 1048578 bytes.
         std::string s;
         while (s.size() < 1 << 20) s += "abcabd";
         return s;
     }},
    {"random", [] { return RandomBytes(100000, 13); }},
    {"text", [] { return SampleText(200000, 14); }},
    {"text_random_text",
     [] { return SampleText(30000, 15) + RandomBytes(30000, 16) + SampleText(30000, 17); }},
    // The window is 8 KiB: 8192 back is the farthest a match may reach.
    {"repeat_at_8191", [] { return RepeatAt(8191); }},
    {"repeat_at_8192", [] { return RepeatAt(8192); }},
    {"repeat_at_8193", [] { return RepeatAt(8193); }},
    // All literals: one code per byte, around the 65535 codes a block holds at most.
    {"random_65535", [] { return RandomBytes(65535, 18); }},
    {"random_65536", [] { return RandomBytes(65536, 19); }},
    {"random_65537", [] { return RandomBytes(65537, 20); }},
    {"random_131073", [] { return RandomBytes(131073, 21); }},
    // The encoder's buffer holds 7 windows and slides by whole windows.
    {"text_57343", [] { return SampleText(57343, 22); }},
    {"text_57345", [] { return SampleText(57345, 23); }},
    {"one_code_alphabet", [] { return std::string(100000, 'x'); }},
    {"two_symbols",
     [] {
         std::string s = RandomBytes(20000, 24);
         // Only the low bit of each random byte counts, so two byte values are left while their
         // order stays random.
         for (auto& c : s) c = (c & 1) ? 'a' : 'b';
         return s;
     }},
};

struct TOptionsCase {
    const char* name;
    TLh5Options options;
};
void PrintTo(const TOptionsCase& o, std::ostream* os) { *os << o.name; }

// Search settings may change the packed bytes but never the decoded ones, which is why the round
// trip compares decoded data only. The values are positional and follow the member order of
// TLh5Options.
const TOptionsCase kOptions[] = {
    {"default", {}},
    {"greedy_short_chains", {1, 256, false}},
    {"nice_length_3", {16, 3, true}},
};

// Wraps one packed stream as a complete archive. Size and CRC come from the original, not from the
// stream, so the decoder knows where to stop and damage to packed cannot go along with a matching
// checksum in the header.
std::string Lh5Member(const std::string& packed, const std::string& original) {
    THeaderFields s;
    s.method = "-lh5-";
    s.osId = 'U';
    // Level 2 has no name field in its base header; the name travels in extension 0x01.
    s.exts.push_back({0x01, "data"});
    s.data = packed;
    s.originalSize = uint32_t(original.size());
    s.crc = Crc16(original);
    // A zero byte where the next header would start marks the end of the archive.
    return Level2(s) + '\0';
}

class ArclzhLh5RoundTrip : public ::testing::TestWithParam<std::tuple<TData, TOptionsCase>> {};

TEST_P(ArclzhLh5RoundTrip, DecodesToTheOriginal) {
    const std::string original = std::get<0>(GetParam()).make();
    const TLh5Options options = std::get<1>(GetParam()).options;
    const auto packed =
        EncodeLh5({reinterpret_cast<const uint8_t*>(original.data()), original.size()}, options);
    const TReadResult read = ReadArchive(Lh5Member(std::string(packed.begin(), packed.end()), original));
    // Two statuses are checked: this one covers the walk over the headers, decodeStatus the data
    // of the one member.
    ASSERT_TRUE(read.status.Ok()) << read.status.Message();
    ASSERT_EQ(read.members.size(), 1u);
    ASSERT_TRUE(read.members[0].decodeStatus.Ok()) << read.members[0].decodeStatus.Message();
    ASSERT_EQ(read.members[0].data.size(), original.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both strings, which can be a
    // megabyte long.
    EXPECT_TRUE(read.members[0].data == original);
}

INSTANTIATE_TEST_SUITE_P(Lh5, ArclzhLh5RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kData), ::testing::ValuesIn(kOptions)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

TEST(ArclzhLh5Encoder, RepeatsShrinkAndNoiseStaysNearItsSize) {
    const struct {
        std::string data;
        // Upper bound for packed size / original size. For RepeatAt(8192) it is 0.75 * 11292 =
        // 8469 bytes: the 8192 bytes of noise leave 277 for the repeat and the text, so a missed
        // repeat of 3000 bytes fails. Noise may grow by 2 percent for the coding around it.
        double maxRatio;
    } cases[] = {
        {std::string(300000, '\0'), 0.01},
        {SampleText(200000, 30), 0.5},
        {RepeatAt(8192), 0.75},  // the repeat is found at the window's far end
        {RandomBytes(100000, 31), 1.02},
    };
    for (const auto& c : cases) {
        const auto packed = EncodeLh5({reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()});
        EXPECT_LE(double(packed.size()), c.maxRatio * double(c.data.size())) << c.data.size() << " bytes";
    }
}

// Data fed in uneven pieces (shorter and longer than the window) decodes the same.
TEST(ArclzhLh5Encoder, StreamingInUnevenPiecesRoundTrips) {
    const std::string original =
        SampleText(70000, 40) + RandomBytes(9000, 41) + std::string(20000, 'k') + SampleText(90000, 42);
    std::string packed;
    TLh5Encoder encoder([&](const uint8_t* p, size_t n) {
        packed.append(reinterpret_cast<const char*>(p), n);
        return true;
    });
    // One pass over the list feeds 176653 of the 189000 bytes. The list then starts again with 1,
    // 2, 3, 255 and 8191, and min() cuts the next piece from 8193 to the last 3895.
    const size_t pieces[] = {1, 2, 3, 255, 8191, 8193, 1, 60000, 7, 100000};
    size_t at = 0;
    for (size_t i = 0; at < original.size(); ++i) {
        const size_t n = std::min(pieces[i % std::size(pieces)], original.size() - at);
        ASSERT_TRUE(encoder.Write(reinterpret_cast<const uint8_t*>(original.data() + at), n));
        at += n;
    }
    // The stream is complete only after Finish, so the counters and packed are looked at below it.
    ASSERT_TRUE(encoder.Finish());
    EXPECT_EQ(encoder.BytesIn(), original.size());
    EXPECT_EQ(encoder.BytesOut(), packed.size());
    const TReadResult read = ReadArchive(Lh5Member(packed, original));
    ASSERT_EQ(read.members.size(), 1u);
    ASSERT_TRUE(read.members[0].decodeStatus.Ok()) << read.members[0].decodeStatus.Message();
    EXPECT_TRUE(read.members[0].data == original);
}

TEST(ArclzhLh5Encoder, ASinkThatRefusesStopsTheEncoder) {
    const std::string data = RandomBytes(300000, 43);
    size_t calls = 0;
    TLh5Encoder encoder([&](const uint8_t*, size_t) {
        ++calls;
        return false;
    });
    bool ok = encoder.Write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    // The refusal may come out of Write or of Finish, depending on when the first output is due;
    // Finish is called only if Write reported success.
    ok = ok && encoder.Finish();
    EXPECT_FALSE(ok);
    // One call exactly: after a refusal the sink must not be asked again. The refusal also sticks,
    // so the Write of 10 more bytes below fails as well.
    EXPECT_EQ(calls, 1u);
    EXPECT_FALSE(encoder.Write(reinterpret_cast<const uint8_t*>(data.data()), 10));
}

// Damaged -lh5- data: an error status, never a crash, a hang or bytes past the original size.
TEST(ArclzhLh5Decoder, DamagedStreamsEndInAnError) {
    const std::string original = SampleText(40000, 50);
    const auto encoded = EncodeLh5({reinterpret_cast<const uint8_t*>(original.data()), original.size()});
    const std::string packed(encoded.begin(), encoded.end());
    // Cut to a third, cut to one byte, empty, all one bits, and noise of the same length. The loop
    // below adds copies with a single changed byte each, which become cases 5 to 7.
    std::vector<std::string> damaged = {packed.substr(0, packed.size() / 3), packed.substr(0, 1), "",
                                        std::string(packed.size(), '\xFF'), RandomBytes(packed.size(), 51)};
    // Not the first two bytes: a block's code count that is too large goes unnoticed, since
    // decoding stops at the original size.
    for (size_t at : {size_t(2), size_t(5), packed.size() / 2}) {
        std::string p = packed;
        // XOR with a nonzero value changes the byte whatever it was.
        p[at] = char(p[at] ^ 0x5A);
        damaged.push_back(p);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        // The header around the damage is intact, so the member is still listed and only its
        // decodeStatus tells of the error.
        const TReadResult read = ReadArchive(Lh5Member(damaged[i], original));
        ASSERT_EQ(read.members.size(), 1u);
        const auto& m = read.members[0];
        EXPECT_FALSE(m.decodeStatus.Ok()) << "case " << i;
        // Either the decoder meets something impossible, or it delivers wrong bytes to the end and
        // the CRC catches them.
        EXPECT_TRUE(m.decodeStatus.Code() == TLzhErrorCode::CorruptData ||
                    m.decodeStatus.Code() == TLzhErrorCode::CrcMismatch)
            << "case " << i << ": " << m.decodeStatus.Message();
        EXPECT_LE(m.data.size(), original.size());
    }
}

// What CreateArchive writes, other readers take: names, contents, and both -lh5- and -lh0-.
TEST(ArclzhLh5Archive, LibarchiveLhasaAnd7ZipReadWhatWeWrite) {
    TTempDir dir;
    struct TFile {
        std::string name;
        std::string content;
    };
    std::vector<TFile> files;
    for (const auto& d : kData) files.push_back({std::string("in/") + d.name + ".bin", d.make()});
    files.push_back({"in/sub/deeper/Ünïcödé 漢字.txt", SampleText(5000, 60)});
    std::filesystem::create_directories(dir / "src/sub");
    // The folder comes first, so files[i] is member i + 1 in every listing below.
    std::vector<TNewMember> members{{"in", "", true}};
    for (size_t i = 0; i < files.size(); ++i) {
        // Sources have plain numbers as names on disk; the name in the archive comes from
        // TNewMember alone.
        const std::string source = dir / ("src/" + std::to_string(i));
        WriteFile(source, files[i].content);
        members.push_back({files[i].name, source, false});
    }
    const std::string archive = dir / "out.lzh";
    TWriteReport report;
    ASSERT_TRUE(CreateArchive(archive, members, {}, &report).Ok());
    bool sawLh5 = false, sawLh0 = false;
    for (const auto& m : report.members) {
        sawLh5 |= m.method == "-lh5-";
        sawLh0 |= m.method == "-lh0-";
    }
    // The inputs include both text, which shrinks, and noise, which does not, so one archive has
    // to show both methods.
    EXPECT_TRUE(sawLh5 && sawLh0);

    const TReadResult ours = ReadArchiveFile(archive);
    ASSERT_TRUE(ours.status.Ok()) << ours.status.Message();
    ASSERT_EQ(ours.members.size(), files.size() + 1);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(ours.members[i + 1].member.name, files[i].name);
        EXPECT_TRUE(ours.members[i + 1].decodeStatus.Ok()) << files[i].name;
        EXPECT_TRUE(ours.members[i + 1].data == files[i].content) << files[i].name;
    }

    const TLibarchiveRead libarchive = ReadWithLibarchive(ReadFile(archive));
    EXPECT_EQ(libarchive.error, "");
    ASSERT_EQ(libarchive.members.size(), files.size() + 1);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(libarchive.members[i + 1].name, files[i].name);
        EXPECT_TRUE(libarchive.members[i + 1].data == files[i].content) << "libarchive: " << files[i].name;
    }

    bool checked = false;
    if (OnPath("lhasa")) {
        checked = true;
        EXPECT_EQ(RunTool("lhasa t " + Quote(archive)).exitCode, 0);
        // ASSERT, since without the extracted files each comparison below would fail for the same
        // reason.
        ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && mkdir lhasa && lhasa xqw=lhasa " + Quote(archive))
                      .exitCode,
                  0);
        for (const auto& f : files)
            EXPECT_TRUE(ReadFile(dir / ("lhasa/" + f.name)) == f.content) << "lhasa: " << f.name;
    }
    if (OnPath("7zz")) {
        checked = true;
        EXPECT_EQ(RunTool("7zz t " + Quote(archive)).exitCode, 0);
        ASSERT_EQ(RunTool("7zz x -y -o" + Quote(dir / "7z") + " " + Quote(archive)).exitCode, 0);
        for (const auto& f : files)
            EXPECT_TRUE(ReadFile(dir / ("7z/" + f.name)) == f.content) << "7zz: " << f.name;
    }
    // The skip comes last, so the checks by our reader and libarchive have already run, and gtest
    // still reports a failure among them as a failure.
    if (!checked) GTEST_SKIP() << "neither lhasa nor 7zz is on PATH: only our own reader checked the archive";
}

}  // namespace
