// The 7z coders' speed. The AES key derivation runs once per archive and password (2^19 SHA-256
// rounds). LZMA2 is encoded and decoded on 1, 4 and all threads beside liblzma alone on one
// stream; the bytes counters show what cutting the stream into blocks costs in size.
// ARCKIT_BENCH_MIB (default 256) and ARCKIT_BENCH_DICT_KIB (default 4096) change the data size and
// the dictionary (blocks are 4 dictionaries).
//   xz -T0 for comparison: hyperfine 'xz -T0 -5 -k -c data > /dev/null'
#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "Lzma2Parallel.h"
#include "SevenZipAes.h"

namespace {

using arc::sevenzip::TLzma2ParallelDecodeSource;
using arc::sevenzip::TLzma2ParallelEncoder;
using TBytes = std::vector<uint8_t>;

// The fallback applies when the variable is unset; text that doesn't start with a number parses as
// 0.
size_t FromEnvironment(const char* name, size_t fallback) {
    const char* value = getenv(name);
    return value ? std::strtoull(value, nullptr, 10) : fallback;
}

uint32_t Dictionary() { return static_cast<uint32_t>(FromEnvironment("ARCKIT_BENCH_DICT_KIB", 4096) * 1024); }

// Text-like words, runs and noise, as in a folder of mixed files.
const TBytes& MixedData() {
    // Built on the first call and kept, so a benchmark that calls this before its loop leaves the
    // generation out of the timing.
    static const TBytes data = [] {
        static const char* const kWords[] = {"archive ", "member ",  "folder ", "stream ", "header ",
                                             "\n",       "<tr><td>", "lzma2 ",  "0x1F, ",  "return "};
        const size_t size = FromEnvironment("ARCKIT_BENCH_MIB", 256) << 20;
        // A fixed seed repeats the same draws on every run, which keeps packed sizes comparable
        // between runs.
        std::mt19937 random(1);
        TBytes bytes;
        bytes.reserve(size);
        while (bytes.size() < size) {
            // Of ten draws, on average one gives a run of a single byte value (0 to 1999 long),
            // one gives noise (0 to 399 bytes) and eight give a word.
            const unsigned kind = random() % 10;
            if (kind == 0) {
                bytes.insert(bytes.end(), random() % 2000, static_cast<uint8_t>(random()));
            } else if (kind == 1) {
                for (unsigned i = random() % 400; i > 0; --i) bytes.push_back(static_cast<uint8_t>(random()));
            } else {
                const char* word = kWords[random() % 10];
                bytes.insert(bytes.end(), word, word + strlen(word));
            }
        }
        // The last piece may overshoot, by up to 1998 bytes for a run, so the tail is cut to the
        // exact size.
        bytes.resize(size);
        return bytes;
    }();
    return data;
}

// Turns a benchmark's Arg into a thread count; 0 stands for all hardware threads.
unsigned Threads(int64_t arg) {
    return arg == 0 ? std::thread::hardware_concurrency() : static_cast<unsigned>(arg);
}

arc::sevenzip::TLzma2EncoderOptions EncoderOptions(unsigned threads) {
    arc::sevenzip::TLzma2EncoderOptions options;
    options.preset = 5;
    options.dictionarySize = Dictionary();
    options.threads = threads;
    // Widened before multiplying: a 1 GiB dictionary times 4 is 2^32, which would wrap to 0 in 32
    // bits. By default 4 MiB gives 16 MiB blocks, so 256 MiB of data makes 16 of them.
    options.blockSize = uint64_t{Dictionary()} * 4;
    return options;
}

TBytes EncodeOurs(unsigned threads) {
    TBytes stream;
    // The callback holds a reference to stream, which is therefore declared first and outlives the
    // encoder.
    TLzma2ParallelEncoder encoder(EncoderOptions(threads),
                                  [&](const uint8_t* d, size_t n) { stream.insert(stream.end(), d, d + n); });
    const TBytes& data = MixedData();
    // Fed in 1 MiB pieces, the last one shorter when the size is no multiple of that.
    for (size_t at = 0; at < data.size(); at += 1 << 20) {
        encoder.Write(data.data() + at, std::min<size_t>(1 << 20, data.size() - at));
    }
    encoder.Finish();
    return stream;
}

TBytes EncodeLiblzma() {
    lzma_options_lzma lzma{};
    lzma_lzma_preset(&lzma, 5);
    // Must follow the preset call, which fills in the whole struct, dictionary size included.
    lzma.dict_size = Dictionary();
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    // A raw encoder writes no .xz container, so the size compares directly with EncodeOurs.
    if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_encoder");
    const TBytes& data = MixedData();
    // One lzma_code call has to finish the stream, so the buffer must hold the worst case. LZMA2
    // stores incompressible data in chunks with small headers, well within the extra 0.1% and 1
    // KiB.
    TBytes out(data.size() + data.size() / 1000 + 1024);
    s.next_in = data.data();
    s.avail_in = data.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
    out.resize(s.total_out);
    lzma_end(&s);
    return out;
}

// Serves a byte vector as a decoder's input. It keeps a reference, so the vector must outlive it.
class TMemorySource : public arc::TDataSource {
public:
    explicit TMemorySource(const TBytes& bytes) : bytes_(bytes) {}
    int64_t Read(void* buffer, size_t size) override {
        // pos_ never passes the end, so the subtraction cannot wrap; at the end n is 0, which Read
        // returns as end of data.
        const size_t n = std::min(size, bytes_.size() - pos_);
        if (n > 0) memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return static_cast<int64_t>(n);
    }
    std::string ErrorText() const override { return {}; }

private:
    const TBytes& bytes_;
    size_t pos_ = 0;
};

// Throughput counts unpacked bytes for encoding and decoding alike. The ratio is packed over
// unpacked: 64 MiB from 256 MiB shows as 0.25.
void SetCounters(benchmark::State& state, size_t packed) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MixedData().size()));
    state.counters["packed"] = static_cast<double>(packed);
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(MixedData().size());
}

