/*
 * Reads the header of an existing archive into its entries and folders, with the place of each
 * folder's packed bytes in the file, and unpacks no member data. ScanArchive finds the start
 * header, checks and if need be decodes the header it points at, and passes it to Header, which
 * runs the parsers for streams and files and then matches entries to substreams. The parsers share
 * one TCursor and each starts where the last one stopped, so a part that is skipped must still be
 * read through. They return false on input that ends early or does not add up, which becomes
 * Damaged.
 */
#include "SevenZipArchiveScan.h"

#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "SevenZipHeader.h"
#include "SevenZipUtf16.h"

namespace arc::sevenzip {

namespace {

constexpr uint64_t kMaxHeader = 256ull << 20;  // larger headers would describe millions of members
// The decoder sets aside memory for the dictionary size that the coder's properties state, so that
// size is limited before the decoder is made.
constexpr uint64_t kMaxHeaderDictionary = 64ull << 20;
constexpr uint64_t kMaxCoderStreams = 64;  // 7-Zip's own limit per folder
constexpr size_t kStartHeaderSize = 32;

enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kMainStreams = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kName = 0x11,
    kCTime = 0x12,
    kATime = 0x13,
    kMTime = 0x14,
    kWinAttributes = 0x15,
    kEncodedHeader = 0x17,
};

const std::string kAesId("\x06\xF1\x07\x01", 4);

// A forward reader over bytes it does not own; the views Take gives point into the same bytes and
// last only as long as they do. at_ never passes the end, so Left cannot wrap. A failed read may
// already have moved the cursor, so parsing cannot go on after one.
class TCursor {
public:
    explicit TCursor(std::string_view bytes) : bytes_(bytes) {}
    [[nodiscard]] size_t Left() const { return bytes_.size() - at_; }
    bool Byte(uint8_t& v) {
        if (at_ >= bytes_.size()) return false;
        v = uint8_t(bytes_[at_++]);
        return true;
    }
    // The one bits at the top of the first byte tell how many bytes follow, lowest first, and the
    // bits after the first zero are the highest part of the value. 0x81 0x02 has one byte
    // following: 2, plus 1 << 8 from the first byte, gives 258. A first byte of 0xFF is followed
    // by a full 64-bit value.
    bool Number(uint64_t& v) {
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
    // A count whose items take at least perItem bytes each of what is left.
    bool Count(uint64_t& v, uint64_t perItem = 1) { return Number(v) && v <= Left() / perItem; }
    bool Take(uint64_t n, std::string_view& out) {
        if (n > Left()) return false;
        out = bytes_.substr(at_, size_t(n));
        at_ += size_t(n);
        return true;
    }
    bool Le(int bytes, uint64_t& v) {
        std::string_view raw;
        if (!Take(uint64_t(bytes), raw)) return false;
        v = 0;
        // Goes from the last byte to the first, since the lowest is stored first: 34 12 gives
        // 0x1234.
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(raw[size_t(i)]);
        return true;
    }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

// Bits are stored from the top of each byte down, so 0xA0 marks items 0 and 2. The last byte is
// taken whole: 10 bits use two bytes. The count is checked against the bytes left before the
// vector grows to it.
bool BitVector(TCursor& c, uint64_t count, std::vector<bool>& bits) {
    if (count > 8 * uint64_t(c.Left())) return false;
    bits.assign(size_t(count), false);
    uint8_t b = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (i % 8 == 0 && !c.Byte(b)) return false;
        bits[size_t(i)] = b & (0x80 >> (i % 8));
    }
    return true;
}

bool Defined(TCursor& c, uint64_t count, std::vector<bool>& bits) {
    uint8_t all = 0;
    if (!c.Byte(all)) return false;
    if (all) {
        // A nonzero first byte stands for all the bits, so no stored bits back the count. It is
        // held to the bytes left instead, before memory is taken: with 10 bytes left, at most 88
        // items.
        if (count > 8 * uint64_t(c.Left()) + 8) return false;
        bits.assign(size_t(count), true);
        return true;
    }
    return BitVector(c, count, bits);
}

// Only the defined items have a value stored. With three items and the bits 0xA0, two CRCs follow,
// for the first and the third, and the second stays nullopt.
bool Digests(TCursor& c, uint64_t count, std::vector<std::optional<uint32_t>>& crcs) {
    std::vector<bool> defined;
    if (!Defined(c, count, defined)) return false;
    crcs.assign(size_t(count), std::nullopt);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t v = 0;
        if (defined[size_t(i)] && !c.Le(4, v)) return false;
        if (defined[size_t(i)]) crcs[size_t(i)] = uint32_t(v);
    }
    return true;
}

// What the stream parsers gather. packSizes is one run over all folders; PlaceFolders later deals
// it out by the number of packed streams each folder has.
struct TStreams {
    uint64_t packPosition = 0;
    std::vector<uint64_t> packSizes;
    std::vector<TWriteFolder> folders;
};

bool PackInfo(TCursor& c, TStreams& s) {
    uint64_t count = 0;
    if (!c.Number(s.packPosition) || !c.Count(count)) return false;
    for (uint8_t id = 0;;) {
        if (!c.Byte(id)) return false;
        // A count above zero needs its sizes to have been read by now.
        if (id == kEnd) return s.packSizes.size() == count;
        if (id == kSize) {
            s.packSizes.assign(size_t(count), 0);
            for (uint64_t& size : s.packSizes)
                if (!c.Number(size)) return false;
        } else {
            // The CRCs of packed streams are not kept, but must be read to bring the cursor to the
            // next id.
            std::vector<std::optional<uint32_t>> ignored;
            if (id != kCrc || !Digests(c, count, ignored)) return false;
        }
    }
}

// Reads one folder: its coders, the bind pairs that join them, and which in-streams take packed
// data. Coder flags hold the id's length in the low four bits, 0x10 for stated stream counts and
// 0x20 for properties, so 0x23 is a three-byte id with properties. Without 0x10 a coder keeps the
// default stream counts of TWriteCoder.
bool Folder(TCursor& c, TWriteFolder& f) {
    uint64_t count = 0, inTotal = 0, outTotal = 0;
    if (!c.Count(count, 2) || count == 0 || count > kMaxCoderStreams) return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t flags = 0;
        std::string_view id, properties;
        TWriteCoder coder;
        uint64_t propertiesSize = 0;
        if (!c.Byte(flags) || (flags & 0xC0) || !c.Take(flags & 0x0F, id)) return false;
        if ((flags & 0x10) && (!c.Number(coder.inStreams) || !c.Number(coder.outStreams))) return false;
        if ((flags & 0x20) && (!c.Number(propertiesSize) || !c.Take(propertiesSize, properties)))
            return false;
        inTotal += coder.inStreams;
        outTotal += coder.outStreams;
        // Each count is tested as well as the totals, because a huge one could wrap the sum back
        // to a small number. An outTotal of zero is refused so that outTotal - 1 below cannot
        // wrap.
        if (coder.inStreams > kMaxCoderStreams || coder.outStreams > kMaxCoderStreams ||
            inTotal > kMaxCoderStreams || outTotal > kMaxCoderStreams || outTotal == 0)
            return false;
        coder.id = id;
        coder.properties = properties;
        f.coders.push_back(std::move(coder));
    }
    if (inTotal < outTotal) return false;
    // Every out-stream but the main one feeds an in-stream, hence one pair fewer than there are
    // out-streams.
    for (uint64_t i = 0; i + 1 < outTotal; ++i) {
        uint64_t in = 0, out = 0;
        if (!c.Number(in) || !c.Number(out) || in >= inTotal || out >= outTotal) return false;
        f.bindPairs.emplace_back(in, out);
    }
    // In-streams that no pair feeds take packed data: 7 in-streams and 4 out-streams make 3 pairs
    // and leave 4 packed streams. The check on the totals above keeps this at 1 or more.
    const uint64_t packed = inTotal - (outTotal - 1);
    // A single packed stream has no index stored; it belongs to the first in-stream without a
    // pair. With two simple coders and the pair (1, 0), that is in-stream 0.
    if (packed == 1) {
        for (uint64_t i = 0; i < inTotal && f.packedStreams.empty(); ++i) {
            bool bound = false;
            for (const auto& pair : f.bindPairs) bound = bound || pair.first == i;
            if (!bound) f.packedStreams.push_back(i);
        }
        return f.packedStreams.size() == 1;
    }
    for (uint64_t i = 0; i < packed; ++i) {
        uint64_t index = 0;
        if (!c.Number(index) || index >= inTotal) return false;
        f.packedStreams.push_back(index);
    }
    return true;
}

