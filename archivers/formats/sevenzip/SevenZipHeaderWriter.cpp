/*
 * Turns the write model into header bytes by appending to a string, in the fixed order of sections
 * that a reader expects. HeaderBytes gives the plain header from folders and entries, and
 * EncodedHeaderBytes describes the folder that a packed header lies in. StartHeaderBytes needs the
 * finished next header, as it stores its size and CRC, so it comes last. Parts that are preceded
 * by their length are first built in a string of their own. Vectors are written in their given
 * order, and that order alone ties a size, CRC or time to its folder or entry.
 */
#include "SevenZipHeaderWriter.h"

#include <zlib.h>

#include "SevenZipPropertyIds.h"
#include "SevenZipUtf16.h"

namespace arc::sevenzip {

// The folder's result is the output that no pair feeds into another coder. With sizes {100, 120}
// and the pair {0, 1}, output 1 is bound, so the answer is 100. Without an unbound output it is 0.
uint64_t TWriteFolder::UnpackSize() const {
    for (size_t i = 0; i < unpackSizes.size(); ++i) {
        bool bound = false;
        for (const auto& pair : bindPairs) bound = bound || pair.second == i;
        if (!bound) return unpackSizes[i];
    }
    return 0;
}

namespace {

// 7z's numbers: the leading one bits of the first byte count the little-endian bytes that follow.
void Number(std::string& out, uint64_t v) {
    // Each extra byte adds seven bits of range: 127 is the single byte 0x7F, 128 becomes 0x80
    // 0x80, and 300 becomes 0x81 0x2C, with its high part in the first byte.
    int extra = 0;
    while (extra < 8 && v >= (uint64_t(1) << (7 * (extra + 1)))) ++extra;
    // From 2^56 on the first byte has no room for value bits. The general path would also shift by
    // 64 here, which is undefined.
    if (extra == 8) {
        out += char(0xFF);
        for (int i = 0; i < 8; ++i) out += char(uint8_t(v >> (8 * i)));
        return;
    }
    const uint8_t mask = uint8_t(0xFF00 >> extra);
    out += char(uint8_t(mask | (v >> (8 * extra))));
    for (int i = 0; i < extra; ++i) out += char(uint8_t(v >> (8 * i)));
}

void Le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char(uint8_t(v >> (8 * i)));
}

void Le64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out += char(uint8_t(v >> (8 * i)));
}

// Packs flags from the highest bit down and pads the last byte with zeros: {1, 0, 1} becomes 0xA0.
// An empty vector writes nothing.
void Bits(std::string& out, const std::vector<bool>& bits) {
    uint8_t b = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) b |= uint8_t(0x80 >> (i % 8));
        if (i % 8 == 7) {
            out += char(b);
            b = 0;
        }
    }
    if (bits.size() % 8) out += char(b);
}

// A digest list: "all defined", or the bit vector of those that are, then the CRCs.
void Digests(std::string& out, const std::vector<std::optional<uint32_t>>& crcs) {
    // Three entries with the second missing give 0, 0xA0 and two CRCs, ten bytes together.
    std::vector<bool> defined;
    bool all = true;
    for (const auto& crc : crcs) {
        defined.push_back(crc.has_value());
        all = all && crc.has_value();
    }
    out += char(all ? 1 : 0);
    if (!all) Bits(out, defined);
    for (const auto& crc : crcs)
        if (crc) Le32(out, *crc);
}

void Coders(std::string& out, const TWriteFolder& folder) {
    Number(out, folder.coders.size());
    for (const TWriteCoder& coder : folder.coders) {
        const bool complex = coder.inStreams != 1 || coder.outStreams != 1;
        // The low four bits hold the length of the id, so an id may have at most 15 bytes. A
        // three-byte id with properties and single streams gives 0x23.
        out += char(uint8_t(coder.id.size() | (complex ? 0x10 : 0) | (coder.properties.empty() ? 0 : 0x20)));
        out += coder.id;
        if (complex) {
            Number(out, coder.inStreams);
            Number(out, coder.outStreams);
        }
        if (!coder.properties.empty()) {
            Number(out, coder.properties.size());
            out += coder.properties;
        }
    }
    // No count is written, since a reader takes it as the number of outputs less one; the folder
    // must hold exactly that many pairs.
    for (const auto& [in, outIndex] : folder.bindPairs) {
        Number(out, in);
        Number(out, outIndex);
    }
    // A single packed stream goes without an index, as the reader finds it as the one unbound
    // input.
    if (folder.packedStreams.size() > 1)
        for (uint64_t index : folder.packedStreams) Number(out, index);
}

