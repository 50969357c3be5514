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
    TListingCollector collector(10 * (sizeof(TMember) + Named(0).name.size() + 1));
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
