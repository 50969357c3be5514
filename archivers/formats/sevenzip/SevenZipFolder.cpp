/*
 * Builds the chain of decoders that turns a 7z folder's packed bytes back into its unpacked data,
 * and describes such folders without decoding them. OpenFolder refuses coders it cannot run, then
 * TFolderBuilder walks from the folder's main out-stream back through the bind pairs to a packed
 * stream, wrapping a decoder around its input on the way back. The result is a pull chain: a Read
 * on the outermost stage asks its input for bytes, down to pread on the archive, and a Read of 0
 * bytes marks the end. TDataDamage reports broken or unreadable data, TCannotDecode a method that
 * is not supported. CanDecode, IsEncrypted, MethodText and DecoderMemory look only at the folder's
 * coder list and sizes, so they need no file or password.
 */
#include "SevenZipFolder.h"

#include <bzlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "LittleEndian.h"
#include "Lzma2Parallel.h"
#include "SevenZipFolderPipeline.h"
#include "SevenZipLzmaDecoder.h"

namespace arc::sevenzip {

namespace {

constexpr size_t kInputBlock = 64 * 1024;

// A packed stream: its bytes in the file, no more.
class TPackedStream final : public TStage {
public:
    TPackedStream(int fd, uint64_t offset, uint64_t size) : fd_(fd), at_(offset), left_(size) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        // The clamp keeps reads inside this stream, since other data may follow it in the file.
        // Once left_ is 0 the size becomes 0 and Read reports the end without touching the file.
        size = size_t(std::min<uint64_t>(size, left_));
        if (size == 0) return 0;
        ssize_t n;
        do {
            // pread takes its own offset and leaves the descriptor's position alone, so stages
            // sharing one fd do not disturb each other. A signal may interrupt it before any byte
            // is read, hence the retry on EINTR.
            n = pread(fd_, buffer, size, off_t(at_));
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw TDataDamage(std::string("cannot read the archive: ") + std::strerror(errno));
        // left_ is still above zero here, so the end of the file means a cut archive; returning 0
        // would look like a normal end to the stage above.
        if (n == 0) throw TDataDamage("the archive ends inside its packed data");
        // pread may give fewer bytes than asked, so the position moves by n and not by size.
        at_ += uint64_t(n);
        left_ -= uint64_t(n);
        return size_t(n);
    }

private:
    int fd_;
    uint64_t at_, left_;
};

// Copy: the input as it is, exactly unpackSize bytes of it.
class TCopyStage final : public TStage {
public:
    TCopyStage(TStagePtr input, uint64_t unpackSize) : input_(std::move(input)), left_(unpackSize) {}
    size_t Read(uint8_t* buffer, size_t size) override {
        // Input beyond unpackSize is left unread. With left_ at 10 and a 64-byte buffer, at most
        // 10 bytes are asked for and the next call returns 0.
        size = size_t(std::min<uint64_t>(size, left_));
        if (size == 0) return 0;
        const size_t n = input_->Read(buffer, size);
        if (n == 0) throw TDataDamage("the stored data ends early");
        left_ -= n;
        return n;
    }

private:
    TStagePtr input_;
    uint64_t left_;
};

// A raw Deflate stream through zlib.
class TInflateStage final : public TStage {
public:
    TInflateStage(TStagePtr input, uint64_t unpackSize) : input_(std::move(input)), left_(unpackSize) {
        // Negative window bits tell zlib to expect bare Deflate data, with no zlib or gzip header
        // and no checksum at the end; 15 allows the full 32 KiB window.
        if (inflateInit2(&z_, -15) != Z_OK) throw TDataDamage("out of memory");
    }
    ~TInflateStage() override { inflateEnd(&z_); }
    // z_ owns memory that inflateEnd frees, so a copied stage would free it twice.
    TInflateStage(const TInflateStage&) = delete;
    TInflateStage& operator=(const TInflateStage&) = delete;

