// The listing a handle collects for the cache stays within its budget: past it the listing is let
// go and the walk goes on serving each member from where it was read.
#include <gtest/gtest.h>

#include <string>

#include "ListingCache.h"

using namespace arc;

namespace {

TMember Named(int i) {
    TMember m;
    m.name = "folder/a member name longer than a short string " + std::to_string(i);
    return m;
}

}  // namespace

TEST(ListingCollector, AListingWithinTheBudgetIsHandedOverWhole) {
    TListingCollector collector(1 << 20);
    collector.Start(TListingKey{.device = 1, .inode = 2});
    for (int i = 0; i < 100; ++i) {
        TMember m = Named(i);
        const TMember* kept = collector.Add(m);
        ASSERT_NE(kept, nullptr) << i;
        EXPECT_EQ(kept->name, Named(i).name);
    }
    auto done = collector.Finish();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->first.inode, 2u);
    ASSERT_EQ(done->second.size(), 100u);
    EXPECT_EQ(done->second.back().name, Named(99).name);
    EXPECT_FALSE(collector.Collecting());
}

TEST(ListingCollector, PastTheBudgetNothingIsKeptAndTheMemberStaysWhereItWas) {
    // Room for about ten members of this size.
    TListingCollector collector(10 * TKeptListing::CostOf(Named(0)));
    collector.Start(TListingKey{});
    int kept = 0;
    for (int i = 0; i < 1000; ++i) {
        TMember m = Named(i);
        if (collector.Add(m)) {
            ++kept;
        } else {
            EXPECT_EQ(m.name, Named(i).name) << i;  // still there to be served
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, 10);
    EXPECT_FALSE(collector.Collecting());
    EXPECT_FALSE(collector.Finish());  // a partial listing must never reach the cache
}

TEST(ListingCollector, AStartedAgainOrStoppedWalkDropsWhatItHad) {
    TListingCollector collector(1 << 20);
    collector.Start(TListingKey{.inode = 1});
    TMember first = Named(1);
    ASSERT_NE(collector.Add(first), nullptr);
    collector.Start(TListingKey{.inode = 2});
    TMember second = Named(2);
    ASSERT_NE(collector.Add(second), nullptr);
    auto done = collector.Finish();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->first.inode, 2u);
    ASSERT_EQ(done->second.size(), 1u);
    EXPECT_EQ(done->second.front().name, Named(2).name);

    collector.Start(TListingKey{});
    TMember third = Named(3);
    ASSERT_NE(collector.Add(third), nullptr);
    collector.Stop();
    TMember fourth = Named(4);
    EXPECT_EQ(collector.Add(fourth), nullptr);
    EXPECT_FALSE(collector.Finish());
}

// A kept member reads back with every field it had, texts of any length included (one longer than
// a text block, empty ones between full ones), after members that reused the same buffers.
TEST(ListingCollector, AKeptMemberReadsBackWhole) {
    TMember full;
    full.name = "dir/name with \xE6\x97\xA5 and more";
    full.kind = TMemberKind::Symlink;
    full.size = 5ull << 32;
    full.sizeKnown = true;
    full.sparse = true;
    full.packedSize = 77;
    full.sizeStated = false;
    full.writeTime = {1700000000, 123456789, true};
    full.accessTime = {-5, 1, true};
    full.creationTime = {42, 0, false};
    full.mode = 0120777;
    full.dosAttributes = kDosHidden | kDosSystem;
    full.crc = 0xDEADBEEF;
    full.method = "-lh5-";
    full.osType = 'U';
    full.linkTarget = "../target";
    full.comment = "a comment";
    full.encrypted = true;
    full.decodable = false;
    full.headerOffset = 1234;
    full.dataOffset = 5678;
    TMember huge;
    huge.name = std::string(3 << 20, 'x');
    TMember bare;  // every text empty

    TListingCollector collector(64 << 20);
    collector.Start(TListingKey{});
    for (const TMember* m : {&full, &bare, &huge, &full}) ASSERT_NE(collector.Add(*m), nullptr);
    auto done = collector.Finish();
    ASSERT_TRUE(done);
    const TListing& listing = done->second;
    ASSERT_EQ(listing.size(), 4u);
    TMember back;
    const auto same = [](const TMember& a, const TMember& b) {
        return a.name == b.name && a.kind == b.kind && a.size == b.size && a.sizeKnown == b.sizeKnown &&
               a.sparse == b.sparse && a.packedSize == b.packedSize && a.sizeStated == b.sizeStated &&
               a.writeTime.seconds == b.writeTime.seconds &&
               a.writeTime.nanoseconds == b.writeTime.nanoseconds && a.writeTime.known == b.writeTime.known &&
               a.accessTime.seconds == b.accessTime.seconds &&
               a.accessTime.nanoseconds == b.accessTime.nanoseconds &&
               a.accessTime.known == b.accessTime.known && a.creationTime.seconds == b.creationTime.seconds &&
               a.creationTime.known == b.creationTime.known && a.mode == b.mode &&
               a.dosAttributes == b.dosAttributes && a.crc == b.crc && a.method == b.method &&
               a.osType == b.osType && a.linkTarget == b.linkTarget && a.comment == b.comment &&
               a.encrypted == b.encrypted && a.decodable == b.decodable && a.headerOffset == b.headerOffset &&
               a.dataOffset == b.dataOffset;
    };
    listing.Load(0, back);
    EXPECT_TRUE(same(back, full));
    listing.Load(1, back);  // the full member's texts must not linger
    EXPECT_TRUE(same(back, bare));
    listing.Load(2, back);
    EXPECT_TRUE(same(back, huge));
    listing.Load(3, back);
    EXPECT_TRUE(same(back, full));
    EXPECT_EQ(listing.NameAt(2).size(), huge.name.size());
}