void PackAndUnpackInfo(std::string& out, const std::vector<TWriteFolder>& folders, uint64_t packPosition) {
    out += char(kPackInfo);
    Number(out, packPosition);
    uint64_t packCount = 0;
    for (const TWriteFolder& f : folders) packCount += f.packSizes.size();
    Number(out, packCount);
    out += char(kSize);
    for (const TWriteFolder& f : folders)
        for (uint64_t size : f.packSizes) Number(out, size);
    out += char(kEnd);

    out += char(kUnpackInfo);
    out += char(kFolder);
    Number(out, folders.size());
    out += char(0);  // not external
    for (const TWriteFolder& f : folders) Coders(out, f);
    out += char(kCodersUnpackSize);
    // Needs one size per output stream of the folder, bound outputs included, because a reader
    // derives the number from the coders.
    for (const TWriteFolder& f : folders)
        for (uint64_t size : f.unpackSizes) Number(out, size);
    std::vector<std::optional<uint32_t>> crcs;
    bool any = false;
    for (const TWriteFolder& f : folders) {
        crcs.push_back(f.unpackCrc);
        any = any || f.unpackCrc.has_value();
    }
    // The section is left out when no folder has a CRC; otherwise it covers each folder, with the
    // missing ones marked as undefined.
    if (any) {
        out += char(kCrc);
        Digests(out, crcs);
    }
    out += char(kEnd);
}

void SubStreamsInfo(std::string& out, const std::vector<TWriteFolder>& folders) {
    out += char(kSubStreamsInfo);
    // Counts may be left out only if each folder has exactly one stream, which is what a reader
    // assumes without them.
    bool counts = false;
    for (const TWriteFolder& f : folders) counts = counts || f.substreamSizes.size() != 1;
    if (counts) {
        out += char(kNumUnpackStream);
        for (const TWriteFolder& f : folders) Number(out, f.substreamSizes.size());
    }
    // A folder's last size is left out, since it is what remains of the unpack size: streams of
    // 100, 200 and 50 in a folder of 350 list only 100 and 200.
    std::string sizes;
    for (const TWriteFolder& f : folders)
        for (size_t i = 0; i + 1 < f.substreamSizes.size(); ++i) Number(sizes, f.substreamSizes[i]);
    if (!sizes.empty()) {
        out += char(kSize);
        out += sizes;
    }
    // A folder of one stream whose CRC the folder gives lists none here.
    std::vector<std::optional<uint32_t>> crcs;
    for (const TWriteFolder& f : folders) {
        if (f.substreamSizes.size() == 1 && f.unpackCrc) continue;
        // The reader works out the length of this list from the stream counts, so substreamCrcs
        // needs one entry per stream, empty where the CRC is not known.
        crcs.insert(crcs.end(), f.substreamCrcs.begin(), f.substreamCrcs.end());
    }
    if (!crcs.empty()) {
        out += char(kCrc);
        Digests(out, crcs);
    }
    out += char(kEnd);
}

// The length in front lets a reader step over a property it does not know.
void Property(std::string& out, uint8_t id, const std::string& data) {
    out += char(id);
    Number(out, data.size());
    out += data;
}

// Writes one kind of time for the entries; the member pointer picks which. The property is left
// out if no entry has that time. For two entries of which only the first has it, the data is 0,
// 0x80, 0 and one eight-byte value.
void Times(std::string& out, uint8_t id, const std::vector<TWriteEntry>& entries,
           std::optional<uint64_t> TWriteEntry::*field) {
    std::vector<std::optional<uint32_t>> unused;
    std::vector<bool> defined;
    bool any = false, all = true;
    for (const TWriteEntry& e : entries) {
        defined.push_back((e.*field).has_value());
        any = any || (e.*field).has_value();
        all = all && (e.*field).has_value();
    }
    if (!any) return;
    std::string data(1, char(all ? 1 : 0));
    if (!all) Bits(data, defined);
    data += char(0);  // not external
    for (const TWriteEntry& e : entries)
        if (e.*field) Le64(data, *(e.*field));
    Property(out, id, data);
}