void BM_AesKeyDerivation(benchmark::State& state) {
    arc::sevenzip::TAesProperties properties;  // 7-Zip's 2^19 rounds
    const auto password = arc::sevenzip::PasswordUtf16Le("correct horse battery");
    for (auto _ : state) benchmark::DoNotOptimize(arc::sevenzip::DeriveAesKey(properties, password->View()));
}
BENCHMARK(BM_AesKeyDerivation)->Unit(benchmark::kMillisecond);

void BM_Lzma2EncodeLiblzmaOneStream(benchmark::State& state) {
    MixedData();
    size_t packed = 0;
    for (auto _ : state) packed = EncodeLiblzma().size();
    SetCounters(state, packed);
}
BENCHMARK(BM_Lzma2EncodeLiblzmaOneStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Lzma2EncodeOurs(benchmark::State& state) {
    MixedData();
    size_t packed = 0;
    for (auto _ : state) packed = EncodeOurs(Threads(state.range(0))).size();
    SetCounters(state, packed);
}
// 0: all threads.
BENCHMARK(BM_Lzma2EncodeOurs)
    ->Arg(1)
    ->Arg(4)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Encoded once and shared, so both decoders read identical input and the encoding stays outside
// their timed loops.
const TBytes& OurStream() {
    static const TBytes stream = EncodeOurs(std::thread::hardware_concurrency());
    return stream;
}

void BM_Lzma2DecodeLiblzmaOneStream(benchmark::State& state) {
    const TBytes& stream = OurStream();
    TBytes out(MixedData().size());
    for (auto _ : state) {
        lzma_options_lzma lzma{};
        // A raw LZMA2 stream doesn't record its dictionary size, so the decoder must be given the
        // encoder's.
        lzma.dict_size = Dictionary();
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream s = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&s, filters) != LZMA_OK) throw std::runtime_error("lzma_raw_decoder");
        s.next_in = stream.data();
        s.avail_in = stream.size();
        s.next_out = out.data();
        s.avail_out = out.size();
        if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) throw std::runtime_error("lzma_code");
        lzma_end(&s);
    }
    SetCounters(state, stream.size());
}
BENCHMARK(BM_Lzma2DecodeLiblzmaOneStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Lzma2DecodeOurs(benchmark::State& state) {
    const TBytes& stream = OurStream();
    TBytes buffer(1 << 20);
    for (auto _ : state) {
        // A source is consumed by reading it, so each iteration builds a new one and its setup
        // counts in the time.
        TLzma2ParallelDecodeSource source(std::make_unique<TMemorySource>(stream),
                                          arc::sevenzip::Lzma2DictionaryProperty(Dictionary()),
                                          {.threads = Threads(state.range(0))});
        int64_t got = 0;
        while ((got = source.Read(buffer.data(), buffer.size())) > 0) benchmark::DoNotOptimize(buffer.data());
        // Read ends the loop with 0 at the end of data or a negative value on failure; only the
        // latter throws.
        if (got < 0) throw std::runtime_error(source.ErrorText());
    }
    SetCounters(state, stream.size());
}
BENCHMARK(BM_Lzma2DecodeOurs)->Arg(1)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