// The header lists all folders first, then the unpack sizes of all folders, then their CRCs, so
// each folder is filled in over several passes.
bool UnpackInfo(TCursor& c, TStreams& s) {
    uint8_t id = 0, external = 0;
    uint64_t count = 0;
    if (!c.Byte(id) || id != kFolder || !c.Count(count, 3) || !c.Byte(external) || external != 0)
        return false;
    s.folders.assign(size_t(count), {});
    for (TWriteFolder& f : s.folders)
        if (!Folder(c, f)) return false;
    if (!c.Byte(id) || id != kCodersUnpackSize) return false;
    for (TWriteFolder& f : s.folders) {
        uint64_t outs = 0;
        // One size is stored per out-stream, not per folder: folders with 1 and 2 out-streams take
        // three numbers. Folder has already limited the sum to kMaxCoderStreams.
        for (const TWriteCoder& coder : f.coders) outs += coder.outStreams;
        f.unpackSizes.assign(size_t(outs), 0);
        for (uint64_t& size : f.unpackSizes)
            if (!c.Number(size)) return false;
    }
    for (;;) {
        if (!c.Byte(id)) return false;
        if (id == kEnd) return true;
        std::vector<std::optional<uint32_t>> crcs;
        if (id != kCrc || !Digests(c, count, crcs)) return false;
        for (size_t i = 0; i < crcs.size(); ++i) s.folders[i].unpackCrc = crcs[i];
    }
}

