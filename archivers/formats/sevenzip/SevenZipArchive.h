// The model of a 7z archive as its header describes it: the packed streams, the folders (chains
// of coders joined by bind pairs) that unpack them, the files each folder holds as substreams with
// their sizes and CRCs, and every file's name, kind, attributes and times. The reader fills it from
// an archive; a writer can fill it and serialize it; a change can copy folders byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace arc::sevenzip {

// Method ids as the header stores them (big-endian bytes).
namespace method {
inline const std::string kCopy{'\x00'};
inline const std::string kDelta{'\x03'};
inline const std::string kX86{"\x03\x03\x01\x03", 4};
inline const std::string kBcj2{"\x03\x03\x01\x1B", 4};
inline const std::string kPpc{"\x03\x03\x02\x05", 4};
inline const std::string kIa64{"\x03\x03\x04\x01", 4};
inline const std::string kArm{"\x03\x03\x05\x01", 4};
inline const std::string kArmThumb{"\x03\x03\x07\x01", 4};
inline const std::string kSparc{"\x03\x03\x08\x05", 4};
inline const std::string kArm64{'\x0A'};
inline const std::string kLzma2{'\x21'};
inline const std::string kLzma{"\x03\x01\x01", 3};
inline const std::string kPpmd{"\x03\x04\x01", 3};
inline const std::string kDeflate{"\x04\x01\x08", 3};
inline const std::string kDeflate64{"\x04\x01\x09", 3};
inline const std::string kBzip2{"\x04\x02\x02", 3};
inline const std::string kAes{"\x06\xF1\x07\x01", 4};
}  // namespace method

struct TCoder {
    std::string methodId;
    std::string properties;
    uint64_t inStreams = 1;
    uint64_t outStreams = 1;
};

// The in-stream inIndex of the folder takes the out-stream outIndex (indexes over all coders).
struct TBindPair {
    uint64_t inIndex = 0;
    uint64_t outIndex = 0;
};

struct TFolder {
    std::vector<TCoder> coders;
    std::vector<TBindPair> bindPairs;
    std::vector<uint64_t> packedStreams;  // the folder's in-streams fed by packed streams, in order
    std::vector<uint64_t> unpackSizes;    // one per out-stream
    std::optional<uint32_t> crc;          // of the main out-stream
    uint64_t firstPackStream = 0;         // the archive's pack stream of packedStreams[0]
    uint64_t mainOutStream = 0;           // the out-stream no bind pair takes
    uint64_t substreamCount = 1;          // the files it holds

    [[nodiscard]] uint64_t UnpackSize() const { return unpackSizes.at(size_t(mainOutStream)); }
};

struct TStreamsInfo {
    uint64_t packPosition = 0;  // of the first packed stream, from the end of the start header
    std::vector<uint64_t> packSizes;
    std::vector<uint64_t> packOffsets;  // where each packed stream starts, from the archive's start
    std::vector<TFolder> folders;
    // Every substream of every folder, in order.
    std::vector<uint64_t> substreamSizes;
    std::vector<std::optional<uint32_t>> substreamCrcs;
};

struct TFile {
    std::string name;  // UTF-8, as stored
    bool hasStream = true;
    bool isFolder = false;
    bool isAnti = false;
    std::optional<uint32_t> attributes;  // Windows attributes; high 16 bits a Unix mode with 0x8000
    std::optional<uint64_t> creationTime, accessTime, writeTime;  // FILETIME
    // Filled from the streams for a file with data.
    uint64_t size = 0;
    std::optional<uint32_t> crc;
    uint64_t folder = 0;        // its folder
    uint64_t folderOffset = 0;  // where its bytes start in the folder's unpacked stream
    bool firstInFolder = false;
};

struct TArchiveModel {
    int64_t archiveOffset = 0;  // where the start header is in the file
    TStreamsInfo streams;
    std::vector<TFile> files;
    bool headerEncrypted = false;

    // Where packed stream i starts in the file.
    [[nodiscard]] uint64_t PackStreamOffset(uint64_t i) const {
        return uint64_t(archiveOffset) + streams.packOffsets.at(size_t(i));
    }
    // The packed bytes of a folder, all its packed streams together.
    [[nodiscard]] uint64_t FolderPackedSize(const TFolder& folder) const {
        uint64_t sum = 0;
        for (size_t k = 0; k < folder.packedStreams.size(); ++k)
            sum += streams.packSizes[size_t(folder.firstPackStream + k)];
        return sum;
    }
};

// FILETIME (100 ns since 1601) to Unix seconds and nanoseconds.
inline constexpr int64_t kFileTimeUnixEpochSeconds = 11644473600;

}  // namespace arc::sevenzip
