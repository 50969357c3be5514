/*
 * Packs members into fixed-size records held in chunks, with their texts copied into shared
 * character blocks, and unpacks them again by index. Append takes space through TextRoom and
 * writes the texts in one fixed order; Load walks the same order by the stored lengths, so the two
 * must change together. Nothing is removed or moved once appended, which keeps the record's text
 * pointers good.
 */
#include "KeptListing.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace arc {

namespace {

// A field added to the member must be added to the record too: this size names the fields kept.
static_assert(sizeof(TMember) == 4 * sizeof(std::string) + 136, "TKeptListing::TRecord keeps every field");

// Text lengths are stored as uint32_t, so Append turns away anything longer before its casts could
// cut a length short.
constexpr size_t kMaxText = std::numeric_limits<uint32_t>::max();

}  // namespace

size_t TKeptListing::CostOf(const TMember& m) {
    return sizeof(TRecord) + m.name.size() + m.method.size() + m.linkTarget.size() + m.comment.size();
}

const TKeptListing::TRecord& TKeptListing::RecordAt(size_t index) const {
    // Index 300 is slot 44 of chunk 1. The index is not checked: callers stay below size().
    return chunks_[index / kRecordsPerChunk][index % kRecordsPerChunk];
}

char* TKeptListing::TextRoom(size_t bytes) {
    // A request must fit in one block, since a member's texts are read back as one run; the tail
    // of the old block is left unused.
    if (textBlocks_.empty() || textRoom_ - textUsed_ < bytes) {
        // Blocks go 16 KiB, 32 KiB and so on up to 1 MiB. A larger request gets a block of exactly
        // its size, and the next one is back at 1 MiB.
        const size_t next = textRoom_ == 0 ? kFirstTextBlock : std::min(textRoom_ * 2, kLargestTextBlock);
        const size_t room = std::max(bytes, next);
        textBlocks_.push_back(std::make_unique_for_overwrite<char[]>(room));
        heldBytes_ += room;
        textRoom_ = room;
        textUsed_ = 0;
    }
    char* at = textBlocks_.back().get() + textUsed_;
    textUsed_ += bytes;
    return at;
}

bool TKeptListing::Append(const TMember& m) {
    for (const std::string* text : {&m.name, &m.method, &m.linkTarget, &m.comment})
        if (text->size() > kMaxText) return false;
    // The second test matters when an earlier call added a chunk and then threw while getting text
    // room: count_ had not moved, so that chunk is used now instead of adding another.
    if (count_ % kRecordsPerChunk == 0 && count_ / kRecordsPerChunk == chunks_.size()) {
        chunks_.push_back(std::make_unique<TRecord[]>(kRecordsPerChunk));
        heldBytes_ += kRecordsPerChunk * sizeof(TRecord);
    }
    TRecord& r = chunks_[count_ / kRecordsPerChunk][count_ % kRecordsPerChunk];
    const size_t textBytes = m.name.size() + m.method.size() + m.linkTarget.size() + m.comment.size();
    char* texts = TextRoom(textBytes);
    r.texts = texts;
    for (const std::string* text : {&m.name, &m.method, &m.linkTarget, &m.comment}) {
        if (!text->empty()) std::memcpy(texts, text->data(), text->size());
        texts += text->size();
    }
    r.nameLength = uint32_t(m.name.size());
    r.methodLength = uint32_t(m.method.size());
    r.linkLength = uint32_t(m.linkTarget.size());
    r.commentLength = uint32_t(m.comment.size());
    r.size = m.size;
    r.packedSize = m.packedSize;
    r.headerOffset = m.headerOffset;
    r.dataOffset = m.dataOffset;
    r.writeSeconds = m.writeTime.seconds;
    r.accessSeconds = m.accessTime.seconds;
    r.creationSeconds = m.creationTime.seconds;
    r.writeNanoseconds = m.writeTime.nanoseconds;
    r.accessNanoseconds = m.accessTime.nanoseconds;
    r.creationNanoseconds = m.creationTime.nanoseconds;
    r.writeKnown = m.writeTime.known;
    r.accessKnown = m.accessTime.known;
    r.creationKnown = m.creationTime.known;
    r.mode = m.mode;
    r.dosAttributes = m.dosAttributes;
    r.crc = m.crc;
    r.osType = m.osType;
    r.kind = m.kind;
    r.sizeKnown = m.sizeKnown;
    r.sparse = m.sparse;
    r.sizeStated = m.sizeStated;
    r.encrypted = m.encrypted;
    r.decodable = m.decodable;
    // Counted last, so a member whose allocation threw is never visible.
    ++count_;
    return true;
}

std::string_view TKeptListing::NameAt(size_t index) const {
    const TRecord& r = RecordAt(index);
    // The view points into the text block, without a terminating zero, and lasts as long as the
    // blocks do.
    return {r.texts, r.nameLength};
}

void TKeptListing::Load(size_t index, TMember& m) const {
    const TRecord& r = RecordAt(index);
    const char* texts = r.texts;
    const auto take = [&texts](std::string& text, uint32_t length) {
        // assign reuses the string's capacity, so a loop over one TMember seldom allocates.
        text.assign(texts, length);
        texts += length;
    };
    take(m.name, r.nameLength);
    take(m.method, r.methodLength);
    take(m.linkTarget, r.linkLength);
    take(m.comment, r.commentLength);
    m.size = r.size;
    m.packedSize = r.packedSize;
    m.headerOffset = r.headerOffset;
    m.dataOffset = r.dataOffset;
    m.writeTime = {r.writeSeconds, r.writeNanoseconds, r.writeKnown};
    m.accessTime = {r.accessSeconds, r.accessNanoseconds, r.accessKnown};
    m.creationTime = {r.creationSeconds, r.creationNanoseconds, r.creationKnown};
    m.mode = r.mode;
    m.dosAttributes = r.dosAttributes;
    m.crc = r.crc;
    m.osType = r.osType;
    m.kind = r.kind;
    m.sizeKnown = r.sizeKnown;
    m.sparse = r.sparse;
    m.sizeStated = r.sizeStated;
    m.encrypted = r.encrypted;
    m.decodable = r.decodable;
}

TMember TKeptListing::operator[](size_t index) const {
    TMember m;
    Load(index, m);
    return m;
}

}  // namespace arc