// Splits each folder's unpacked stream into files. The counts, sizes and CRCs are each optional
// but come in this order, and id holds the part read ahead, so a part that is absent is passed
// over without reading. The folders and their unpack sizes must be known by now.
bool SubStreamsInfo(TCursor& c, TStreams& s) {
    std::vector<uint64_t> counts(s.folders.size(), 1);
    uint8_t id = 0;
    if (!c.Byte(id)) return false;
    if (id == kNumUnpackStream) {
        uint64_t total = 0;
        for (uint64_t& n : counts) {
            if (!c.Number(n)) return false;
            total += n;
            if (total > c.Left() * 8 + s.folders.size()) return false;  // no more than the sizes could list
        }
        if (!c.Byte(id)) return false;
    }
    for (size_t f = 0; f < s.folders.size(); ++f) {
        TWriteFolder& folder = s.folders[f];
        folder.substreamSizes.clear();
        uint64_t sum = 0;
        for (uint64_t i = 0; id == kSize && i + 1 < counts[f]; ++i) {
            uint64_t size = 0;
            // Comparing with what is left of the folder, not with a sum, avoids overflow and keeps
            // sum within the unpack size.
            if (!c.Number(size) || size > folder.UnpackSize() - sum) return false;
            sum += size;
            folder.substreamSizes.push_back(size);
        }
        if (counts[f] > 0) {
            if (id != kSize && counts[f] > 1) return false;
            // The last size is not stored, being what the others leave: a folder of 100 bytes with
            // three files stores 30 and 50, and the third gets 20.
            folder.substreamSizes.push_back(folder.UnpackSize() - sum);
        }
        folder.substreamCrcs.assign(folder.substreamSizes.size(), std::nullopt);
        // A lone substream is the whole folder, so the folder's CRC is its CRC and is not stored a
        // second time.
        if (counts[f] == 1 && folder.unpackCrc) folder.substreamCrcs[0] = folder.unpackCrc;
    }
    if (id == kSize && !c.Byte(id)) return false;
    // Counts the CRCs that are stored here. Folders with 1 file and a CRC, 3 files, and 1 file
    // without a CRC give 0 + 3 + 1 = 4.
    uint64_t unknown = 0;
    for (size_t f = 0; f < s.folders.size(); ++f)
        if (!(counts[f] == 1 && s.folders[f].unpackCrc)) unknown += counts[f];
    for (;;) {
        if (id == kEnd) return true;
        std::vector<std::optional<uint32_t>> crcs;
        if (id != kCrc || !Digests(c, unknown, crcs)) return false;
        size_t next = 0;
        for (size_t f = 0; f < s.folders.size(); ++f) {
            // This must pass over the same folders as the count above, or the CRCs would go to the
            // wrong files.
            if (counts[f] == 1 && s.folders[f].unpackCrc) continue;
            for (auto& crc : s.folders[f].substreamCrcs) crc = crcs[next++];
        }
        if (!c.Byte(id)) return false;
    }
}

