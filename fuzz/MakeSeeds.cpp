// Turns archives into seeds for the fuzz targets: whole LZH and ARJ files for the header readers,
// each member's packed data for the decoders (in their input layout), and plain bytes for the
// round trips (also packed by our -lh5- encoder for the LZH decoders, which have no other lh5-7
// seeds of their own). Usage: make_seeds <output dir> <file>...
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "ArjHeaders.h"
#include "Lh5Encoder.h"
#include "LzhReader.h"

namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

constexpr uint32_t kMaxDecoderSize = 0xFFFFF;  // what the decoder targets' 20-bit size holds
// Caps the plain input at 16384 bytes, well inside the 20-bit size.
constexpr size_t kPlainSeed = 16 << 10;

// A seed of the same name in dir is replaced, so callers build the name from the file's stem plus
// a member index or suffix.
void Save(const fs::path& dir, const std::string& name, const TBytes& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Writes the layout the LZH decoder target reads: the method byte, the size in three little-endian
// bytes, then the packed data. A size of 0x012345 becomes 45 23 01. The target masks the last size
// byte with 0x0f, so callers must keep originalSize within kMaxDecoderSize.
TBytes DecoderSeed(uint8_t method, uint64_t originalSize, const uint8_t* packed, size_t size) {
    TBytes seed{method, uint8_t(originalSize), uint8_t(originalSize >> 8), uint8_t(originalSize >> 16)};
    seed.insert(seed.end(), packed, packed + size);
    return seed;
}

// The order must match kMethods in FuzzLzhDecoders.cpp, because the target picks its method by
// this index. A method outside the list gives -1 and its member gets no seed.
int LzhMethodIndex(const std::string& method) {
    const char* const methods[] = {"-lh0-", "-lh1-", "-lh5-", "-lh6-", "-lh7-", "-lz4-"};
    for (int i = 0; i < 6; ++i)
        if (method == methods[i]) return i;
    return -1;
}

void LzhSeeds(const fs::path& out, const std::string& stem, const TBytes& bytes) {
    const arc::lzh::TMemoryByteSource source(bytes);
    std::vector<arc::lzh::TLzhMember> members;
    (void)arc::lzh::ReadAllMembers(source, members);
    // Finding at least one member is what marks the file as LZH; otherwise it leaves no seed here.
    if (members.empty()) return;
    Save(out / "fuzz_lzh_headers", stem, bytes);
    for (size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        const int method = LzhMethodIndex(m.method);
        // Skipped members still advance i, so the number in a seed's name is the member's position
        // in the archive.
        if (method < 0 || m.originalSize > kMaxDecoderSize || m.packedSize == 0) continue;
        Save(out / "fuzz_lzh_decoders", stem + "." + std::to_string(i),
             DecoderSeed(uint8_t(method), m.originalSize, bytes.data() + m.dataOffset, m.packedSize));
    }
}

void ArjSeeds(const fs::path& out, const std::string& stem, const TBytes& bytes) {
    const arc::lzh::TMemoryByteSource source(bytes);
    const auto starts = arc::arj::FindMainHeaders(source, 0, 1);
    if (starts.empty()) return;
    Save(out / "fuzz_arj_headers", stem, bytes);
    const auto main = arc::arj::ReadMainHeaderAt(source, starts[0]);
    // Without a readable main header the walk starts at the end of the file, where there is no
    // header left to read, so no member seeds come out.
    uint64_t offset = main ? main->dataOffset : bytes.size();
    for (int i = 0;; ++i) {
        const auto read = arc::arj::ReadHeaderAt(source, offset);
        // The walk has no count to go by: it ends at the first offset that does not yield a member
        // header.
        if (read.result != arc::arj::TReadResult::Header) break;
        const auto& h = read.header;
        if (h.method <= 4 && h.originalSize <= kMaxDecoderSize && h.packedSize > 0)
            Save(out / "fuzz_arj_decoders", stem + "." + std::to_string(i),
                 DecoderSeed(h.method, h.originalSize, bytes.data() + h.dataOffset, h.packedSize));
        // The next header is expected right behind this member's packed data, so this must run for
        // skipped members too.
        offset = h.dataOffset + h.packedSize;
    }
}

void PlainSeeds(const fs::path& out, const std::string& stem, const TBytes& bytes) {
    TBytes plain{0x47};  // the round trips' option byte: a middling chain, lazy matching
    plain.insert(plain.end(), bytes.begin(), bytes.begin() + std::min(bytes.size(), kPlainSeed));
    Save(out / "fuzz_lh5_roundtrip", stem, plain);
    // This target's seed goes without the leading option byte.
    Save(out / "fuzz_arj4_roundtrip", stem, TBytes(plain.begin() + 1, plain.end()));
    const std::span<const uint8_t> data(plain.data() + 1, plain.size() - 1);
    const TBytes packed = arc::lzh::EncodeLh5(data);
    // Method 2 is the position of "-lh5-" in the list of LzhMethodIndex.
    Save(out / "fuzz_lzh_decoders", stem + ".lh5", DecoderSeed(2, data.size(), packed.data(), packed.size()));
}

// A 7z archive is a seed of the 7z reader as it stands.
void SevenZipSeeds(const fs::path& out, const std::string& stem, const TBytes& bytes) {
    static const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (bytes.size() >= 32 && std::equal(std::begin(kSignature), std::end(kSignature), bytes.begin()))
        Save(out / "fuzz_sevenzip_reader", stem, bytes);
}

// A file holding a ZIP end record is a seed of the ZIP listing as it stands.
void ZipSeeds(const fs::path& out, const std::string& stem, const TBytes& bytes) {
    static const uint8_t kEnd[4] = {'P', 'K', 5, 6};
    if (std::search(bytes.begin(), bytes.end(), std::begin(kEnd), std::end(kEnd)) != bytes.end())
        Save(out / "fuzz_zip_listing", stem, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_seeds <output dir> <file>...\n";
        return 2;
    }
    const fs::path out = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty()) continue;
        const std::string stem = fs::path(argv[i]).filename().string();
        LzhSeeds(out, stem, bytes);
        ArjSeeds(out, stem, bytes);
        PlainSeeds(out, stem, bytes);
        SevenZipSeeds(out, stem, bytes);
        ZipSeeds(out, stem, bytes);
    }
    return 0;
}
