// Encoding (and decoding) speed of the -lh5- coder on a few kinds of data, 4 MiB each:
//   text        words drawn from a small vocabulary with a Zipf-like bias (prose-like redundancy)
//   code        this benchmark's own executable (machine code, tables, strings)
//   random      incompressible bytes
//   repetitive  a short phrase over and over (long matches at short distances)
// The counters report packed size / original size as "ratio".
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "LzhArchive.h"

namespace {

using arc::lzh::TLh5Options;

constexpr size_t kSize = 4u << 20;

// The generator has a fixed seed, so repeated runs of one build encode the same text and their
// figures can be compared.
std::vector<uint8_t> MakeText() {
    static const char* const kWords[] = {"the",     "of",     "archive", "and",  "member", "a",      "to",
                                         "header",  "in",     "is",      "file", "that",   "for",    "window",
                                         "code",    "with",   "data",    "as",   "block",  "name",   "table",
                                         "length",  "offset", "match",   "each", "when",   "stored", "bytes",
                                         "Huffman", "level",  "folder",  "time", "size",   "method"};
    constexpr size_t kCount = std::size(kWords);
    std::mt19937 rng(12345);
    std::vector<uint8_t> out;
    out.reserve(kSize);
    size_t column = 0;
    while (out.size() < kSize) {
        // Low ranks far more often than high ones.
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        // Cubing u pushes the index towards 0: u = 0.5 gives 0.125 * 34 = 4.25, so "member", and
        // just over half of the draws land on the first five words. As u stays below 1, the index
        // stays below kCount.
        const std::string word = kWords[size_t(u * u * u * kCount)];
        out.insert(out.end(), word.begin(), word.end());
        column += word.size() + 1;
        out.push_back(column > 70 ? '\n' : ' ');
        // The reset follows the push because both test the same column: the word that takes it
        // past 70 still gets the newline.
        if (column > 70) column = 0;
    }
    out.resize(kSize);
    return out;
}

std::vector<uint8_t> MakeCode() {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(self)), {});
    std::vector<uint8_t> out(kSize);
    // If the executable can't be read, the data is 4 MiB of zeros; returning here also keeps the
    // modulo below from dividing by zero.
    if (bytes.empty()) return out;
    for (size_t i = 0; i < kSize; ++i) out[i] = bytes[i % bytes.size()];
    return out;
}

std::vector<uint8_t> MakeRandom() {
    std::mt19937_64 rng(777);
    std::vector<uint8_t> out(kSize);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

std::vector<uint8_t> MakeRepetitive() {
    const std::string phrase = "ArcKit writes LZH archives. ";
    std::vector<uint8_t> out;
    while (out.size() < kSize) out.insert(out.end(), phrase.begin(), phrase.end());
    // The 28-byte phrase doesn't divide 4 MiB evenly: 149,797 copies overshoot by 12 bytes, which
    // are cut here.
    out.resize(kSize);
    return out;
}

// The first call builds all four inputs, outside the timed loops, and later calls share them. The
// kind must be 0 to 3, in the same order as kKindNames.
const std::vector<uint8_t>& Data(int kind) {
    static const std::vector<uint8_t> kinds[] = {MakeText(), MakeCode(), MakeRandom(), MakeRepetitive()};
    return kinds[kind];
}

const char* const kKindNames[] = {"text", "code", "random", "repetitive"};

void BM_EncodeLh5(benchmark::State& state) {
    const auto& data = Data(int(state.range(0)));
    TLh5Options options;
    options.maxChain = unsigned(state.range(1));
    size_t packed = 0;
    for (auto _ : state) {
        const auto out = arc::lzh::EncodeLh5(data, options);
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts original bytes, not packed ones, so kinds that shrink differently stay
    // comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.counters["ratio"] = double(packed) / double(data.size());
    state.SetLabel(kKindNames[state.range(0)]);
}
// The two products add up: four kinds at the default chain limit, then text and code at 16 and 64,
// eight runs in all.
BENCHMARK(BM_EncodeLh5)
    ->ArgsProduct({{0, 1, 2, 3}, {TLh5Options{}.maxChain}})
    ->ArgsProduct({{0, 1}, {16, 64}})
    ->Unit(benchmark::kMillisecond);

void BM_DecodeLh5(benchmark::State& state) {
    const auto& data = Data(int(state.range(0)));
    // Packed once before the loop, so encoding stays out of the decoding time.
    const auto packed = arc::lzh::EncodeLh5(data);
    arc::lzh::TMemoryByteSource source(packed);
    arc::lzh::TLzhMember member;
    member.method = "-lh5-";
    member.packedSize = packed.size();
    member.originalSize = data.size();
    member.crc = arc::lzh::UpdateCrc16(0, data.data(), data.size());
    for (auto _ : state) {
        // The sink accepts each piece and drops it, so storing the output isn't timed.
        const auto st = arc::lzh::DecodeMember(source, member, [](const uint8_t*, size_t) { return true; });
        if (!st) state.SkipWithError(st.Message().c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    state.SetLabel(kKindNames[state.range(0)]);
}
BENCHMARK(BM_DecodeLh5)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