bool StreamsInfo(TCursor& c, TStreams& s) {
    bool subStreams = false;
    for (uint8_t id = 0;;) {
        if (!c.Byte(id)) return false;
        if (id == kEnd) break;
        if (id == kPackInfo) {
            if (!PackInfo(c, s)) return false;
        } else if (id == kUnpackInfo) {
            if (!UnpackInfo(c, s)) return false;
        } else if (id == kSubStreamsInfo) {
            if (!SubStreamsInfo(c, s)) return false;
            subStreams = true;
        } else {
            return false;
        }
    }
    // Without a substreams part each folder holds one file, with the folder's own size and CRC.
    if (!subStreams)
        for (TWriteFolder& f : s.folders) {
            f.substreamSizes = {f.UnpackSize()};
            f.substreamCrcs = {f.unpackCrc};
        }
    return true;
}

// Each folder's packed streams, in order; false when they do not fit the file.
bool PlaceFolders(const TStreams& s, uint64_t archiveOffset, uint64_t fileSize,
                  std::vector<TOldFolder>& folders) {
    uint64_t at = archiveOffset + kStartHeaderSize + s.packPosition;
    // packPosition is tested on its own because a huge one could have wrapped the sum. From here
    // on at stays within fileSize, so the subtraction below cannot wrap.
    if (s.packPosition > fileSize || at > fileSize) return false;
    size_t next = 0;
    for (const TWriteFolder& f : s.folders) {
        TOldFolder old;
        old.folder = f;
        old.packOffset = at;
        old.folder.packSizes.clear();
        for (size_t i = 0; i < f.packedStreams.size(); ++i) {
            if (next >= s.packSizes.size()) return false;
            // Packed streams lie one after another in the file. With the archive at 0,
            // packPosition 0 and one-stream folders of 100 and 50 bytes, the folders start at 32
            // and 132.
            const uint64_t size = s.packSizes[next++];
            if (size > fileSize - at) return false;
            at += size;
            old.packBytes += size;
            old.folder.packSizes.push_back(size);
        }
        // One AES coder anywhere in the chain marks the whole folder as encrypted.
        for (const TWriteCoder& coder : f.coders) old.encrypted = old.encrypted || coder.id == kAesId;
        folders.push_back(std::move(old));
    }
    return true;
}

bool ReadAt(int fd, uint64_t offset, uint64_t size, uint64_t fileSize, std::string& out) {
    // The size is compared with what follows offset, since offset + size could overflow. A short
    // read counts as a failure.
    if (size > kMaxHeader || offset > fileSize || size > fileSize - offset) return false;
    out.assign(size_t(size), '\0');
    return size == 0 || pread(fd, out.data(), out.size(), off_t(offset)) == ssize_t(size);
}

