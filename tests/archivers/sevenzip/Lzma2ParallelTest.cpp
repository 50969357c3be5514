// LZMA2 on several threads: what the encoder writes is one stream that liblzma decodes whole; the
// decoder reads our streams and 7zz's, and on damaged ones says exactly what liblzma says.
#include <gtest/gtest.h>
#include <lzma.h>

#include <optional>
#include <random>

#include "BranchEncoder.h"
#include "CoderTestKit.h"
#include "Lzma2Parallel.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

namespace {

using arc::sevenzip::Lzma2DictionaryProperty;
using arc::sevenzip::Lzma2DictionarySize;
using arc::sevenzip::TLzma2DecoderOptions;
using arc::sevenzip::TLzma2EncoderOptions;
using arc::sevenzip::TLzma2ParallelDecodeSource;
using arc::sevenzip::TLzma2ParallelEncoder;
using codertest::TBytes;

// The block is as small as the dictionary, so a few hundred KiB of test data already makes several
// blocks. Expected segment counts follow from kBlock: 3 * kBlock + 7 bytes are three full blocks
// and one of 7 bytes, 4 in all.
constexpr uint32_t kDictionary = 64 * 1024;
constexpr size_t kBlock = 64 * 1024;

struct TEncoded {
    TBytes stream;
    uint8_t property = 0;
};

// Feeds the data in pieces that do not line up with the blocks: with 10000 bytes a piece, the
// first 64 KiB boundary falls inside the seventh. Empty data makes no Write call at all, so Finish
// alone has to produce a valid stream.
TEncoded Encode(const TBytes& data, const TLzma2EncoderOptions& options, size_t piece = 10000) {
    TEncoded encoded;
    // The sink appends to encoded by reference, so encoded has to be declared before the encoder
    // and outlive it. The stream is complete only after Finish.
    TLzma2ParallelEncoder encoder(
        options, [&](const uint8_t* d, size_t n) { encoded.stream.insert(encoded.stream.end(), d, d + n); });
    for (size_t at = 0; at < data.size(); at += piece)
        encoder.Write(data.data() + at, std::min(piece, data.size() - at));
    encoder.Finish();
    encoded.property = encoder.DictionaryProperty();
    return encoded;
}

// liblzma on the whole stream, one decoder: nullopt where it finds the stream damaged.
std::optional<TBytes> LiblzmaDecode(const TBytes& stream, uint32_t dictionarySize) {
    // The raw LZMA2 decoder takes the dictionary size from here. The zeroed rest means no preset
    // dictionary, so the first chunk has to reset the dictionary itself.
    lzma_options_lzma lzma{};
    lzma.dict_size = dictionarySize;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return std::nullopt;
    TBytes out;
    TBytes buffer(1 << 16);
    s.next_in = stream.data();
    s.avail_in = stream.size();
    lzma_ret ret = LZMA_OK;
    // All input is handed over at once, hence LZMA_FINISH from the first call. On a truncated
    // stream liblzma reports LZMA_BUF_ERROR once it can make no progress, which ends the loop.
    while (ret == LZMA_OK) {
        s.next_out = buffer.data();
        s.avail_out = buffer.size();
        ret = lzma_code(&s, LZMA_FINISH);
        // avail_out is what was left unused: with 65000 of the 65536 bytes left, the first 536 are
        // appended.
        out.insert(out.end(), buffer.begin(), buffer.end() - static_cast<ptrdiff_t>(s.avail_out));
    }
    lzma_end(&s);
    // Only reaching the end byte counts as success; output decoded before an error is dropped.
    // Input left after the end byte is not looked at.
    if (ret != LZMA_STREAM_END) return std::nullopt;
    return out;
}

struct TOurs {
    codertest::TDrained drained;
    uint64_t segments = 0;
    uint64_t packedRead = 0;
};

// The decoder gets its input through a source that hands it out in pieces, so chunks and blocks
// straddle the pieces. The counters are read after Drain, when they cover the whole run.
TOurs OurDecode(const TBytes& stream, uint8_t property, const TLzma2DecoderOptions& options,
                size_t piece = 50000) {
    TLzma2ParallelDecodeSource source(codertest::Source(stream, piece), property, options);
    TOurs ours;
    ours.drained = codertest::Drain(source, 30000);
    ours.segments = source.Segments();
    ours.packedRead = source.PackedBytesRead();
    return ours;
}

// The explicit block size matters: left to itself, the encoder would take 1 MiB blocks for a 64
// KiB dictionary, and most inputs here would fit in a single block.
TLzma2EncoderOptions Blocks(unsigned threads) {
    TLzma2EncoderOptions options;
    options.preset = 1;
    options.dictionarySize = kDictionary;
    options.blockSize = kBlock;
    options.threads = threads;
    return options;
}

// The property is the smallest step that holds the size, with two steps to each power of two. One
// byte over 1 MiB moves from 16 to 17, which stands for 1.5 MiB, the same property that 3 << 19
// gets exactly.
TEST(Lzma2Parallel, PropertyByteHoldsTheDictionary) {
    const std::pair<uint32_t, uint8_t> cases[] = {
        {0, 0}, {4096, 0}, {4097, 1}, {1u << 20, 16}, {(1u << 20) + 1, 17}, {3u << 19, 17}, {0xFFFFFFFF, 40}};
    for (const auto& [size, property] : cases) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Lzma2DictionaryProperty(size), property);
        // Rounding may only go up: a decoder with a smaller dictionary than the encoder used could
        // not resolve the farthest matches.
        EXPECT_GE(*Lzma2DictionarySize(property), size);
    }
    // 40, the property of the largest 32-bit size, is the last valid one.
    EXPECT_FALSE(Lzma2DictionarySize(41).has_value());
}

