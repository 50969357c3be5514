/*
 * Reads a 7z header into a TArchiveModel and checks counts, sizes and offsets against what the
 * header and the file can hold. ParseArchive reads the start header, loads the header it points
 * to, and unwraps encoded ones with DecodeHeader until PlainHeader can take over; ParseHeaderBytes
 * goes straight to PlainHeader. The readers share a TCursor, so they must consume fields in
 * exactly the stored order. Streams must come before files, because FilesInfo hands out their
 * substreams. Damage throws, and the two entry points turn that into a status and an empty model.
 */
#include "SevenZipParse.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "SevenZipFolder.h"
#include "SevenZipHeader.h"
#include "SevenZipPropertyIds.h"
#include "SevenZipUtf16.h"

namespace arc::sevenzip {

namespace {

// 6 bytes of signature, 2 of version, a 4-byte CRC, and the 20 bytes it covers: offset (8), size
// (8) and CRC (4) of the next header.
constexpr size_t kStartHeaderSize = 32;
// Larger headers than this are refused: they would describe tens of millions of members.
constexpr uint64_t kMaxHeader = 256ull << 20;
constexpr uint64_t kMaxCoderStreams = 64;  // 7-Zip's own limit per folder
// Encoded headers may nest. After 4 unwrappings a header that is still encoded is refused, which
// bounds the loop in ParseArchive.
constexpr int kMaxEncodingDepth = 4;

// Unwinds to the entry point, so the readers need no error returns and may rely on a check once it
// is passed.
[[noreturn]] void Damage(const char* what) {
    throw TDataDamage(std::string("the 7z header is damaged: ") + what);
}

// Reads forward over bytes it does not own, which must outlive it. at_ stays within the size, so
// Left cannot wrap. A copy has its own position.
class TCursor {
public:
    explicit TCursor(std::string_view bytes) : bytes_(bytes) {}
    [[nodiscard]] size_t Left() const { return bytes_.size() - at_; }
    uint8_t Byte() {
        if (at_ >= bytes_.size()) Damage("it ends early");
        return uint8_t(bytes_[at_++]);
    }
    // A 7z number: the leading one bits of the first byte count the bytes that follow.
    uint64_t Number() {
        const uint8_t first = Byte();
        uint64_t v = 0;
        // The bytes that follow come lowest first, and the bits left in the first byte go on top:
        // 0x81 0x02 gives 2 + (1 << 8) = 258. A first byte below 0x80 is the value itself, and
        // 0xFF leaves the value to the eight bytes after it.
        for (int i = 0, mask = 0x80; i < 8; ++i, mask >>= 1) {
            if ((first & mask) == 0) return v | (uint64_t(first & (mask - 1)) << (8 * i));
            v |= uint64_t(Byte()) << (8 * i);
        }
        return v;
    }
    // A count of items that need at least perItem bytes each of what is left.
    uint64_t Count(uint64_t perItem) {
        const uint64_t v = Number();
        // Dividing avoids the overflow a product could have. With 10 bytes left and perItem 2, a
        // count of 5 passes and 6 does not. perItem must not be 0.
        if (v > Left() / perItem) Damage("a count is larger than the header could hold");
        return v;
    }
    std::string_view Take(uint64_t n) {
        if (n > Left()) Damage("a field runs past its end");
        const std::string_view part = bytes_.substr(at_, size_t(n));
        at_ += size_t(n);
        return part;
    }
    uint32_t U32() {
        const std::string_view b = Take(4);
        uint32_t v = 0;
        // Runs from the last byte to the first, as the value is little-endian: 78 56 34 12 becomes
        // 0x12345678.
        for (size_t i = 4; i-- > 0;) v = (v << 8) | uint8_t(b[i]);
        return v;
    }
    uint64_t U64() {
        const std::string_view b = Take(8);
        uint64_t v = 0;
        for (size_t i = 8; i-- > 0;) v = (v << 8) | uint8_t(b[i]);
        return v;
    }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

std::vector<bool> Bits(TCursor& c, uint64_t count) {
    // Checked before the vector is made, so a few bytes cannot ask for a huge one.
    if (count > 8 * uint64_t(c.Left())) Damage("a bit field runs past its end");
    std::vector<bool> bits(static_cast<size_t>(count));
    uint8_t byte = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (i % 8 == 0) byte = c.Byte();
        // The highest bit comes first: 0xA0 with a count of 3 gives true, false, true, and the
        // byte's other bits are ignored.
        bits[size_t(i)] = (byte & (0x80 >> (i % 8))) != 0;
    }
    return bits;
}

std::vector<bool> Defined(TCursor& c, uint64_t count) {
    if (c.Byte() != 0) {
        // A non-zero byte means that all are defined and no bit field follows. The count is still
        // held to 8 per byte, counting the one just read, to bound the vector.
        if (count > 8 * uint64_t(c.Left()) + 8) Damage("a count is larger than the header could hold");
        return std::vector<bool>(size_t(count), true);
    }
    return Bits(c, count);
}

std::vector<std::optional<uint32_t>> Digests(TCursor& c, uint64_t count) {
    // CRCs are stored for the defined items alone; the others take no bytes and stay empty.
    const std::vector<bool> defined = Defined(c, count);
    std::vector<std::optional<uint32_t>> digests(defined.size());
    for (size_t i = 0; i < defined.size(); ++i)
        if (defined[i]) digests[i] = c.U32();
    return digests;
}

uint64_t Add(uint64_t a, uint64_t b) {
    // Tested before adding, because an unsigned sum would wrap silently and pass later limits.
    if (a > UINT64_MAX - b) Damage("sizes overflow");
    return a + b;
}

void PackInfo(TCursor& c, TStreamsInfo& s) {
    s.packPosition = c.Number();
    const uint64_t count = c.Count(1);
    s.packSizes.assign(size_t(count), 0);
    // Sizes stay 0 unless listed. The CRCs of the packed streams are read to move past them and
    // are not kept.
    for (uint8_t id = c.Byte(); id != kEnd; id = c.Byte()) {
        if (id == kSize) {
            for (uint64_t& size : s.packSizes) size = c.Number();
        } else if (id == kCrc) {
            (void)Digests(c, count);
        } else {
            Damage("an unknown field in the pack info");
        }
    }
}

// On return each in stream has exactly one source, a bind pair or a packed stream, and one out
// stream is left unbound as the folder's result.
TFolder Folder(TCursor& c) {
    TFolder f;
    const uint64_t coders = c.Count(2);
    if (coders == 0 || coders > kMaxCoderStreams) Damage("a folder has no coders or too many");
    uint64_t inStreams = 0, outStreams = 0;
    for (uint64_t i = 0; i < coders; ++i) {
        const uint8_t flags = c.Byte();
        // The low four bits give the method id's length, 0x10 announces stream counts and 0x20
        // properties. So 0x23 is a 3-byte id with properties, and the stream counts keep TCoder's
        // defaults.
        if (flags & 0xC0) Damage("a coder has alternative methods");
        TCoder coder;
        coder.methodId = std::string(c.Take(flags & 0x0F));
        if (flags & 0x10) {
            coder.inStreams = c.Number();
            coder.outStreams = c.Number();
        }
        if (flags & 0x20) coder.properties = std::string(c.Take(c.Number()));
        // Each count is limited before it is added, so the sums cannot overflow.
        if (coder.inStreams > kMaxCoderStreams || coder.outStreams > kMaxCoderStreams)
            Damage("too many streams");
        inStreams += coder.inStreams;
        outStreams += coder.outStreams;
        if (inStreams > kMaxCoderStreams || outStreams > kMaxCoderStreams)
            Damage("a folder has too many streams");
        f.coders.push_back(std::move(coder));
    }
    // There are outStreams - 1 bind pairs, so having at least as many in streams leaves one or
    // more for packed data.
    if (outStreams == 0 || inStreams < outStreams) Damage("a folder's streams do not add up");
    std::set<uint64_t> boundIn, boundOut;
    for (uint64_t i = 0; i + 1 < outStreams; ++i) {
        // Braces fix the order of evaluation: the in index is read first, then the out index.
        TBindPair pair{c.Number(), c.Number()};
        // insert reports false for an index already present, so a stream bound twice is refused
        // too.
        if (pair.inIndex >= inStreams || pair.outIndex >= outStreams ||
            !boundIn.insert(pair.inIndex).second || !boundOut.insert(pair.outIndex).second)
            Damage("a bind pair points nowhere");
        f.bindPairs.push_back(pair);
    }
    const uint64_t packed = inStreams - f.bindPairs.size();
    // A single packed stream is not named in the header; it is the in stream that no pair feeds.
    // With two coders of one in and one out stream and the pair in 0, out 1, the packed stream is
    // in 1 and the main out stream is 0.
    if (packed == 1) {
        for (uint64_t i = 0; i < inStreams && f.packedStreams.empty(); ++i)
            if (!boundIn.count(i)) f.packedStreams.push_back(i);
    } else {
        for (uint64_t i = 0; i < packed; ++i) {
            const uint64_t in = c.Number();
            if (in >= inStreams || boundIn.count(in)) Damage("a packed stream points nowhere");
            // Added to the bound ones so that the same stream cannot be named twice.
            boundIn.insert(in);
            f.packedStreams.push_back(in);
        }
    }
    for (uint64_t o = 0; o < outStreams; ++o)
        if (!boundOut.count(o)) f.mainOutStream = o;
    return f;
}

void UnpackInfo(TCursor& c, TStreamsInfo& s) {
    if (c.Byte() != kFolder) Damage("the unpack info has no folders");
    const uint64_t count = c.Count(2);
    if (c.Byte() != 0) Damage("the folders are stored elsewhere");
    s.folders.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) s.folders.push_back(Folder(c));
    if (c.Byte() != kCodersUnpackSize) Damage("the folders have no sizes");
    for (TFolder& f : s.folders) {
        // Sizes follow after all the folders, one for each out stream and not just for the
        // folder's result, hence this second pass.
        uint64_t outs = 0;
        for (const TCoder& coder : f.coders) outs += coder.outStreams;
        for (uint64_t o = 0; o < outs; ++o) f.unpackSizes.push_back(c.Number());
    }
    for (uint8_t id = c.Byte(); id != kEnd; id = c.Byte()) {
        if (id != kCrc) Damage("an unknown field in the unpack info");
        const auto digests = Digests(c, count);
        for (size_t i = 0; i < digests.size(); ++i) s.folders[i].crc = digests[i];
    }
}

void SubStreamsInfo(TCursor& c, TStreamsInfo& s) {
    uint8_t id = c.Byte();
    if (id == kNumUnpackStream) {
        uint64_t total = 0;
        for (TFolder& f : s.folders) {
            // Without this field the folders keep the count that TFolder starts with.
            f.substreamCount = c.Number();
            // Every stream but a folder's last is listed with its size: more is a lie.
            total = Add(total, f.substreamCount);
            if (total > c.Left() + s.folders.size())
                Damage("a folder claims more files than the header lists");
        }
        id = c.Byte();
    }
    const bool sizesListed = id == kSize;
    for (const TFolder& f : s.folders) {
        if (f.substreamCount == 0) continue;
        if (f.substreamCount > 1 && !sizesListed) Damage("the files of a folder have no sizes");
        uint64_t sum = 0;
        for (uint64_t k = 0; k + 1 < f.substreamCount; ++k) {
            const uint64_t size = c.Number();
            sum = Add(sum, size);
            s.substreamSizes.push_back(size);
        }
        // Also keeps the subtraction below from wrapping. The last size is not stored but is what
        // remains: a folder of 100 bytes that lists 30 and 50 gives its third file 20.
        if (sum > f.UnpackSize()) Damage("the files of a folder are larger than the folder");
        s.substreamSizes.push_back(f.UnpackSize() - sum);
    }
    if (sizesListed) id = c.Byte();
    uint64_t unknown = 0;
    // A folder with one stream and a CRC of its own needs no second CRC, so the list leaves it
    // out. Folders with 1 (CRC known), 3 and 1 (no CRC) streams make 4 digests.
    for (const TFolder& f : s.folders) unknown += f.substreamCount == 1 && f.crc ? 0 : f.substreamCount;
    std::vector<std::optional<uint32_t>> listed;
    for (; id != kEnd; id = c.Byte()) {
        if (id != kCrc) Damage("an unknown field in the substreams");
        listed = Digests(c, unknown);
    }
    // next must skip the same folders as the count above, or the CRCs would shift to the wrong
    // files. With no list at all they stay empty.
    size_t next = 0;
    for (const TFolder& f : s.folders) {
        if (f.substreamCount == 1 && f.crc) {
            s.substreamCrcs.push_back(f.crc);
            continue;
        }
        for (uint64_t k = 0; k < f.substreamCount; ++k, ++next)
            s.substreamCrcs.push_back(next < listed.size() ? listed[next] : std::nullopt);
    }
}

void StreamsInfo(TCursor& c, TStreamsInfo& s, uint64_t packedBytesAvailable) {
    bool substreams = false;
    for (uint8_t id = c.Byte(); id != kEnd; id = c.Byte()) {
        if (id == kPackInfo)
            PackInfo(c, s);
        else if (id == kUnpackInfo)
            UnpackInfo(c, s);
        else if (id == kSubStreamsInfo) {
            SubStreamsInfo(c, s);
            substreams = true;
        } else
            Damage("an unknown field in the streams info");
    }
    // Without a substreams section, a folder's whole output is one stream with the folder's CRC.
    if (!substreams)
        for (const TFolder& f : s.folders) {
            s.substreamSizes.push_back(f.UnpackSize());
            s.substreamCrcs.push_back(f.crc);
        }
    // The folders take the packed streams in order; every packed stream lies inside the file.
    uint64_t nextPack = 0;
    // Folders with 1, 4 and 1 packed streams start at 0, 1 and 5. The check lets later code index
    // packSizes from firstPackStream.
    for (TFolder& f : s.folders) {
        f.firstPackStream = nextPack;
        nextPack += f.packedStreams.size();
        if (nextPack > s.packSizes.size()) Damage("a folder has no packed stream");
    }
    // Offsets count from the archive's signature, not from the start of the file, so pack position
    // 0 is offset 32.
    uint64_t at = Add(kStartHeaderSize, s.packPosition);
    for (uint64_t size : s.packSizes) {
        s.packOffsets.push_back(at);
        at = Add(at, size);
    }
    // One test at the end is enough: at only grows, and Add refuses a wrap.
    if (at > packedBytesAvailable) Damage("the packed streams lie past the end of the file");
}

// One name: UTF-16LE units up to their NUL, as UTF-8 (a lone surrogate becomes U+FFFD).
std::string NextName(TCursor& c) {
    std::string units;
    for (;;) {
        const std::string_view unit = c.Take(2);
        // The end is looked for in whole units, since one zero byte is often half a character: "A"
        // is 41 00. A name without its NUL ends in Take's error.
        if (unit[0] == 0 && unit[1] == 0) break;
        units += unit;
    }
    return Utf8FromUtf16Le(units);
}

void ReadNames(TCursor c, std::vector<TFile>& files) {
    if (c.Byte() != 0) Damage("the names are stored elsewhere");
    // Even an empty name takes the two bytes of its NUL.
    if (files.size() > c.Left() / 2) Damage("fewer names than files");
    for (TFile& f : files) f.name = NextName(c);
}

// The member pointer picks the column to fill, so one reader serves all three times. Files without
// a defined time take no bytes and keep none.
void ReadTimes(TCursor c, std::vector<TFile>& files, std::optional<uint64_t> TFile::*time) {
    const std::vector<bool> defined = Defined(c, files.size());
    if (c.Byte() != 0) Damage("the times are stored elsewhere");
    for (size_t i = 0; i < defined.size(); ++i)
        if (defined[i]) files[i].*time = c.U64();
}

void ReadAttributes(TCursor c, std::vector<TFile>& files) {
    const std::vector<bool> defined = Defined(c, files.size());
    if (c.Byte() != 0) Damage("the attributes are stored elsewhere");
    for (size_t i = 0; i < defined.size(); ++i)
        if (defined[i]) files[i].attributes = c.U32();
}

void FilesInfo(TCursor& c, TArchiveModel& a) {
    const uint64_t count = c.Count(2);  // each file needs at least its name's end
    std::vector<bool> emptyStream(size_t(count), false), emptyFile, anti;
    // The columns are read once the files are known to add up: a header that names millions of
    // files for streams it does not have is refused before a record is made for any of them.
    std::optional<TCursor> names, ctime, atime, mtime, attributes;
    uint64_t empties = 0;
    for (uint64_t type = c.Number(); type != kEnd; type = c.Number()) {
        // Each property gets a cursor over its own bytes, so an unknown type is skipped whole and
        // a short one cannot read into the next.
        TCursor p(c.Take(c.Number()));
        switch (type) {
            case kEmptyStream:
                emptyStream = Bits(p, count);
                // The bit fields for empty files and anti items have one bit per file without
                // data, so their length is known once this count is.
                empties = uint64_t(std::count(emptyStream.begin(), emptyStream.end(), true));
                break;
            case kEmptyFile:
                emptyFile = Bits(p, empties);
                break;
            case kAnti:
                anti = Bits(p, empties);
                break;
            case kName:
                names = p;
                break;
            case kCTime:
                ctime = p;
                break;
            case kATime:
                atime = p;
                break;
            case kMTime:
                mtime = p;
                break;
            case kWinAttributes:
                attributes = p;
                break;
            default:
                break;  // start positions, padding, and what later versions add
        }
    }
    if (!names) Damage("fewer names than files");
    const TStreamsInfo& s = a.streams;
    // Every file with data takes the next substream, folder by folder.
    if (count - empties > s.substreamSizes.size()) Damage("more files with data than the folders hold");
    if (count - empties < s.substreamSizes.size())
        Damage("the folders hold more files than the header names");
    a.files.resize(size_t(count));
    ReadNames(*names, a.files);
    if (ctime) ReadTimes(*ctime, a.files, &TFile::creationTime);
    if (atime) ReadTimes(*atime, a.files, &TFile::accessTime);
    if (mtime) ReadTimes(*mtime, a.files, &TFile::writeTime);
    if (attributes) ReadAttributes(*attributes, a.files);
    size_t substream = 0, empty = 0, folder = 0;
    uint64_t inFolder = 0, folderOffset = 0;
    for (size_t i = 0; i < a.files.size(); ++i) {
        TFile& f = a.files[i];
        if (emptyStream[i]) {
            f.hasStream = false;
            // empty numbers the files without data. With emptyStream 0 1 1 and emptyFile 0 1, file
            // 1 is a folder and file 2 an empty file. Where the emptyFile column is missing, they
            // are all folders.
            f.isFolder = !(empty < emptyFile.size() && emptyFile[empty]);
            f.isAnti = empty < anti.size() && anti[empty];
            ++empty;
            continue;
        }
        // A loop, because folders may hold no streams: with counts 2, 0 and 1, the third file with
        // data goes from folder 0 straight to folder 2.
        while (folder < s.folders.size() && inFolder == s.folders[folder].substreamCount) {
            ++folder;
            inFolder = 0;
            folderOffset = 0;
        }
        if (folder == s.folders.size() || substream >= s.substreamSizes.size())
            Damage("more files with data than the folders hold");
        f.folder = folder;
        f.firstInFolder = inFolder == 0;
        f.folderOffset = folderOffset;
        f.size = s.substreamSizes[substream];
        f.crc = s.substreamCrcs[substream];
        // Files of a folder lie one after another in its unpacked data: sizes 30, 50 and 20 start
        // at 0, 30 and 80.
        folderOffset += f.size;
        ++inFolder;
        ++substream;
    }
}

void PlainHeader(TCursor& c, TArchiveModel& a, uint64_t packedBytesAvailable) {
    for (uint8_t id = c.Byte(); id != kEnd; id = c.Byte()) {
        if (id == kArchiveProperties) {
            for (uint8_t type = c.Byte(); type != 0; type = c.Byte()) (void)c.Take(c.Number());
        } else if (id == kAdditionalStreams) {
            // Parsed to move the cursor past them, under the same checks as the main streams, and
            // then dropped.
            TStreamsInfo ignored;
            StreamsInfo(c, ignored, packedBytesAvailable);
        } else if (id == kMainStreams) {
            StreamsInfo(c, a.streams, packedBytesAvailable);
        } else if (id == kFilesInfo) {
            FilesInfo(c, a);
        } else {
            Damage("an unknown field in the header");
        }
    }
}

int64_t FileSize(int fd) {
    struct stat st {};
    // The -1 for a failure makes ParseArchive's length test fail.
    return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}

std::string ReadAt(int fd, uint64_t offset, uint64_t size) {
    std::string bytes(size_t(size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, off_t(offset + done));
        // pread may return less than asked, hence the loop. A return of 0 is the end of the file
        // and must stop it, or it would never finish.
        if (n <= 0) Damage("it cannot be read");
        done += size_t(n);
    }
    return bytes;
}

uint32_t Crc(std::string_view bytes) {
    // The length fits uInt, as the callers pass at most kMaxHeader bytes.
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

// The header that an encoded header describes: folder 0 of its streams, decoded and checked.
std::string DecodeHeader(int fd, TArchiveModel& packedHeader, TKeyCache& keys, TParseResult& result) {
    const TStreamsInfo& s = packedHeader.streams;
    if (s.folders.size() != 1) Damage("the encoded header is not one folder");
    const TFolder& folder = s.folders[0];
    const bool encrypted = IsEncrypted(folder);
    if (encrypted) packedHeader.headerEncrypted = true;
    // Checked before the buffer is made, since the size is the header's own claim.
    if (folder.UnpackSize() > kMaxHeader) Damage("the header is too large");
    std::string header(size_t(folder.UnpackSize()), '\0');
    try {
        TStagePtr stage = OpenFolder(fd, packedHeader, folder, keys);
        ReadExactly(*stage, reinterpret_cast<uint8_t*>(header.data()), header.size());
    } catch (const TCannotDecode& e) {
        // The status is set before the exception goes on, and ParseArchive keeps it. The same
        // failure means a missing password for an encrypted folder and an unknown method for a
        // plain one.
        result.status = encrypted ? TParseStatus::NeedsPassword : TParseStatus::Unsupported;
        throw;
    } catch (const TDataDamage&) {
        // A wrong key shows itself only through what it decodes to: data a decoder rejects here,
        // or a CRC that differs below.
        if (encrypted) result.status = TParseStatus::WrongPassword;
        throw;
    }
    if (folder.crc && Crc(header) != *folder.crc) {
        if (encrypted) result.status = TParseStatus::WrongPassword;
        Damage("its CRC does not match");
    }
    return header;
}

}  // namespace

TParseResult ParseArchive(int fd, int64_t offset, TKeyCache& keys) {
    TParseResult result;
    TArchiveModel& a = result.archive;
    a.archiveOffset = offset;
    try {
        const int64_t fileSize = FileSize(fd);
        // Guarantees that available is at least 32, which the subtractions further down rely on.
        if (offset < 0 || fileSize < offset + int64_t(kStartHeaderSize)) Damage("the file is too short");
        const uint64_t available = uint64_t(fileSize - offset);
        const std::string start = ReadAt(fd, uint64_t(offset), kStartHeaderSize);
        TCursor c(start);
        if (std::memcmp(start.data(), kSignature, sizeof kSignature) != 0) Damage("no signature");
        if (start[6] != 0) Damage("an unknown major version");
        (void)c.Take(8);
        const uint32_t startCrc = c.U32();
        // Covers bytes 12 to 31, the offset, size and CRC of the next header, before any of them
        // is used.
        if (Crc(std::string_view(start).substr(12, 20)) != startCrc)
            Damage("the start header's CRC does not match");
        const uint64_t nextOffset = c.U64(), nextSize = c.U64();
        const uint32_t nextCrc = c.U32();
        if (nextSize == 0) {  // an archive without members
            result.status = TParseStatus::Ok;
            return result;
        }
        // The order matters: nextOffset is limited before 32 is added to it, and nextSize before
        // it is subtracted, so neither side of the last test can wrap.
        if (nextSize > kMaxHeader || nextOffset > available || nextSize > available - kStartHeaderSize ||
            kStartHeaderSize + nextOffset > available - nextSize)
            Damage("the header lies past the end of the file");
        std::string header = ReadAt(fd, uint64_t(offset) + kStartHeaderSize + nextOffset, nextSize);
        if (Crc(header) != nextCrc) Damage("its CRC does not match");
        const uint64_t packedEnd = kStartHeaderSize + nextOffset;  // packed streams lie before the header
        for (int depth = 0;; ++depth) {
            TCursor h(header);
            const uint8_t id = h.Byte();
            if (id == kHeader) {
                PlainHeader(h, a, packedEnd);
                break;
            }
            if (id != kEncodedHeader || depth == kMaxEncodingDepth) Damage("no header");
            TArchiveModel packed;
            packed.archiveOffset = offset;
            StreamsInfo(h, packed.streams, packedEnd);
            // h still views the old header, so it must not be used after this; the next round
            // makes a new cursor.
            header = DecodeHeader(fd, packed, keys, result);
            // One encrypted layer is enough to mark the archive, however many plain ones surround
            // it.
            a.headerEncrypted = a.headerEncrypted || packed.headerEncrypted;
        }
        result.status = TParseStatus::Ok;
    } catch (const std::exception& e) {
        // A status set by DecodeHeader, such as NeedsPassword, says more than Damaged and is kept.
        if (result.status == TParseStatus::Ok) result.status = TParseStatus::Damaged;
        result.error = e.what();
        // Drops what was read before the failure, so a half-filled model does not reach the
        // caller.
        result.archive = TArchiveModel{};
    }
    return result;
}

TParseResult ParseHeaderBytes(const std::string& header, uint64_t packedBytesAvailable) {
    TParseResult result;
    try {
        TCursor h(header);
        // An encoded header is refused here, since decoding it would need the archive's file and
        // keys.
        if (h.Byte() != kHeader) Damage("no header");
        PlainHeader(h, result.archive, packedBytesAvailable);
        result.status = TParseStatus::Ok;
    } catch (const std::exception& e) {
        result.status = TParseStatus::Damaged;
        result.error = e.what();
        result.archive = TArchiveModel{};
    }
    return result;
}

}  // namespace arc::sevenzip