// The packed header (one folder: LZMA, LZMA2 or Copy) decoded and its CRC checked.
TScanResult DecodeHeader(int fd, uint64_t archiveOffset, uint64_t fileSize, const TStreams& s,
                         std::string& header) {
    std::vector<TOldFolder> folders;
    if (s.folders.size() != 1 || !PlaceFolders(s, archiveOffset, fileSize, folders))
        return TScanResult::Damaged;
    const TOldFolder& f = folders[0];
    // This comes before the test for a single coder: an encrypted header may also be compressed,
    // and its two coders would otherwise be reported as damage.
    if (f.encrypted) return TScanResult::HeaderEncrypted;
    if (f.folder.coders.size() != 1 || f.folder.packSizes.size() != 1) return TScanResult::Damaged;
    const TWriteCoder& coder = f.folder.coders[0];
    const uint64_t size = f.folder.UnpackSize();
    std::string packed;
    if (size > kMaxHeader || !ReadAt(fd, f.packOffset, f.packBytes, fileSize, packed))
        return TScanResult::Damaged;
    // The length is given because a plain "\0" literal would compare as an empty string.
    if (coder.id == std::string(1, '\0')) {
        // If fewer than size bytes are there, the result is shorter and the size check at the end
        // refuses it.
        header = packed.substr(0, size_t(size));
    } else {
        lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (coder.id == "\x03\x01\x01")
            filters[0].id = LZMA_FILTER_LZMA1;
        else if (coder.id == "\x21")
            filters[0].id = LZMA_FILTER_LZMA2;
        else
            return TScanResult::Damaged;
        // With no allocator given, liblzma allocates the options with malloc, which is why free
        // releases them below.
        if (lzma_properties_decode(&filters[0], nullptr,
                                   reinterpret_cast<const uint8_t*>(coder.properties.data()),
                                   coder.properties.size()) != LZMA_OK)
            return TScanResult::Damaged;
        const auto* options = static_cast<const lzma_options_lzma*>(filters[0].options);
        lzma_stream stream = LZMA_STREAM_INIT;
        // The dictionary size is tested first, as setting up the decoder allocates by it. The
        // options are needed only for that set-up.
        bool ok = options && options->dict_size <= kMaxHeaderDictionary &&
                  lzma_raw_decoder(&stream, filters) == LZMA_OK;
        free(filters[0].options);
        if (!ok) return TScanResult::Damaged;
        header.assign(size_t(size), '\0');
        stream.next_in = reinterpret_cast<const uint8_t*>(packed.data());
        stream.avail_in = packed.size();
        stream.next_out = reinterpret_cast<uint8_t*>(header.data());
        stream.avail_out = header.size();
        lzma_ret r = LZMA_OK;
        while (r == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) r = lzma_code(&stream, LZMA_RUN);
        // A full output is the test of success. A raw LZMA stream need not carry an end mark, so
        // LZMA_OK is as good here as LZMA_STREAM_END.
        ok = stream.avail_out == 0 && (r == LZMA_OK || r == LZMA_STREAM_END);
        lzma_end(&stream);
        if (!ok) return TScanResult::Damaged;
    }
    if (header.size() != size ||
        (f.folder.unpackCrc &&
         *f.folder.unpackCrc !=
             uint32_t(crc32(0, reinterpret_cast<const Bytef*>(header.data()), uInt(header.size())))))
        return TScanResult::Damaged;
    return TScanResult::Ok;
}

// The member pointer chooses which of the three times is filled. The external byte stands between
// the defined bits and the values, and entries without a time have nothing stored.
bool Times(TCursor& c, std::vector<TOldEntry>& entries, std::optional<uint64_t> TWriteEntry::*field) {
    std::vector<bool> defined;
    uint8_t external = 0;
    if (!Defined(c, entries.size(), defined) || !c.Byte(external) || external != 0) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t v = 0;
        if (defined[i] && !c.Le(8, v)) return false;
        if (defined[i]) entries[i].entry.*field = v;
    }
    return true;
}

bool Attributes(TCursor& c, std::vector<TOldEntry>& entries) {
    std::vector<bool> defined;
    uint8_t external = 0;
    if (!Defined(c, entries.size(), defined) || !c.Byte(external) || external != 0) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t v = 0;
        if (defined[i] && !c.Le(4, v)) return false;
        if (defined[i]) entries[i].entry.attributes = uint32_t(v);
    }
    return true;
}