// 64 KiB times four is 256 KiB, raised to 1 MiB; 512 KiB and 16 MiB give 2 and 64 MiB unchanged;
// 128 MiB would give 512 MiB and is held at 256 MiB.
TEST(Lzma2Parallel, BlocksAreFourDictionariesWithinOneAnd256MiB) {
    const std::pair<uint32_t, uint64_t> cases[] = {
        {64 * 1024, 1u << 20}, {512 * 1024, 2u << 20}, {16u << 20, 64u << 20}, {128u << 20, 256u << 20}};
    for (const auto& [dictionary, block] : cases) {
        TLzma2EncoderOptions options;
        options.preset = 0;
        options.dictionarySize = dictionary;
        options.threads = 4;
        EXPECT_EQ(TLzma2ParallelEncoder(options, [](const uint8_t*, size_t) {}).BlockSize(), block)
            << dictionary;
        options.threads = 1;  // one thread compresses best as one stream
        EXPECT_EQ(TLzma2ParallelEncoder(options, [](const uint8_t*, size_t) {}).BlockSize(), 0u)
            << dictionary;
    }
}

// Bytes full of what the branch filters change: E8/E9 calls before 0x00/0xFF, BL and ADRP words,
// close together so that the x86 filter's mask of recent calls matters.
TBytes BranchHeavyBytes(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    const uint8_t common[] = {0xE8, 0xE9, 0x00, 0xFF, 0x94, 0x97, 0x90, 0xB0, 0xF0};
    TBytes data(size);
    // About two bytes in three come from the list and the rest are random. The seed fixes the
    // sequence, so a failure can be repeated.
    for (uint8_t& b : data) b = rng() % 3 ? common[rng() % std::size(common)] : uint8_t(rng());
    return data;
}

