#include "DynamicLibrary.h"

#include <gtest/gtest.h>

#include "ArchiverDoubleControl.h"

namespace {
class DynamicLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { SetLibrarySearchDirs({DoubleDirectory("bare"), DoubleDirectory("full")}); }
    void TearDown() override { SetLibrarySearchDirs({}); }
};
}  // namespace

TEST_F(DynamicLibraryTest, BareNamesAreFoundWithoutRegardToCase) {
    for (const char* name : {"TEST32.DLL", "test32.dll", "Test32.Dll"}) {
        HMODULE m = LoadLibrary(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_NE(GetProcAddress(m, "TestOpenArchive"), nullptr);
        EXPECT_EQ(GetProcAddress(m, "TestNoSuchEntry"), nullptr);
        EXPECT_EQ(GetModuleFileName(m), DoubleDirectory("full") + "/TEST32.DLL");
        FreeLibrary(m);
    }
}

TEST_F(DynamicLibraryTest, SearchListIsTakenInOrder) {
    // Both directories hold a file of this kind; the first directory of the list wins.
    EXPECT_EQ(FindLibraryFile("BARE32.DLL"), DoubleDirectory("bare") + "/BARE32.DLL");
    SetLibrarySearchDirs({DoubleDirectory("lhabare"), DoubleDirectory("lha")});
    EXPECT_EQ(FindLibraryFile("unlha32.dll"), DoubleDirectory("lhabare") + "/UNLHA32.DLL");
    SetLibrarySearchDirs({DoubleDirectory("lha"), DoubleDirectory("lhabare")});
    EXPECT_EQ(FindLibraryFile("unlha32.dll"), DoubleDirectory("lha") + "/UNLHA32.DLL");
}

TEST_F(DynamicLibraryTest, MissingFileGivesNullHandle) {
    EXPECT_EQ(LoadLibrary("NOSUCH32.DLL"), nullptr);
    EXPECT_EQ(LoadLibrary(""), nullptr);
    EXPECT_EQ(LoadLibrary("/nonexistent/dir/TEST32.DLL"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "TestOpenArchive"), nullptr);
}

TEST_F(DynamicLibraryTest, ModuleFileNameIsCutToTheBuffer) {
    HMODULE m = LoadLibrary("TEST32.DLL");
    ASSERT_NE(m, nullptr);
    char small[8];
    EXPECT_EQ(GetModuleFileName(m, small, sizeof small), 7u);
    EXPECT_EQ(std::string(small), GetModuleFileName(m).substr(0, 7));
    FreeLibrary(m);
    EXPECT_EQ(GetModuleFileName(nullptr).substr(0, ProgramDirectory().size()), ProgramDirectory());
}
