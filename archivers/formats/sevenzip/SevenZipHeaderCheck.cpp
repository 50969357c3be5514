/*
 * Finds the header that a start header points at, walks it section by section and answers whether
 * its counts can be true. HeaderCountsFit locates the header, ReadAt loads it, and HeaderFits
 * walks it with a TCursor, which returns false instead of reading past the end. TStreams carries
 * counts between sections: the folder count and CRC flags from UnpackInfo steer SubStreamsInfo,
 * and the stream total then limits the number of files. A packed header goes through StreamsInfo
 * and DecodeHeader and comes back into HeaderFits one level deeper. A failed read or decode gives
 * the same false as an impossible count.
 */
#include "SevenZipHeaderCheck.h"

#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SevenZipPropertyIds.h"

namespace arc::sevenzip {

namespace {

// Larger headers than this are refused: they would describe millions of members.
constexpr uint64_t kMaxHeader = 256ull << 20;
// The raw decoder allocates the dictionary its properties name, so DecodeHeader compares that with
// this limit before starting it.
constexpr uint64_t kMaxHeaderDictionary = 64ull << 20;
constexpr uint64_t kMaxCoderStreams = 64;  // 7-Zip's own limit per folder
// An encoded header may unpack to another encoded header; this ends the recursion of HeaderFits.
constexpr int kMaxEncodingDepth = 4;

// A read position over header bytes. A method that returns false has met a value the bytes cannot
// hold, and the callers give up at once, so where the position then stands does not matter.
class TCursor {
public:
    explicit TCursor(const std::string& bytes) : bytes_(bytes) {}
    [[nodiscard]] size_t Left() const { return bytes_.size() - at_; }
    bool Byte(uint8_t& v) {
        if (at_ >= bytes_.size()) return false;
        v = uint8_t(bytes_[at_++]);
        return true;
    }
    // A 7z number: the leading one bits of the first byte count the bytes that follow.
    bool Number(uint64_t& v) {
        // Bytes 0x81 0x23 give 0x123: the top bit of 0x81 is set, so 0x23 becomes the low byte,
        // and at the next, clear bit the remaining low bits of 0x81 (here 1) go in above it. A
        // first byte of 0xFF has no clear bit, so the loop runs out after eight further bytes.
        uint8_t first = 0;
        if (!Byte(first)) return false;
        v = 0;
        for (int i = 0, mask = 0x80; i < 8; ++i, mask >>= 1) {
            if ((first & mask) == 0) {
                v |= uint64_t(first & (mask - 1)) << (8 * i);
                return true;
            }
            uint8_t b = 0;
            if (!Byte(b)) return false;
            v |= uint64_t(b) << (8 * i);
        }
        return true;
    }
    // A count that the bytes left must hold at least `perItem` bytes for each of.
    bool Count(uint64_t& v, uint64_t perItem = 1) { return Number(v) && v <= Left() / perItem; }
    bool Skip(uint64_t n) {
        // Comparing with what is left, rather than adding n to the position, keeps a huge n from
        // wrapping around.
        if (n > Left()) return false;
        at_ += size_t(n);
        return true;
    }
    bool Take(uint64_t n, std::string& out) {
        if (n > Left()) return false;
        out = bytes_.substr(at_, size_t(n));
        at_ += size_t(n);
        return true;
    }

private:
    // A reference, not a copy: the string must outlive the cursor and stay unchanged, as header
    // and decoded do in their callers.
    const std::string& bytes_;
    size_t at_ = 0;
};

struct TCoder {
    std::string id, properties;
};

// What the walk keeps of a StreamsInfo: counts, and the first folder whole (an encoded header's).
// Nothing is kept per stream, and a bit per folder, so that the walk itself stays small.
struct TStreams {
    // Counted from the end of the 32-byte start header, which DecodeHeader adds back.
    uint64_t packPosition = 0;
    uint64_t packCount = 0;
    uint64_t firstPackSize = 0;
    uint64_t folderCount = 0;
    std::vector<TCoder> firstFolder;
    uint64_t firstFolderSize = 0;  // its main unpack size
    std::vector<bool> folderCrc;   // whether each folder's CRC is given
    // The number of file streams in the folders together; HeaderFits sets it against the number of
    // files.
    uint64_t substreams = 0;
};

// A digest list of count entries; defined (if given) receives which are there.
bool Digests(TCursor& c, uint64_t count, std::vector<bool>* defined = nullptr) {
    uint8_t allDefined = 0;
    // The count is compared with the bits that could follow before assign allocates for it. The
    // eight extra only make the test generous; the reads below are still checked one by one.
    if (!c.Byte(allDefined) || count > 8 * uint64_t(c.Left()) + 8) return false;
    if (defined) defined->assign(static_cast<size_t>(count), allDefined != 0);
    uint64_t present = count;
    if (!allDefined) {
        present = 0;
        for (uint64_t i = 0; i < count; i += 8) {
            uint8_t bits = 0;
            if (!c.Byte(bits)) return false;
            // Bits run from the highest down, and the test against count ignores the padding of
            // the last byte: ten entries take two bytes, of which the second gives only its top
            // two bits.
            for (uint64_t b = 0; b < 8 && i + b < count; ++b)
                if (bits & (0x80 >> b)) {
                    ++present;
                    if (defined) (*defined)[static_cast<size_t>(i + b)] = true;
                }
        }
    }
    // Only defined entries have a CRC, four bytes each; the values are passed over, not compared.
    return c.Skip(present * 4);
}

// Reads pack position, stream count and the optional sizes and CRCs up to the end mark. Count asks
// for one byte left per stream, the least that a size can take.
bool PackInfo(TCursor& c, TStreams& s) {
    uint64_t& count = s.packCount;
    if (!c.Number(s.packPosition) || !c.Count(count)) return false;
    for (uint8_t id = 0;;) {
        if (!c.Byte(id)) return false;
        if (id == kEnd) return true;
        if (id == kSize) {
            for (uint64_t i = 0; i < count; ++i) {
                uint64_t size = 0;
                if (!c.Number(size)) return false;
                // The first size is enough, since DecodeHeader accepts nothing but a single packed
                // stream.
                if (i == 0) s.firstPackSize = size;
            }
        } else if (id != kCrc || !Digests(c, count)) {
            return false;
        }
    }
}

// Reads one folder: its coders, then the pairs that bind an input to an output, then the indices
// of the packed streams. The last two have no counts of their own, so they follow from the stream
// totals; outStreams tells UnpackInfo how many sizes to expect.
bool Folder(TCursor& c, std::vector<TCoder>& coders, uint64_t& outStreams) {
    uint64_t count = 0, inStreams = 0;
    if (!c.Count(count, 2) || count == 0 || count > kMaxCoderStreams) return false;
    outStreams = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t flags = 0;
        TCoder coder;
        uint64_t in = 1, out = 1, size = 0;
        // The low four bits of the flags are the length of the coder's id, 0x10 announces stream
        // counts and 0x20 properties. A coder without 0x10 has one input and one output.
        if (!c.Byte(flags) || (flags & 0x80) || !c.Take(flags & 0x0F, coder.id)) return false;
        if ((flags & 0x10) && (!c.Number(in) || !c.Number(out))) return false;
        if ((flags & 0x20) && (!c.Number(size) || !c.Take(size, coder.properties))) return false;
        inStreams += in;
        outStreams += out;
        if (inStreams > kMaxCoderStreams || outStreams > kMaxCoderStreams) return false;
        coders.push_back(std::move(coder));
    }
    // One output is the folder's result and each other output feeds an input. With 7 inputs and 4
    // outputs there are 3 pairs, which leaves 4 packed streams.
    const uint64_t bindPairs = outStreams - 1;
    if (inStreams < bindPairs + 1) return false;
    uint64_t ignored = 0;
    for (uint64_t i = 0; i < bindPairs * 2; ++i)
        if (!c.Number(ignored)) return false;
    const uint64_t packed = inStreams - bindPairs;
    // A single packed stream has no index in the header, since it can only be the one unbound
    // input; reading one here would shift what follows.
    for (uint64_t i = 0; packed > 1 && i < packed; ++i)
        if (!c.Number(ignored)) return false;
    return true;
}

bool UnpackInfo(TCursor& c, TStreams& s) {
    uint8_t id = 0, external = 0;
    uint64_t& count = s.folderCount;
    // Folder definitions must stand in the header itself (external is 0), and three bytes per
    // folder must be left before the vector below is sized by the count.
    if (!c.Byte(id) || id != kFolder || !c.Count(count, 3) || !c.Byte(external) || external != 0)
        return false;
    std::vector<uint8_t> outStreams(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        std::vector<TCoder> coders;
        uint64_t out = 0;
        if (!Folder(c, coders, out)) return false;
        // Fits a byte, because Folder refuses more than 64 outputs.
        outStreams[static_cast<size_t>(i)] = uint8_t(out);
        if (i == 0) s.firstFolder = std::move(coders);
    }
    // One flag per folder even when no CRC section follows, since SubStreamsInfo indexes this by
    // folder.
    s.folderCrc.assign(static_cast<size_t>(count), false);
    if (!c.Byte(id) || id != kCodersUnpackSize) return false;
    for (uint64_t i = 0; i < count; ++i)
        for (uint64_t j = 0; j < outStreams[static_cast<size_t>(i)]; ++j) {
            uint64_t size = 0;
            if (!c.Number(size)) return false;
            if (i == 0 && j == 0) s.firstFolderSize = size;  // the main stream of a one-coder folder
        }
    for (;;) {
        if (!c.Byte(id)) return false;
        if (id == kEnd) return true;
        if (id != kCrc || !Digests(c, count, &s.folderCrc)) return false;
    }
}

bool SubStreamsInfo(TCursor& c, TStreams& s) {
    // Without a count every folder holds one stream; a folder of one stream with a CRC of its own
    // lists none here.
    uint64_t listed = 0, total = s.folderCount, unknownCrc = 0;
    // Until a count section says otherwise each folder has one stream, so the CRCs still to come
    // are those of the folders without one.
    for (bool crc : s.folderCrc) unknownCrc += crc ? 0 : 1;
    for (uint8_t id = 0;;) {
        if (!c.Byte(id)) return false;
        if (id == kEnd) break;
        if (id == kNumUnpackStream) {
            // Every stream but a folder's last is listed with its size: more than the bytes left
            // could list is a lie.
            total = unknownCrc = 0;
            for (uint64_t i = 0; i < s.folderCount; ++i) {
                uint64_t n = 0;
                if (!c.Number(n)) return false;
                // Folders of 3 and 1 streams, the second with its own CRC, give listed 2, total 4
                // and unknownCrc 3. An empty folder adds nothing to any of them.
                listed += n > 0 ? n - 1 : 0;
                if (listed > c.Left()) return false;
                total += n;
                unknownCrc += n == 1 && s.folderCrc[static_cast<size_t>(i)] ? 0 : n;
            }
        } else if (id == kSize) {
            uint64_t ignored = 0;
            for (uint64_t i = 0; i < listed; ++i)
                if (!c.Number(ignored)) return false;
        } else if (id == kCrc) {
            if (!Digests(c, unknownCrc)) return false;
        } else {
            return false;
        }
    }
    s.substreams = total;
    return true;
}

bool StreamsInfo(TCursor& c, TStreams& s) {
    // SubStreamsInfo works on the folder count and CRC flags left by UnpackInfo, so the sections
    // build on each other through s.
    s.substreams = 0;
    bool subStreamsSeen = false;
    for (uint8_t id = 0;;) {
        if (!c.Byte(id)) return false;
        if (id == kEnd) break;
        if (id == kPackInfo && !PackInfo(c, s)) return false;
        if (id == kUnpackInfo && !UnpackInfo(c, s)) return false;
        if (id == kSubStreamsInfo) {
            if (!SubStreamsInfo(c, s)) return false;
            subStreamsSeen = true;
        }
        if (id != kPackInfo && id != kUnpackInfo && id != kSubStreamsInfo) return false;
    }
    // Without the section each folder is one stream.
    if (!subStreamsSeen) s.substreams = s.folderCount;
    return true;
}

int64_t FileSize(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

bool ReadAt(int fd, int64_t offset, uint64_t size, std::string& out) {
    // The size is held against the limit and the file's end before memory is taken for it.
    if (size > kMaxHeader || offset < 0 || uint64_t(offset) + size > uint64_t(FileSize(fd))) return false;
    out.assign(size_t(size), '\0');
    return size == 0 || pread(fd, out.data(), out.size(), offset) == ssize_t(size);
}

// The header packed as folder 0 of an encoded header's streams, decoded (LZMA, LZMA2 or copy).
bool DecodeHeader(int fd, int64_t archiveOffset, const TStreams& s, std::string& header) {
    // Only one coder over one packed stream is decoded here. A header that also went through AES
    // has a second coder and therefore gives false.
    if (s.folderCount != 1 || s.firstFolder.size() != 1 || s.packCount != 1) return false;
    const TCoder& coder = s.firstFolder[0];
    const uint64_t size = s.firstFolderSize;
    std::string packed;
    if (size > kMaxHeader || s.packPosition > uint64_t(FileSize(fd)) ||
        !ReadAt(fd, archiveOffset + 32 + int64_t(s.packPosition), s.firstPackSize, packed))
        return false;
    // The copy coder's id is one zero byte. Packed data longer than the stated size is cut,
    // shorter data fails the length test.
    if (coder.id == std::string(1, '\0')) {
        header = packed.substr(0, size_t(size));
        return header.size() == size;
    }
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (coder.id == "\x03\x01\x01")
        filters[0].id = LZMA_FILTER_LZMA1;
    else if (coder.id == "\x21")
        filters[0].id = LZMA_FILTER_LZMA2;
    else
        return false;
    // Without an allocator liblzma takes the options from malloc, which is why they are released
    // with free below.
    if (lzma_properties_decode(&filters[0], nullptr,
                               reinterpret_cast<const uint8_t*>(coder.properties.data()),
                               coder.properties.size()) != LZMA_OK)
        return false;
    const auto* options = static_cast<const lzma_options_lzma*>(filters[0].options);
    // This must come before lzma_raw_decoder, which allocates the dictionary.
    const bool dictionaryFits = options && options->dict_size <= kMaxHeaderDictionary;
    lzma_stream stream = LZMA_STREAM_INIT;
    bool ok = dictionaryFits && lzma_raw_decoder(&stream, filters) == LZMA_OK;
    // The decoder no longer needs the options once it is set up, and freeing them here covers the
    // failure path as well.
    free(filters[0].options);
    if (!ok) return false;
    header.assign(size_t(size), '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(packed.data());
    stream.avail_in = packed.size();
    stream.next_out = reinterpret_cast<uint8_t*>(header.data());
    stream.avail_out = header.size();
    lzma_ret r = LZMA_OK;
    while (r == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) r = lzma_code(&stream, LZMA_RUN);
    // The input is used up but output is still missing: LZMA_FINISH tells liblzma that nothing
    // more comes and lets it hand out what it holds.
    if (r == LZMA_OK && stream.avail_out > 0) r = lzma_code(&stream, LZMA_FINISH);
    // A full output buffer is what counts; an end mark is not required. A size of 0 passes too,
    // and HeaderFits then refuses the empty header at its first byte.
    ok = stream.avail_out == 0 && (r == LZMA_OK || r == LZMA_STREAM_END);
    lzma_end(&stream);
    return ok;
}

bool HeaderFits(int fd, int64_t archiveOffset, const std::string& bytes, int depth) {
    TCursor c(bytes);
    uint8_t id = 0;
    if (!c.Byte(id)) return false;
    if (id == kEncodedHeader) {
        TStreams s;
        std::string decoded;
        // The outermost header has depth 0, so four nested encodings are unpacked and a fifth is
        // refused. The && order matters: s must be filled before it is decoded, and decoded before
        // it is walked.
        return depth < kMaxEncodingDepth && StreamsInfo(c, s) &&
               DecodeHeader(fd, archiveOffset, s, decoded) &&
               HeaderFits(fd, archiveOffset, decoded, depth + 1);
    }
    if (id != kHeader) return false;
    uint64_t substreams = 0;
    for (;;) {
        if (!c.Byte(id)) return false;
        if (id == kEnd) return true;
        if (id == kArchiveProperties) {
            // Archive properties are pairs of type and size with data to skip, ended by type 0.
            for (uint8_t type = 0;;) {
                uint64_t size = 0;
                if (!c.Byte(type)) return false;
                if (type == 0) break;
                if (!c.Number(size) || !c.Skip(size)) return false;
            }
        } else if (id == kAdditionalStreams || id == kMainStreams) {
            TStreams s;
            if (!StreamsInfo(c, s)) return false;
            // Added up, since additional and main streams may both occur before the files.
            substreams += s.substreams;
        } else if (id == kFilesInfo) {
            // A file without data costs at least a bit of the empty-stream vector; one with data a
            // stream of its own.
            uint64_t files = 0;
            // With 5 streams and 10 bytes left up to 85 files pass. The walk ends here, so the
            // properties of the files are not read.
            return c.Number(files) && files <= substreams + 8 * uint64_t(c.Left());
        } else {
            return false;
        }
    }
}

}  // namespace

// Expects a start header at offset; its signature and CRCs are not looked at here.
bool HeaderCountsFit(int fd, int64_t offset) {
    unsigned char start[32];
    if (pread(fd, start, sizeof start, offset) != ssize_t(sizeof start)) return false;
    uint64_t nextOffset = 0, nextSize = 0;
    // Both numbers are little-endian, at bytes 12 and 20, so they are put together from the
    // highest byte down.
    for (int i = 7; i >= 0; --i) {
        nextOffset = (nextOffset << 8) | start[12 + i];
        nextSize = (nextSize << 8) | start[20 + i];
    }
    if (nextSize == 0) return true;  // an archive without members
    // Bounding the offset first keeps the signed sum below from overflowing on a huge value.
    if (nextOffset > uint64_t(FileSize(fd))) return false;
    std::string header;
    return ReadAt(fd, offset + 32 + int64_t(nextOffset), nextSize, header) &&
           HeaderFits(fd, offset, header, 0);
}

}  // namespace arc::sevenzip
