// The binding that every driver of a class shares, seen through the LHA driver.
#include <arckit/drivers/LHA32.h>
#include <gtest/gtest.h>

#include "ArchiverDoubleControl.h"

using namespace arckit;

TEST(SharedDllTest, OneBindingForAllDriversUntilFreeDllThenAFreshOne) {
    ScopedArchiverDouble dbl("lha", "UNLHA32.DLL");
    auto driver = CreateArchiver<TLha32>();
    auto another = CreateArchiver<TLha32>();
    ASSERT_TRUE(LhaDll);
    EXPECT_NE(LhaDll->Module, nullptr);
    EXPECT_EQ(driver->GetDll(), LhaDll.get());
    EXPECT_EQ(another->GetDll(), LhaDll.get());

    driver->FreeDLL();
    EXPECT_FALSE(LhaDll);
    EXPECT_EQ(another->GetDll(), nullptr);

    // The next driver binds and loads again, and the binding works.
    auto later = CreateArchiver<TLha32>();
    ASSERT_TRUE(LhaDll);
    EXPECT_NE(LhaDll->Module, nullptr);
    dbl.AddMember(ArchiverDouble::Member("a.txt"));
    HARC archive = later->OpenArchive(nullptr, "/data/a.lzh", 0);
    EXPECT_NE(archive, nullptr);
    later->CloseArchive(archive);
    EXPECT_TRUE(dbl.Called("OpenArchive(/data/a.lzh,0x0)")) << dbl.CallLog();
}