    size_t Read(uint8_t* buffer, size_t size) override {
        // zlib counts the output space in 32 bits, so a larger request is cut here and comes back
        // short. The cut by left_ stops the output at the folder's stated size.
        size = size_t(std::min<uint64_t>({uint64_t(size), left_, uint64_t(UINT32_MAX)}));
        if (size == 0) return 0;
        z_.next_out = buffer;
        z_.avail_out = uInt(size);
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0 && !inputEnded_) {
                const size_t n = input_->Read(in_.data(), in_.size());
                // An empty read is remembered, so the input is not asked again after its end. The
                // loop still calls inflate then, because zlib may hold output it has not yet
                // written.
                inputEnded_ = n == 0;
                z_.next_in = in_.data();
                z_.avail_in = uInt(n);
            }
            const uInt before = z_.avail_out;
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                // A stream that ends just as the buffer fills passes here. If left_ still wants
                // bytes, the next Read gets Z_STREAM_END again with nothing written, and throws.
                if (z_.avail_out > 0) throw TDataDamage("the Deflate stream ends before its size");
                break;
            }
            // Z_BUF_ERROR only says that no progress was possible, which is no fault while more
            // input may come. After the input's end it counts as damage.
            if (r != Z_OK && !(r == Z_BUF_ERROR && !inputEnded_))
                throw TDataDamage("the Deflate data is damaged");
            if (inputEnded_ && z_.avail_in == 0 && z_.avail_out == before)
                throw TDataDamage("the Deflate data ends early");
        }
        left_ -= size;
        return size;
    }

private:
    TStagePtr input_;
    uint64_t left_;
    // Zeroed before the constructor's body runs, as inflateInit2 reads the allocator fields: null
    // ones select zlib's own allocator.
    z_stream z_{};
    std::vector<uint8_t> in_ = std::vector<uint8_t>(kInputBlock);
    bool inputEnded_ = false;
};

// BZip2 through libbz2; 7-Zip's multi-threaded encoder may write streams one after the other.
class TBzip2Stage final : public TStage {
public:
    TBzip2Stage(TStagePtr input, uint64_t unpackSize) : input_(std::move(input)), left_(unpackSize) {
        Start();
    }
    ~TBzip2Stage() override { BZ2_bzDecompressEnd(&bz_); }
    TBzip2Stage(const TBzip2Stage&) = delete;
    TBzip2Stage& operator=(const TBzip2Stage&) = delete;

    size_t Read(uint8_t* buffer, size_t size) override {
        size = size_t(std::min<uint64_t>({uint64_t(size), left_, uint64_t(UINT32_MAX)}));
        if (size == 0) return 0;
        bz_.next_out = reinterpret_cast<char*>(buffer);
        bz_.avail_out = unsigned(size);
        while (bz_.avail_out > 0) {
            if (bz_.avail_in == 0 && !inputEnded_) {
                const size_t n = input_->Read(in_.data(), in_.size());
                inputEnded_ = n == 0;
                bz_.next_in = reinterpret_cast<char*>(in_.data());
                bz_.avail_in = unsigned(n);
            }
            // libbz2 answers BZ_OK when it merely lacks input, so without this test a cut stream
            // would keep the loop running forever.
            if (bz_.avail_in == 0 && inputEnded_) throw TDataDamage("the BZip2 data ends early");
            const int r = BZ2_bzDecompress(&bz_);
            if (r == BZ_STREAM_END) {
                BZ2_bzDecompressEnd(&bz_);
                Start();  // the next stream, if the size asks for more
                continue;
            }
            if (r != BZ_OK) throw TDataDamage("the BZip2 data is damaged");
        }
        left_ -= size;
        return size;
    }

private:
    void Start() {
        const char* in = bz_.next_in;
        const unsigned avail = bz_.avail_in;
        bz_ = bz_stream{};
        if (BZ2_bzDecompressInit(&bz_, 0, 0) != BZ_OK) throw TDataDamage("out of memory");
        bz_.next_in = const_cast<char*>(in);
        bz_.avail_in = avail;
    }

    TStagePtr input_;
    uint64_t left_;
    bz_stream bz_{};
    std::vector<uint8_t> in_ = std::vector<uint8_t>(kInputBlock);
    bool inputEnded_ = false;
};

// 7-Zip writes no larger dictionary; a larger one is no archive of its.
constexpr uint64_t kMaxDictionary = 1536ull << 20;

