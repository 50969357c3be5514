// A listing kept for the next handle, compact: one fixed-size record per member, the member's
// texts (name, method, link target, comment) one after another in large blocks. A host that lists
// an archive once pays for a copy into the blocks, not for an allocation per member and the
// freeing of each at the end; a viewer's second open reads the members back from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Member.h"

namespace arc {

class TKeptListing {
public:
    TKeptListing() = default;
    TKeptListing(TKeptListing&&) noexcept = default;
    TKeptListing& operator=(TKeptListing&&) noexcept = default;

    [[nodiscard]] size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    // The member at index, into a member whose buffers are reused.
    void Load(size_t index, TMember& into) const;
    [[nodiscard]] TMember operator[](size_t index) const;
    [[nodiscard]] TMember front() const { return (*this)[0]; }
    [[nodiscard]] TMember back() const { return (*this)[count_ - 1]; }
    [[nodiscard]] std::string_view NameAt(size_t index) const;

    // Keeps a copy of the member; false (nothing kept) for a text too long for a record.
    bool Append(const TMember& member);
    // What the listing holds: its records and text blocks as allocated.
    [[nodiscard]] size_t HeldBytes() const { return heldBytes_; }
    // What keeping one more member costs at most.
    [[nodiscard]] static size_t CostOf(const TMember& member);

private:
    struct TRecord {
        const char* texts = nullptr;  // name, method, link target, comment, one after another
        uint32_t nameLength = 0, methodLength = 0, linkLength = 0, commentLength = 0;
        uint64_t size = 0, packedSize = 0;
        int64_t headerOffset = -1, dataOffset = -1;
        int64_t writeSeconds = 0, accessSeconds = 0, creationSeconds = 0;
        uint32_t writeNanoseconds = 0, accessNanoseconds = 0, creationNanoseconds = 0;
        uint32_t mode = 0, dosAttributes = 0, crc = 0, osType = 0;
        TMemberKind kind = TMemberKind::File;
        bool sizeKnown = false, sparse = false, sizeStated = true, encrypted = false, decodable = true;
        bool writeKnown = false, accessKnown = false, creationKnown = false;
    };
    static constexpr size_t kRecordsPerChunk = 256;
    // Text blocks grow from the first to the largest, so a small listing stays small.
    static constexpr size_t kFirstTextBlock = size_t(16) << 10;
    static constexpr size_t kLargestTextBlock = size_t(1) << 20;

    [[nodiscard]] const TRecord& RecordAt(size_t index) const;
    char* TextRoom(size_t bytes);

    std::vector<std::unique_ptr<TRecord[]>> chunks_;
    std::vector<std::unique_ptr<char[]>> textBlocks_;
    size_t textUsed_ = 0;  // in the last text block
    size_t textRoom_ = 0;  // its size
    size_t count_ = 0;
    size_t heldBytes_ = 0;
};

}  // namespace arc
