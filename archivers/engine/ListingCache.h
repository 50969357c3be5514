// The last complete listings of archives, kept for the next handle on the same file: a viewer
// opens an archive twice (tree, then list), and a compressed tar must be decompressed to its end
// to be listed. A listing is known by the file it was read from (device, inode, size, change and
// modification times) and served only while the file is still that one: a file rewritten in place
// gets a new change time, one replaced by a rename a new inode. A file changed in the last seconds
// is not kept: its times may not yet tell one version from the next.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KeptListing.h"
#include "Member.h"

namespace arc {

struct TListingKey {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const TListingKey& other) const;
};

// The key of the open file, or of the file at path; none when it cannot be read.
[[nodiscard]] std::optional<TListingKey> ListingKeyOf(int fd);
[[nodiscard]] std::optional<TListingKey> ListingKeyOf(const std::string& path);

// Members are added one by one to listings of unknown length, in compact records.
using TListing = TKeptListing;

class TListingCache {
public:
    explicit TListingCache(size_t capacity) : capacity_(capacity) {}
    // The listing of the file at path as it is now, or null.
    [[nodiscard]] std::shared_ptr<const TListing> Find(const std::string& path);
    // Keeps the listing of path read from the file with that key, the oldest one giving way;
    // nothing when the file changed too recently for its key to be trusted.
    void Store(const std::string& path, const TListingKey& key, TListing listing);

private:
    struct TEntry {
        std::string path;
        TListingKey key;
        std::shared_ptr<const TListing> listing;
    };
    const size_t capacity_;
    std::mutex mutex_;
    std::vector<TEntry> entries_;  // the most recently used last
};

// The listings of this DLL's archives.
[[nodiscard]] TListingCache& DllListingCache();

// The most a listing being collected for the cache may hold: about 250,000 members (a 150-byte
// record and the name). A viewer's second handle is served from a listing of that size; a host that
// lists a larger archive once (arctool) then holds one member at a time instead of all of them.
inline constexpr size_t kKeptListingBytes = size_t(40) << 20;

// Collects the members of one complete walk of an archive for the cache, within a budget of memory.
class TListingCollector {
public:
    explicit TListingCollector(size_t byteLimit = kKeptListingBytes) : byteLimit_(byteLimit) {}

    // Collects the members of the file with that key from now on, what was collected let go.
    void Start(const TListingKey& key);
    // Lets the listing go and collects no more.
    void Stop();
    [[nodiscard]] bool Collecting() const { return key_.has_value(); }
    // Keeps a copy of the member in the listing and answers the member. Past the budget the listing
    // is let go, collecting stops, and the answer is null.
    const TMember* Add(const TMember& member);
    // At the end of the walk, for the cache: the key and the whole listing. Collecting stops.
    [[nodiscard]] std::optional<std::pair<TListingKey, TListing>> Finish();

private:
    size_t byteLimit_;
    std::optional<TListingKey> key_;
    TListing listing_;
    size_t bytes_ = 0;
};

}  // namespace arc