// What liblzma's filter makes of the data: its chain of filter and LZMA2, decoded without the filter.
TBytes LiblzmaFiltered(const TBytes& data, lzma_vli id) {
    lzma_options_lzma lzma{};
    lzma_lzma_preset(&lzma, 0);
    const lzma_filter chain[] = {{id, nullptr}, {LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Room for data that does not compress: the output may be larger than the input because of
    // chunk headers.
    TBytes packed(data.size() * 2 + 1024);
    size_t packedSize = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(chain, nullptr, data.data(), data.size(), packed.data(), &packedSize,
                                     packed.size()),
              LZMA_OK);
    packed.resize(packedSize);
    // Undoing only the LZMA2 layer leaves the bytes as the filter made them. A failed decode
    // becomes an empty result, which the caller's comparison then reports as a difference.
    return LiblzmaDecode(packed, lzma.dict_size).value_or(TBytes{});
}

const std::pair<arc::sevenzip::TBranchFilter, lzma_vli> kFilters[] = {
    {arc::sevenzip::TBranchFilter::X86, LZMA_FILTER_X86},
    {arc::sevenzip::TBranchFilter::Arm64, LZMA_FILTER_ARM64}};

// Our filter, fed in pieces of any size, changes the same bytes as liblzma's over the whole stream.
TEST(Lzma2Parallel, BranchEncoderFiltersAsLiblzmaDoes) {
    // The odd length leaves 3 bytes after the last whole ARM64 word, so the end of the stream is
    // tested with a tail that no filter step can complete.
    const TBytes data = BranchHeavyBytes(200 * 1024 + 3, 7);
    for (const auto& [filter, id] : kFilters) {
        // An x86 call takes 5 bytes and an ARM64 instruction 4, so pieces of 1 and 4 split
        // instructions or just hold one, while 4099 shifts the split point from piece to piece.
        for (const size_t piece : {size_t(1), size_t(4), size_t(5), size_t(4099), data.size()}) {
            SCOPED_TRACE(std::to_string(int(filter)) + " in pieces of " + std::to_string(piece));
            arc::sevenzip::TBranchEncoder encoder(filter);
            TBytes ours, pending;
            for (size_t at = 0; at < data.size(); at += piece) {
                pending.insert(pending.end(), data.begin() + ptrdiff_t(at),
                               data.begin() + ptrdiff_t(std::min(at + piece, data.size())));
                // Filter works in place and returns how many leading bytes are final. The rest may
                // be the start of an instruction, so it stays in pending and is offered again in
                // front of the next piece.
                const size_t done = encoder.Filter(pending.data(), pending.size());
                ours.insert(ours.end(), pending.begin(), pending.begin() + ptrdiff_t(done));
                pending.erase(pending.begin(), pending.begin() + ptrdiff_t(done));
            }
            // What the filter still held back at the end goes out as it is. Dropping it would
            // shorten the stream.
            ours.insert(ours.end(), pending.begin(), pending.end());
            EXPECT_TRUE(ours == LiblzmaFiltered(data, id));
            EXPECT_FALSE(ours == data);  // the data gives the filter work
        }
    }
}

// With a branch filter the stream is still cut into blocks for threads, after the filter, and
// liblzma's chain of both decodes it whole.
TEST(Lzma2Parallel, AFilteredStreamIsCutIntoBlocksAfterTheFilter) {
    const TBytes data = BranchHeavyBytes(3 * kBlock + 7, 6);
    for (const auto& [filter, id] : kFilters) {
        for (const size_t piece : {size_t(3), size_t(10000)}) {
            SCOPED_TRACE(std::to_string(int(filter)) + " in pieces of " + std::to_string(piece));
            TLzma2EncoderOptions options = Blocks(3);
            options.filter = filter;
            // Choosing a filter must not switch the cutting into blocks off.
            EXPECT_EQ(TLzma2ParallelEncoder(options, [](const uint8_t*, size_t) {}).BlockSize(), kBlock);
            const TEncoded encoded = Encode(data, options, piece);
            lzma_options_lzma lzma{};
            lzma.dict_size = kDictionary;
            const lzma_filter chain[] = {
                {id, nullptr}, {LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
            // The spare byte lets an output that is one byte too long show up in the comparison
            // with data.
            TBytes out(data.size() + 1);
            size_t inPos = 0, outPos = 0;
            ASSERT_EQ(lzma_raw_buffer_decode(chain, nullptr, encoded.stream.data(), &inPos,
                                             encoded.stream.size(), out.data(), &outPos, out.size()),
                      LZMA_OK);
            out.resize(outPos);
            // The end byte must be the last byte written; anything after it would leave inPos
            // short of the size.
            EXPECT_EQ(inPos, encoded.stream.size());
            EXPECT_TRUE(out == data);
            // No filter is undone here, so the decoded bytes would still be filtered ones and only
            // the number of segments is checked.
            EXPECT_EQ(OurDecode(encoded.stream, encoded.property, {}).segments, 4u);
        }
    }
}

TEST(Lzma2Parallel, RoundTripsAwkwardData) {
    struct TCase {
        const char* what;
        TBytes data;
    } const cases[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"a block less one", codertest::MixedBytes(kBlock - 1, 1)},
        {"a block", codertest::MixedBytes(kBlock, 2)},
        {"a block and one", codertest::MixedBytes(kBlock + 1, 3)},
        {"five blocks and a bit", codertest::MixedBytes(5 * kBlock + 3, 4)},
        {"a long run (chunks of 2 MiB)", TBytes(5u << 20, 'z')},
        {"random (stored chunks)", codertest::RandomBytes(3 * kBlock + 100, 5)},
    };
    struct TEncoder {
        const char* what;
        TLzma2EncoderOptions options;
    };
    // A block size of 0 on one thread gives a single stream that is never cut.
    TLzma2EncoderOptions solid = Blocks(1);
    solid.blockSize = 0;
    const TEncoder encoders[] = {
        {"one stream", solid}, {"blocks on one thread", Blocks(1)}, {"blocks on 3", Blocks(3)}};
    TLzma2DecoderOptions streamed;
    streamed.threads = 4;
    streamed.memoryLimit = 16 * 1024;  // every stretch too big to hold: decoded as it is read
    const std::pair<const char*, TLzma2DecoderOptions> decoders[] = {
        {"one thread", {}}, {"4 threads", {.threads = 4}}, {"4 threads, no room", streamed}};

    for (const auto& c : cases) {
        for (const auto& e : encoders) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << e.what);
            const TEncoded encoded = Encode(c.data, e.options);
            const auto whole = LiblzmaDecode(encoded.stream, kDictionary);
            ASSERT_TRUE(whole.has_value());
            EXPECT_TRUE(*whole == c.data);
            // The division rounds up: kBlock + 1 bytes make 2 blocks, 5 * kBlock + 3 make 6, none
            // make 0. The uncut stream needs its own case for empty data, which has no chunks and
            // so no segment.
            const size_t blocks =
                e.options.blockSize == 0 ? (c.data.empty() ? 0 : 1) : (c.data.size() + kBlock - 1) / kBlock;
            TBytes followed = encoded.stream;
            followed.insert(followed.end(), {1, 2, 3});  // not read: the stream ends at its end byte
            for (const auto& [name, options] : decoders) {
                SCOPED_TRACE(name);
                const TOurs ours = OurDecode(followed, encoded.property, options);
                ASSERT_TRUE(ours.drained.ok) << ours.drained.error;
                EXPECT_TRUE(ours.drained.bytes == c.data);
                EXPECT_EQ(ours.segments, blocks);
                // The count must leave out the three bytes appended above, even if the source has
                // already handed them over.
                EXPECT_EQ(ours.packedRead, encoded.stream.size());
            }
        }
    }
}

