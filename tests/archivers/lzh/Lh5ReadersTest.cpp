// -lh5- streams of our encoder as the other readers take them: libarchive (in process, as our
// UNLHA32 reads), lhasa, 7-Zip and unar, beside our own decoder. The data shapes and sizes sit on
// the encoder's boundaries: the 8 KiB window, its 2048-code segments, its largest block (63488
// codes: 31 segments), the 16-bit code count, and streams whose last block is tiny.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "LzhTestKit.h"

namespace {

using namespace lzhkit;
using namespace arc::lzh;

// Cheap pseudo-random bytes for the large cases (a 64-bit xorshift, eight bytes a step).
std::string Noise(size_t size, uint64_t seed) {
    std::string s(size, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; ++i) {
        if (i % 8 == 0) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
        }
        s[i] = char(x >> (8 * (i % 8)));
    }
    return s;
}

std::string Zeros(size_t n) { return std::string(n, '\0'); }
std::string OneByte(size_t n) { return std::string(n, 'A'); }
std::string Text(size_t n) { return SampleText(n, 7); }
std::string Random(size_t n) { return Noise(n, 8); }

// Runs of 1-8 equal bytes: matches of every short length at short distances, between literals.
std::string ShortRuns(size_t n) {
    const std::string noise = Noise(n, 9);
    std::string s;
    s.reserve(n);
    for (size_t i = 0; s.size() < n; ++i) s.append(1 + (uint8_t(noise[i]) & 7), noise[i]);
    s.resize(n);
    return s;
}

// A random block seen again and again, distance bytes apart: only matches that far back shrink it.
std::string RepeatEvery(size_t distance, size_t n) {
    const std::string block = Noise(distance, distance);
    std::string s;
    s.reserve(n + distance);
    while (s.size() < n) s += block;
    s.resize(n);
    return s;
}
std::string RepeatEvery8191(size_t n) { return RepeatEvery(8191, n); }
std::string RepeatEvery8192(size_t n) { return RepeatEvery(8192, n); }
std::string RepeatEvery8193(size_t n) { return RepeatEvery(8193, n); }

// Every 12 KiB the data changes character (text, zeros, noise, one letter), so blocks end there.
std::string ChangingEveryBlock(size_t n) {
    constexpr size_t kPart = 12 * 1024;
    std::string s;
    s.reserve(n + kPart);
    for (size_t part = 0; s.size() < n; ++part) {
        switch (part % 4) {
            case 0:
                s += SampleText(kPart, uint32_t(part));
                break;
            case 1:
                s += Zeros(kPart);
                break;
            case 2:
                s += Noise(kPart, part);
                break;
            default:
                s += std::string(kPart, char('a' + part % 26));
                break;
        }
    }
    s.resize(n);
    return s;
}

constexpr size_t kMiB = 1 << 20;
// Zeros: one literal, then matches of 256 (one code each). 2047 of them fill the first segment,
// and 63488 more fill a block to the largest the encoder makes, so that this many bytes end the
// stream exactly with a full block of one length code and one offset code.
constexpr size_t kZerosFillingABlock = 1 + 2047 * 256 + 63488 * 256;

struct TShape {
    const char* name;
    std::string (*make)(size_t);
    std::vector<size_t> sizes;
};

const TShape kShapes[] = {
    {"zeros",
     Zeros,
     {0, 1, 2, 3, 8191, 8192, 8193, 65535, 65536, kMiB - 1, kMiB, kMiB + 1, 10 * kMiB, kZerosFillingABlock}},
    {"one_byte", OneByte, {1, 3, 259, 260, 8192, 65536, kMiB, 10 * kMiB}},
    {"short_runs", ShortRuns, {8191, 8192, 8193, 65535, 65536, kMiB}},
    {"text", Text, {1, 100, 8191, 8192, 8193, 65535, 65536, kMiB}},
    // All literals: one code per byte, so the sizes fall on segments, blocks and the count field.
    {"random", Random, {1, 2, 2047, 2048, 2049, 8192, 63487, 63488, 63489, 65535, 65536, 65537, kMiB}},
    {"repeat_every_8191", RepeatEvery8191, {8191 + 300, 3 * 8191}},
    {"repeat_every_8192", RepeatEvery8192, {8192 + 300, 3 * 8192, kMiB}},
    {"repeat_every_8193", RepeatEvery8193, {8193 + 300, 3 * 8193}},
    {"changing_every_block", ChangingEveryBlock, {65536, 3 * 65536 + 1, kMiB}},
};

struct TCase {
    const TShape* shape;
    size_t size;
};
void PrintTo(const TCase& c, std::ostream* os) { *os << c.shape->name << " " << c.size; }

std::vector<TCase> AllCases() {
    std::vector<TCase> cases;
    for (const TShape& shape : kShapes)
        for (size_t size : shape.sizes) cases.push_back({&shape, size});
    return cases;
}

// What a reader put out, against the original, without printing megabytes.
::testing::AssertionResult SameData(const std::string& reader, const std::string& got,
                                    const std::string& original) {
    if (got == original) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < original.size() && got[at] == original[at]) ++at;
    return ::testing::AssertionFailure() << reader << ": " << got.size() << " bytes instead of "
                                         << original.size() << ", first difference at " << at;
}

class ArclzhLh5Readers : public ::testing::TestWithParam<TCase> {};

TEST_P(ArclzhLh5Readers, EveryReaderGetsTheOriginalBack) {
    const std::string original = GetParam().shape->make(GetParam().size);
    const auto encoded = EncodeLh5({reinterpret_cast<const uint8_t*>(original.data()), original.size()});
    const std::string packed(encoded.begin(), encoded.end());
    const std::string archive = PackedMember("-lh5-", "data.bin", packed, original) + '\0';

    const TReadResult ours = ReadArchive(archive);
    ASSERT_TRUE(ours.status.Ok()) << ours.status.Message();
    ASSERT_EQ(ours.members.size(), 1u);
    EXPECT_TRUE(ours.members[0].decodeStatus.Ok()) << ours.members[0].decodeStatus.Message();
    EXPECT_TRUE(SameData("our decoder", ours.members[0].data, original));

    const TLibarchiveRead libarchive = ReadWithLibarchive(archive);
    EXPECT_EQ(libarchive.error, "");
    ASSERT_EQ(libarchive.members.size(), 1u);
    EXPECT_EQ(libarchive.members[0].name, "data.bin");
    EXPECT_TRUE(SameData("libarchive", libarchive.members[0].data, original));

    // The command-line readers, each printing the member to its standard output.
    TTempDir dir;
    const std::string path = dir / "data.lzh";
    WriteFile(path, archive);
    const struct {
        const char* program;
        std::string commandLine;
    } tools[] = {
        {"lhasa", "lhasa pq " + Quote(path)},
        {"7zz", "7zz e -so " + Quote(path)},
        {"unar", "unar -q -o - " + Quote(path)},
    };
    for (const auto& tool : tools) {
        if (!OnPath(tool.program)) continue;  // scripts/setup.sh installs all three
        const TToolRun run = RunTool(tool.commandLine);
        EXPECT_EQ(run.exitCode, 0) << tool.program;
        EXPECT_TRUE(SameData(tool.program, run.out, original));
    }
}

INSTANTIATE_TEST_SUITE_P(Lh5, ArclzhLh5Readers, ::testing::ValuesIn(AllCases()), [](const auto& info) {
    return std::string(info.param.shape->name) + "_" + std::to_string(info.param.size);
});

}  // namespace