// LZMA2 decoded on every core between the dictionary resets that 7-Zip's multi-threaded encoder
// leaves, on this thread where there are none.
TStagePtr OpenLzma2Decoder(TStagePtr packed, const std::string& properties, uint64_t unpackSize,
                           unsigned threads) {
    // The coder has exactly one property byte; any other length is treated like a byte with no
    // valid size.
    const auto dictionary =
        properties.size() == 1 ? Lzma2DictionarySize(uint8_t(properties[0])) : std::nullopt;
    if (!dictionary) throw TDataDamage("the LZMA2 properties are damaged");
    // Checked before the decoder is made, so a forged size cannot make it allocate. By the formula
    // in CoderText, byte 37 gives 3 << 29, exactly the limit, and passes; byte 38 gives 2 GiB and
    // is refused.
    if (*dictionary > kMaxDictionary) throw TDataDamage("the dictionary is larger than any 7z coder makes");
    // A stream that unpacks to nothing needs no decoder (whose dictionary it would otherwise size).
    if (unpackSize == 0) return StageOfSource(SourceOfStage(std::move(packed)), 0, false);
    TLzma2DecoderOptions options;
    options.threads = std::max(1u, threads);
    options.unpackSize = unpackSize;
    // Enough stretches ahead to keep pace with 7-Zip's own decoder on its -mx5 archives (blocks of
    // 128 MiB), at well under half of its memory.
    options.memoryLimit = uint64_t{512} << 20;
    return StageOfSource(std::make_unique<TLzma2ParallelDecodeSource>(SourceOfStage(std::move(packed)),
                                                                      uint8_t(properties[0]), options),
                         unpackSize, true);
}

// Must agree with the branches of TFolderBuilder::Stage: a method missing here is refused by
// OpenFolder even if Stage could open it. CoderText names more methods than this, so that refusals
// can be readable.
bool HasCoder(const std::string& id) {
    return id == method::kCopy || id == method::kLzma || id == method::kLzma2 || id == method::kDeflate ||
           id == method::kBzip2 || id == method::kAes || IsLzmaFilter(id);
}

// A power of two is given as its bare exponent, other sizes in the largest unit that divides them
// evenly: 16 MiB gives "24", 24 MiB "24m", 1536 bytes "1536b". Zero divides evenly and gives "0m".
std::string SizeText(uint64_t size) {
    for (unsigned i = 0; i < 64; ++i)
        if (size == uint64_t(1) << i) return std::to_string(i);
    if (size % (1 << 20) == 0) return std::to_string(size >> 20) + "m";
    if (size % (1 << 10) == 0) return std::to_string(size >> 10) + "k";
    return std::to_string(size) + "b";
}

// Reads four bytes from at with no bounds check. The callers first make sure that the properties
// are 5 bytes long and then read at 1.
uint32_t Le32(const std::string& s, size_t at) {
    return arc::Le32(reinterpret_cast<const unsigned char*>(s.data() + at));
}