TEST(Lzma2Parallel, KnownUnpackSizeMustBeMet) {
    const TBytes data = codertest::MixedBytes(3 * kBlock, 6);
    const TEncoded encoded = Encode(data, Blocks(2));
    // One byte too few means the stream holds more than declared, one too many that it ends early.
    // Both must fail, on one thread as on four.
    for (const uint64_t size : {data.size() - 1, data.size(), data.size() + 1}) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(testing::Message() << size << " on " << threads);
            const TOurs ours =
                OurDecode(encoded.stream, encoded.property, {.threads = threads, .unpackSize = size});
            EXPECT_EQ(ours.drained.ok, size == data.size()) << ours.drained.error;
        }
    }
}

// 7zz a -m0=lzma2:d=1m -mmt=4 -mhc=off of 16 MiB: 7-Zip cuts the stream into blocks of 4 MiB,
// each starting with a dictionary reset.
TEST(Lzma2Parallel, Decodes7zzStreamWithResetsOnThreads) {
    if (!testsupport::OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    testsupport::TTempDir dir;
    const TBytes data = codertest::MixedBytes(16u << 20, 7);
    testsupport::WriteFile(dir / "data.bin", std::string(data.begin(), data.end()));
    ASSERT_EQ(testsupport::RunTool("cd " + testsupport::Quote(dir.Path()) +
                                   " && 7zz a -m0=lzma2:d=1m -mx1 -mmt=4 -mhc=off a.7z data.bin")
                  .exitCode,
              0);
    const auto parts = codertest::SplitSevenZip(testsupport::ReadFile(dir / "a.7z"));
    // In the header an LZMA2 coder is a flag byte 0x21 (a one-byte id, properties follow) and then
    // the id 0x21. Its only property is the dictionary byte. The plain header from -mhc=off is
    // what makes these bytes findable.
    const TBytes property = codertest::CoderProperties(parts.header, {0x21, 0x21});
    ASSERT_EQ(property.size(), 1u);
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const TOurs ours =
            OurDecode(parts.packed, property[0], {.threads = threads, .unpackSize = data.size()});
        ASSERT_TRUE(ours.drained.ok) << ours.drained.error;
        EXPECT_TRUE(ours.drained.bytes == data);
        // A lower bound only, since 7zz decides where the stream is cut.
        EXPECT_GE(ours.segments, 2u);
        EXPECT_EQ(ours.packedRead, parts.packed.size());
    }
}