// Names stand one after another in entry order, each ended by a zero 16-bit unit. The search goes
// two bytes at a time from an even position, so a zero high byte next to a zero low byte is not
// taken for an end. For 61 00 00 00 it stops at 2, the name is the first two bytes, and the next
// starts at 4.
bool Names(TCursor& c, std::vector<TOldEntry>& entries) {
    uint8_t external = 0;
    if (!c.Byte(external) || external != 0) return false;
    std::string_view all;
    if (!c.Take(c.Left(), all)) return false;
    size_t at = 0;
    for (TOldEntry& e : entries) {
        size_t end = at;
        while (end + 1 < all.size() && (all[end] != 0 || all[end + 1] != 0)) end += 2;
        // The data ended before this name did, or there are fewer names than entries.
        if (end + 1 >= all.size()) return false;
        e.entry.name = Utf8FromUtf16Le(all.substr(at, end - at));
        at = end + 2;
    }
    return true;
}

bool FilesInfo(TCursor& c, std::vector<TOldEntry>& entries) {
    uint64_t count = 0;
    if (!c.Count(count)) return false;  // a name takes two bytes at least
    entries.assign(size_t(count), {});
    std::vector<bool> emptyStream(size_t(count), false), emptyFile;
    for (uint8_t id = 0;;) {
        uint64_t size = 0;
        std::string_view data;
        if (!c.Byte(id)) return false;
        if (id == kEnd) break;
        if (!c.Number(size) || !c.Take(size, data)) return false;
        // Each property is parsed in a cursor of its own. It cannot read into the next one, and c
        // already stands behind it, so a property not known here is passed over by its size.
        TCursor p(data);
        bool ok = true;
        if (id == kEmptyStream) {
            ok = BitVector(p, count, emptyStream);
        } else if (id == kEmptyFile) {
            // These bits cover only the entries without a stream, so kEmptyStream has to come
            // before this property.
            uint64_t empties = 0;
            for (bool b : emptyStream) empties += b ? 1 : 0;
            ok = BitVector(p, empties, emptyFile);
        } else if (id == kName) {
            ok = Names(p, entries);
        } else if (id == kMTime) {
            ok = Times(p, entries, &TWriteEntry::mtime);
        } else if (id == kCTime) {
            ok = Times(p, entries, &TWriteEntry::ctime);
        } else if (id == kATime) {
            ok = Times(p, entries, &TWriteEntry::atime);
        } else if (id == kWinAttributes) {
            ok = Attributes(p, entries);
        }
        if (!ok) return false;  // other properties (padding, anti items' marks) are left out
    }
    size_t empty = 0;
    // empty counts the entries without a stream, the index emptyFile goes by. With stream marks 0
    // 1 1 and file marks 1 0, the second entry is an empty file and the third a directory. Where
    // no file mark was stored, an entry without a stream is a directory.
    for (size_t i = 0; i < entries.size(); ++i) {
        TWriteEntry& e = entries[i].entry;
        e.hasStream = !emptyStream[i];
        const bool file = !e.hasStream && empty < emptyFile.size() && emptyFile[empty];
        if (!e.hasStream) ++empty;
        e.isDirectory = !e.hasStream && !file;
    }
    return true;
}

