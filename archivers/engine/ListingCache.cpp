#include "ListingCache.h"

#include <sys/stat.h>

#include <algorithm>

namespace arc {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

TListingKey KeyOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, int64_t(st.st_size), st.st_mtim, st.st_ctim};
}

// A few archives are open at a time in one program; each listing may be large.
constexpr size_t kListingsKept = 4;

// File times are coarse (a clock tick on most file systems, two seconds on FAT): a file changed
// again within the same tick, to the same size, would keep its key. A listing is kept only once
// the file has been left alone for longer than that.
constexpr int64_t kSettleSeconds = 2;

bool Settled(const timespec& changed) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - changed.tv_sec > kSettleSeconds;
}

}  // namespace

bool TListingKey::operator==(const TListingKey& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

std::optional<TListingKey> ListingKeyOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return KeyOf(st);
}

std::optional<TListingKey> ListingKeyOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return KeyOf(st);
}

std::shared_ptr<const TListing> TListingCache::Find(const std::string& path) {
    const std::optional<TListingKey> now = ListingKeyOf(path);
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) { return e.path == path; });
    if (it == entries_.end()) return nullptr;
    if (!now || !(it->key == *now)) {
        entries_.erase(it);  // the file changed: its listing is of no use any more
        return nullptr;
    }
    std::rotate(it, it + 1, entries_.end());
    return entries_.back().listing;
}

void TListingCache::Store(const std::string& path, const TListingKey& key, TListing listing) {
    if (!Settled(key.changed) || !Settled(key.modified)) return;
    auto shared = std::make_shared<const TListing>(std::move(listing));
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const TEntry& e) { return e.path == path; });
    if (entries_.size() >= capacity_) entries_.erase(entries_.begin());
    entries_.push_back({path, key, std::move(shared)});
}

void TListingCollector::Start(const TListingKey& key) {
    Stop();
    key_ = key;
}

void TListingCollector::Stop() {
    key_.reset();
    listing_ = TListing();
    bytes_ = 0;
}

const TMember* TListingCollector::Add(const TMember& member) {
    if (!key_) return nullptr;
    bytes_ += TKeptListing::CostOf(member);
    if (bytes_ > byteLimit_ || !listing_.Append(member)) {
        Stop();
        return nullptr;
    }
    return &member;
}

std::optional<std::pair<TListingKey, TListing>> TListingCollector::Finish() {
    if (!key_) return std::nullopt;
    std::pair<TListingKey, TListing> done{*key_, std::move(listing_)};
    Stop();
    return done;
}

TListingCache& DllListingCache() {
    static TListingCache cache(kListingsKept);
    return cache;
}

}  // namespace arc