// Damaged streams: whatever the damage, the decoder on threads accepts exactly what liblzma
// accepts on the whole stream, with the same bytes, and refuses the rest without a crash.
TEST(Lzma2Parallel, DamagedStreamsAgreeWithLiblzma) {
    const TBytes data = codertest::MixedBytes(3 * kBlock + 500, 8);
    const TEncoded encoded = Encode(data, Blocks(2));
    const TBytes& base = encoded.stream;
    std::vector<std::pair<std::string, TBytes>> mutants;
    auto with = [&](const std::string& what, size_t at, uint8_t value) {
        TBytes bytes = base;
        bytes[at] = value;
        mutants.emplace_back(what, bytes);
    };
    // Offset 0 is the control byte of the first chunk. 0xA0 and 0x02 are valid in later chunks,
    // but the first has no earlier dictionary to continue from.
    with("starts without a dictionary reset (LZMA)", 0, 0xA0);
    with("starts without a dictionary reset (stored)", 0, 0x02);
    with("a control byte that is none", 0, 0x03);
    // In an LZMA chunk with new properties, the control byte and two 2-byte sizes come first, so
    // the properties sit at offset 5. Their highest valid value is 224.
    with("props byte out of range", 5, 0xFF);
    mutants.emplace_back("no end byte", TBytes(base.begin(), base.end() - 1));
    const TOurs plain = OurDecode(base, encoded.property, {.threads = 2});
    // The undamaged stream must really have several segments, or the damage below would never meet
    // the work shared between threads.
    ASSERT_EQ(plain.segments, 4u);
    // Each length from 0 to 64 is tried, to cut inside the first header, then one in 241 bytes.
    for (size_t cut = 0; cut < base.size(); cut += cut < 64 ? 1 : 241) {
        mutants.emplace_back("cut at " + std::to_string(cut), TBytes(base.begin(), base.begin() + cut));
    }
    std::mt19937 random(11);
    for (int i = 0; i < 300; ++i) {
        TBytes bytes = base;
        const size_t at = random() % bytes.size();
        // The mask is 1 to 255, never 0, so the byte does change.
        bytes[at] ^= static_cast<uint8_t>(1 + random() % 255);
        mutants.emplace_back("byte " + std::to_string(at) + " changed", bytes);
    }
    // Chunk headers changed, found by walking the stream as liblzma does: a reset made a
    // continuation and the other way round, sizes that lie.
    for (size_t at = 0; at < base.size() && base[at] != 0;) {
        const uint8_t control = base[at];
        // An LZMA chunk has 5 header bytes, or 6 when it brings new properties; a stored chunk has
        // 3.
        const size_t header = control >= 0xC0 ? 6 : control >= 0x80 ? 5 : 3;
        // Sizes are big-endian and stored less one: bytes 0x01 0x2C mean 256 + 44 + 1 = 301. For
        // an LZMA chunk this is the packed size, which is what the walk has to skip.
        const size_t data = control >= 0x80 ? (size_t{base[at + 3]} << 8) + base[at + 4] + 1
                                            : (size_t{base[at + 1]} << 8) + base[at + 2] + 1;
        // The last value flips the low five bits, which in an LZMA chunk are the top bits of its
        // unpacked size. A value may equal the byte already there; liblzma then accepts the
        // stream, and so must the decoder.
        for (const uint8_t other : {uint8_t{0x01}, uint8_t{0x02}, uint8_t{0x80}, uint8_t{0xA0}, uint8_t{0xC0},
                                    uint8_t{0xE0}, uint8_t(control ^ 0x1F)}) {
            with("control at " + std::to_string(at) + " made " + std::to_string(other), at, other);
        }
        if (control >= 0x80) {
            with("unpacked size at " + std::to_string(at) + " off", at + 2, uint8_t(base[at + 2] + 1));
            with("packed size at " + std::to_string(at) + " off", at + 4, uint8_t(base[at + 4] - 1));
        }
        at += header + data;
    }

    size_t accepted = 0;
    for (const auto& [what, bytes] : mutants) {
        SCOPED_TRACE(what);
        const auto theirs = LiblzmaDecode(bytes, kDictionary);
        for (const unsigned threads : {1u, 3u}) {
            // Pieces of 777 bytes make chunks arrive split over many reads.
            const TOurs ours = OurDecode(bytes, encoded.property, {.threads = threads}, 777);
            ASSERT_EQ(ours.drained.ok, theirs.has_value()) << threads << " threads: " << ours.drained.error;
            if (theirs) {
                EXPECT_TRUE(ours.drained.bytes == *theirs);
            }
            if (!ours.drained.ok) {
                EXPECT_FALSE(ours.drained.error.empty());
            }
        }
        accepted += theirs.has_value();
    }
    EXPECT_LT(accepted, mutants.size() / 2);  // the mutations do damage: the test is not vacuous
}

TEST(Lzma2Parallel, DictionaryPropertyOutOfRangeIsAnError) {
    // The stream itself is sound, so the property is the only thing that can be refused. The error
    // is expected from reading the source, not from constructing it.
    const TEncoded encoded = Encode({1, 2, 3}, Blocks(1));
    TLzma2ParallelDecodeSource source(codertest::Source(encoded.stream), 41);
    const auto drained = codertest::Drain(source);
    EXPECT_FALSE(drained.ok);
    EXPECT_FALSE(drained.error.empty());
}

}  // namespace
