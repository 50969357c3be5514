#include <arckit/platform/DynamicLibrary.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ArchiverDoubleControl.h"

using namespace arckit;

namespace {
class DynamicLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { SetLibrarySearchDirs({DoubleDirectory("bare"), DoubleDirectory("full")}); }
    // The list outlives the fixture object, so it is emptied here to keep one test's directories
    // out of the next.
    void TearDown() override { SetLibrarySearchDirs({}); }
};
}  // namespace

TEST_F(DynamicLibraryTest, BareNamesAreFoundWithoutRegardToCase) {
    for (const char* name : {"TEST32.DLL", "test32.dll", "Test32.Dll"}) {
        HMODULE m = LoadLibrary(name);
        ASSERT_NE(m, nullptr) << name;
        EXPECT_NE(GetProcAddress(m, "TestOpenArchive"), nullptr);
        EXPECT_EQ(GetProcAddress(m, "TestNoSuchEntry"), nullptr);
        // The path has the file's spelling on disk, whichever case was asked for.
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
    // Eight bytes hold seven characters and the terminator; the result counts only the characters.
    EXPECT_EQ(GetModuleFileName(m, small, sizeof small), 7u);
    EXPECT_EQ(std::string(small), GetModuleFileName(m).substr(0, 7));
    FreeLibrary(m);
    // A null handle stands for the program itself. Only the directory is compared, so the
    // executable's name does not matter.
    EXPECT_EQ(GetModuleFileName(nullptr).substr(0, ProgramDirectory().size()), ProgramDirectory());
}

// As with the platform's last error, a failure on another thread leaves this thread's reason alone.
TEST_F(DynamicLibraryTest, LastLoadErrorIsPerThread) {
    ASSERT_EQ(LoadLibrary("MAINONLY32.DLL"), nullptr);
    std::string other, otherBefore = "unset";
    std::thread([&] {
        otherBefore = LastLoadError();
        EXPECT_EQ(LoadLibrary("OTHERONLY32.DLL"), nullptr);
        other = LastLoadError();
    }).join();
    // The new thread starts with no reason of its own, although the main thread has already failed
    // once.
    EXPECT_EQ(otherBefore, "");
    EXPECT_EQ(other, "OTHERONLY32.DLL: not found");
    EXPECT_EQ(LastLoadError(), "MAINONLY32.DLL: not found");
}

// Threads that set the search list while others load through it: every reader sees one whole list
// that some thread set, and every search finds what both lists agree on.
TEST_F(DynamicLibraryTest, SearchListHoldsUpUnderThreads) {
    const std::vector<std::string> shortList{DoubleDirectory("bare"), DoubleDirectory("full")};
    // The lists differ in length and order, so a mixture of the two would equal neither.
    const std::vector<std::string> longList{DoubleDirectory("full"), "/nonexistent/a",
                                            DoubleDirectory("bare"), "/nonexistent/b", "/nonexistent/c"};
    std::atomic<int> torn{0}, misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while threads run. What is captured by reference
        // outlives the threads, as they are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 400; ++i) {
                // Neighbouring threads are out of step: at i = 0, threads 0 and 2 set the long
                // list, 1 and 3 the short one.
                SetLibrarySearchDirs((i + t) % 2 ? shortList : longList);
                const std::vector<std::string> seen = LibrarySearchDirs();
                if (seen != shortList && seen != longList) ++torn;
                if (FindLibraryFile("noex32.dll") != "") ++misses;  // in neither directory
                if (FindLibraryFile("bare32.dll") != DoubleDirectory("bare") + "/BARE32.DLL") ++misses;
                if (HMODULE m = LoadLibrary("test32.dll")) {
                    FreeLibrary(m);
                } else {
                    ++misses;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(misses.load(), 0);
}