std::string CoderText(const TCoder& coder) {
    const std::string& id = coder.methodId;
    const std::string& p = coder.properties;
    if (id == method::kLzma2 && p.size() == 1) {
        const unsigned d = uint8_t(p[0]);
        if (d > 40) return "LZMA2";
        // Even codes give powers of two and odd ones the sizes halfway between: 24 gives 2 << 23,
        // 16 MiB, and 25 gives 3 << 23, 24 MiB. Code 40 stands apart, as its 4 GiB would not fit
        // 32 bits.
        const uint64_t dictionary = d == 40 ? 0xFFFFFFFF : uint64_t(2 | (d & 1)) << (d / 2 + 11);
        return "LZMA2:" + SizeText(dictionary);
    }
    if (id == method::kLzma && p.size() == 5) {
        // One byte packs three numbers as (pb * 5 + lp) * 9 + lc. For 93, lc is 93 % 9 = 3, lp is
        // 10 % 5 = 0 and pb is 93 / 45 = 2; these are the defaults, so nothing is added to the
        // text.
        const unsigned b = uint8_t(p[0]), lc = b % 9, lp = (b / 9) % 5, pb = b / 45;
        std::string text = "LZMA:" + SizeText(Le32(p, 1));
        if (lc != 3) text += ":lc" + std::to_string(lc);
        if (lp != 0) text += ":lp" + std::to_string(lp);
        if (pb != 2) text += ":pb" + std::to_string(pb);
        return text;
    }
    if (id == method::kPpmd && p.size() == 5)
        return "PPMD:o" + std::to_string(uint8_t(p[0])) + ":mem" + SizeText(Le32(p, 1));
    // The low six bits hold the power of two of the key derivation's rounds; the upper two are
    // flags and are masked off. A byte of 0x53 gives "7zAES:19".
    if (id == method::kAes && !p.empty()) return "7zAES:" + std::to_string(uint8_t(p[0]) & 0x3F);
    // The byte stores the distance less one, so 0 reads as "Delta:1" and 255 as "Delta:256".
    if (id == method::kDelta && p.size() == 1) return "Delta:" + std::to_string(unsigned(uint8_t(p[0])) + 1);
    // LZMA, LZMA2, PPMD, 7zAES and Delta are listed again for when their properties have an
    // unexpected length and the branches above pass them by.
    static const std::pair<const std::string*, const char*> kNames[] = {
        {&method::kCopy, "Copy"},     {&method::kDeflate, "Deflate"}, {&method::kDeflate64, "Deflate64"},
        {&method::kBzip2, "BZip2"},   {&method::kX86, "BCJ"},         {&method::kBcj2, "BCJ2"},
        {&method::kPpc, "PPC"},       {&method::kIa64, "IA64"},       {&method::kArm, "ARM"},
        {&method::kArmThumb, "ARMT"}, {&method::kSparc, "SPARC"},     {&method::kArm64, "ARM64"},
        {&method::kLzma2, "LZMA2"},   {&method::kLzma, "LZMA"},       {&method::kPpmd, "PPMD"},
        {&method::kAes, "7zAES"},     {&method::kDelta, "Delta"}};
    for (const auto& [known, name] : kNames)
        if (id == *known) return name;
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (char c : id) {
        // char may be signed, and without the cast a byte from 0x80 up would give a negative
        // index.
        hex += kHex[uint8_t(c) >> 4];
        hex += kHex[uint8_t(c) & 0x0F];
    }
    return hex;
}

// Keeps references to the archive, folder and key cache, so it must not outlive them; OpenFolder
// uses it as a temporary within one expression.
class TFolderBuilder {
public:
    TFolderBuilder(int fd, const TArchiveModel& archive, const TFolder& folder, TKeyCache& keys,
                   unsigned decoderThreads)
        : fd_(fd), archive_(archive), folder_(folder), keys_(keys), decoderThreads_(decoderThreads) {}

    // The out-stream o of the folder (coder o, each coder having one in- and one out-stream).
    TStagePtr Stage(uint64_t o, size_t depth) {
        // A sound chain of n coders reaches depth n - 1 at most. With two coders bound to each
        // other, the depth runs 0, 1, 2 and throws at 3 instead of recursing without end.
        if (o >= folder_.coders.size() || depth > folder_.coders.size())
            throw TDataDamage("the folder's coders are bound in a loop");
        const TCoder& coder = folder_.coders[size_t(o)];
        const uint64_t size = folder_.unpackSizes.at(size_t(o));
        // The input is opened first, so the recursion reaches the packed stream before any decoder
        // is made. Passing o as the in-stream number works only because CanDecode has required one
        // in- and one out-stream of each coder.
        TStagePtr input = Input(o, depth);
        const std::string& id = coder.methodId;
        if (id == method::kCopy) return std::make_unique<TCopyStage>(std::move(input), size);
        if (id == method::kLzma2)
            return OpenLzma2Decoder(std::move(input), coder.properties, size, decoderThreads_);
        if (id == method::kLzma) return OpenLzmaDecoder(std::move(input), coder.properties, size);
        if (id == method::kDeflate) return std::make_unique<TInflateStage>(std::move(input), size);
        if (id == method::kBzip2) return std::make_unique<TBzip2Stage>(std::move(input), size);
        if (id == method::kAes) return OpenAesDecryption(std::move(input), coder.properties, keys_, size);
        if (IsLzmaFilter(id)) return OpenLzmaFilter(std::move(input), id, coder.properties, size);
        throw TCannotDecode("compression method " + CoderText(coder) + " is not supported");
    }

private:
    // What feeds the in-stream i: another coder's out-stream, or a packed stream.
    TStagePtr Input(uint64_t i, size_t depth) {
        for (const TBindPair& pair : folder_.bindPairs)
            if (pair.inIndex == i) return Stage(pair.outIndex, depth + 1);
        for (size_t p = 0; p < folder_.packedStreams.size(); ++p)
            if (folder_.packedStreams[p] == i) {
                // packedStreams is numbered within the folder, while the archive's offsets and
                // sizes cover all folders: with firstPackStream 5, the folder's entry 1 is stream
                // 6.
                const uint64_t stream = folder_.firstPackStream + p;
                return std::make_unique<TPackedStream>(fd_, archive_.PackStreamOffset(stream),
                                                       archive_.streams.packSizes.at(size_t(stream)));
            }
        throw TDataDamage("a coder of the folder has no input");
    }