TScanResult Header(std::string_view bytes, uint64_t archiveOffset, uint64_t fileSize, TOldArchive& archive) {
    TCursor c(bytes);
    uint8_t id = 0;
    TStreams streams;
    if (!c.Byte(id) || id != kHeader) return TScanResult::Damaged;
    for (;;) {
        if (!c.Byte(id)) return TScanResult::Damaged;
        if (id == kEnd) break;
        if (id == kArchiveProperties) {
            // Each archive property is a type, a size and its data, up to a type of zero; none of
            // it is used.
            for (uint8_t type = 0;;) {
                uint64_t size = 0;
                std::string_view skipped;
                if (!c.Byte(type)) return TScanResult::Damaged;
                if (type == 0) break;
                if (!c.Number(size) || !c.Take(size, skipped)) return TScanResult::Damaged;
            }
        } else if (id == kMainStreams) {
            if (!StreamsInfo(c, streams)) return TScanResult::Damaged;
        } else if (id == kFilesInfo) {
            if (!FilesInfo(c, archive.entries)) return TScanResult::Damaged;
        } else {
            return TScanResult::Damaged;  // additional streams: never written by 7-Zip
        }
    }
    if (!PlaceFolders(streams, archiveOffset, fileSize, archive.folders)) return TScanResult::Damaged;
    // The entries with data take the substreams in order, all of them.
    size_t folder = 0, substream = 0;
    for (TOldEntry& e : archive.entries) {
        if (!e.entry.hasStream) continue;
        // A loop, since folders without substreams may stand in a row. If folders hold 2, 0 and 1
        // substreams, three entries with data get folder and substream 0/0, 0/1 and 2/0.
        while (folder < archive.folders.size() &&
               substream >= archive.folders[folder].folder.substreamSizes.size()) {
            ++folder;
            substream = 0;
        }
        if (folder >= archive.folders.size()) return TScanResult::Damaged;
        e.folder = int64_t(folder);
        e.substream = substream++;
    }
    // Steps over the folder just used up and any empty ones after it. Stopping before the end
    // means a substream that no entry claims.
    while (folder < archive.folders.size() &&
           substream >= archive.folders[folder].folder.substreamSizes.size()) {
        ++folder;
        substream = 0;
    }
    return folder == archive.folders.size() ? TScanResult::Ok : TScanResult::Damaged;
}

}  // namespace

// The folders are appended to archive, so it should come in empty, and a result other than Ok may
// leave it partly filled.
TScanResult ScanArchive(int fd, TOldArchive& archive) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return TScanResult::Damaged;
    const uint64_t fileSize = uint64_t(st.st_size);
    const std::vector<int64_t> starts =
        FindStartHeaders(fd, 0, int64_t(std::min<uint64_t>(fileSize, 1u << 20)));
    if (starts.empty()) return TScanResult::Damaged;
    // The archive need not begin at the start of the file; offsets in its headers are counted from
    // base.
    const uint64_t base = uint64_t(starts.front());
    unsigned char start[kStartHeaderSize];
    if (pread(fd, start, sizeof start, off_t(base)) != ssize_t(sizeof start)) return TScanResult::Damaged;
    uint64_t nextOffset = 0, nextSize = 0, nextCrc = 0;
    for (int i = 7; i >= 0; --i) {
        // The fields are little-endian: the header's offset at byte 12, its size at 20 and its CRC
        // at 28.
        nextOffset = (nextOffset << 8) | start[12 + i];
        nextSize = (nextSize << 8) | start[20 + i];
    }
    for (int i = 3; i >= 0; --i) nextCrc = (nextCrc << 8) | start[28 + i];
    if (nextSize == 0) return TScanResult::Ok;  // no members
    std::string header;
    // Testing nextOffset first keeps the sum passed to ReadAt from wrapping round.
    if (nextOffset > fileSize ||
        !ReadAt(fd, base + kStartHeaderSize + nextOffset, nextSize, fileSize, header) ||
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(header.data()), uInt(header.size()))) != nextCrc)
        return TScanResult::Damaged;
    // A packed header begins with its own id, followed by the description of the streams that hold
    // the real one. It is unpacked once: Header refuses a result that does not start with kHeader.
    if (!header.empty() && uint8_t(header[0]) == kEncodedHeader) {
        TCursor c(header);
        uint8_t id = 0;
        TStreams s;
        if (!c.Byte(id) || !StreamsInfo(c, s)) return TScanResult::Damaged;
        std::string decoded;
        if (const TScanResult r = DecodeHeader(fd, base, fileSize, s, decoded); r != TScanResult::Ok)
            return r;
        header = std::move(decoded);
    }
    return Header(header, base, fileSize, archive);
}

}  // namespace arc::sevenzip