void FilesInfo(std::string& out, const std::vector<TWriteEntry>& entries) {
    out += char(kFilesInfo);
    Number(out, entries.size());
    // emptyStream has a bit per entry, emptyFile only one per entry without a stream, to tell
    // empty files from directories. A file with data, a directory and an empty file give 0,1,1
    // (0x60) and 0,1 (0x40).
    std::vector<bool> emptyStream, emptyFile;
    for (const TWriteEntry& e : entries) {
        // Entries with a stream are matched to the folders' streams purely by order, so both must
        // be in the same order and equal in number.
        emptyStream.push_back(!e.hasStream);
        if (!e.hasStream) emptyFile.push_back(!e.isDirectory);
    }
    if (!emptyFile.empty()) {
        std::string bits;
        Bits(bits, emptyStream);
        Property(out, kEmptyStream, bits);
        bool anyEmptyFile = false;
        for (bool b : emptyFile) anyEmptyFile = anyEmptyFile || b;
        // Without this property a reader takes entries that have no stream for directories.
        if (anyEmptyFile) {
            bits.clear();
            Bits(bits, emptyFile);
            Property(out, kEmptyFile, bits);
        }
    }
    std::string names(1, char(0));  // not external
    // Names carry no length; the two zero bytes end each one.
    for (const TWriteEntry& e : entries) names += Utf16Le(e.name) + std::string(2, '\0');
    Property(out, kName, names);
    Times(out, kCTime, entries, &TWriteEntry::ctime);
    Times(out, kATime, entries, &TWriteEntry::atime);
    Times(out, kMTime, entries, &TWriteEntry::mtime);
    bool anyAttributes = false, allAttributes = true;
    // Laid out as in Times, but with four-byte values.
    std::vector<bool> defined;
    for (const TWriteEntry& e : entries) {
        defined.push_back(e.attributes.has_value());
        anyAttributes = anyAttributes || e.attributes.has_value();
        allAttributes = allAttributes && e.attributes.has_value();
    }
    if (anyAttributes) {
        std::string data(1, char(allAttributes ? 1 : 0));
        if (!allAttributes) Bits(data, defined);
        data += char(0);
        for (const TWriteEntry& e : entries)
            if (e.attributes) Le32(data, *e.attributes);
        Property(out, kWinAttributes, data);
    }
    out += char(kEnd);
}

}  // namespace

std::string HeaderBytes(const TWriteHeader& header) {
    std::string out(1, char(kHeader));
    // With only directories and empty files there is nothing packed, and the streams section is
    // left out.
    if (!header.folders.empty()) {
        out += char(kMainStreams);
        // Position 0 puts the first packed stream directly behind the start header.
        PackAndUnpackInfo(out, header.folders, 0);
        SubStreamsInfo(out, header.folders);
        out += char(kEnd);
    }
    if (!header.entries.empty()) FilesInfo(out, header.entries);
    out += char(kEnd);
    return out;
}

std::string EncodedHeaderBytes(const TWriteFolder& folder, uint64_t packPosition) {
    std::string out(1, char(kEncodedHeader));
    // No substreams section follows: the folder holds one stream, the header, whose CRC can only
    // come from the folder's unpackCrc.
    PackAndUnpackInfo(out, {folder}, packPosition);
    out += char(kEnd);
    return out;
}

std::string StartHeaderBytes(uint64_t nextHeaderOffset, const std::string& nextHeader) {
    // These 20 bytes are built first because the start header's own CRC covers them and is stored
    // in front of them.
    std::string tail;
    Le64(tail, nextHeaderOffset);
    Le64(tail, nextHeader.size());
    Le32(tail,
         uint32_t(crc32(0, reinterpret_cast<const Bytef*>(nextHeader.data()), uInt(nextHeader.size()))));
    // The length is given because the literal contains a zero byte, at which it would otherwise be
    // cut. 8 bytes, the CRC and the tail make up the 32.
    std::string out("7z\xBC\xAF\x27\x1C\x00\x04", 8);
    Le32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(tail.data()), uInt(tail.size()))));
    return out + tail;
}

}  // namespace arc::sevenzip