    int fd_;
    const TArchiveModel& archive_;
    const TFolder& folder_;
    TKeyCache& keys_;
    unsigned decoderThreads_;
};

}  // namespace

// A folder with no coders passes, as all_of holds for an empty range; Stage then rejects it
// because no coder has the asked number.
bool CanDecode(const TFolder& folder) {
    return std::all_of(folder.coders.begin(), folder.coders.end(), [](const TCoder& c) {
        return c.inStreams == 1 && c.outStreams == 1 && HasCoder(c.methodId);
    });
}

bool IsEncrypted(const TFolder& folder) {
    return std::any_of(folder.coders.begin(), folder.coders.end(),
                       [](const TCoder& c) { return c.methodId == method::kAes; });
}

// Goes from the last coder to the first, so a folder listing LZMA2 and then AES reads "7zAES:19
// LZMA2:24".
std::string MethodText(const TFolder& folder) {
    std::string text;
    for (size_t i = folder.coders.size(); i-- > 0;) {
        if (!text.empty()) text += ' ';
        text += CoderText(folder.coders[i]);
    }
    return text;
}

// An estimate made by adding up dictionaries. Coders other than LZMA, LZMA2 and BZip2 count as
// zero, as do LZMA and LZMA2 with properties of the wrong length.
uint64_t DecoderMemory(const TFolder& folder) {
    uint64_t total = 0;
    uint64_t outStream = 0;
    for (const TCoder& coder : folder.coders) {
        uint64_t dictionary = 0;
        if (coder.methodId == method::kLzma2 && coder.properties.size() == 1)
            dictionary = Lzma2DictionarySize(uint8_t(coder.properties[0])).value_or(0);
        else if (coder.methodId == method::kLzma && coder.properties.size() == 5)
            dictionary = Le32(coder.properties, 1);
        else if (coder.methodId == method::kBzip2)
            dictionary = uint64_t{8} << 20;  // libbz2's largest block state, roughly
        // A decoder's dictionary never grows past what it unpacks.
        if (outStream < folder.unpackSizes.size())
            dictionary = std::min(dictionary, folder.unpackSizes[size_t(outStream)]);
        total += dictionary;
        outStream += coder.outStreams;
    }
    return total;
}

TStagePtr OpenFolder(int fd, const TArchiveModel& archive, const TFolder& folder, TKeyCache& keys,
                     unsigned decoderThreads) {
    // Has to come before Stage, whose numbering relies on what CanDecode checks. The message names
    // the folder's whole chain, not just the coder at fault.
    if (!CanDecode(folder))
        throw TCannotDecode("compression method " + MethodText(folder) + " is not supported");
    // Zero asks for as many threads as there are usable CPUs. The number matters only to LZMA2,
    // the one decoder it is handed to.
    if (decoderThreads == 0) decoderThreads = UsableCpus();
    return TFolderBuilder(fd, archive, folder, keys, decoderThreads).Stage(folder.mainOutStream, 0);
}

}  // namespace arc::sevenzip
