/*
 * Drives TArchiverDll against scripted doubles of archiver DLLs to pin down when it loads the
 * module, when it resolves entry points and how it completes member records. A test usually
 * scripts members or results on an ArchiverDouble, calls the binding under the same DLL name, and
 * then checks records, exceptions, entry pointers or the double's call log. The fixture sets the
 * library search path and the time zone, which are shared by the whole process, and puts them back
 * afterwards.
 */
#include <arckit/abi/ResultCodes.h>
#include <arckit/core/ArchiverDll.h>
#include <arckit/core/ArchiverErrors.h>
#include <arckit/core/ArchiverMessages.h>
#include <arckit/platform/DynamicLibrary.h>
#include <arckit/platform/FileTime.h>
#include <arckit/platform/Format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArchiverDoubleControl.h"

using namespace arckit;

namespace {

class ArchiverDllTest : public ::testing::Test {
protected:
    void SetUp() override {
        // All variants of the double are searchable at once, so a test picks one by its DLL file
        // name alone.
        SetLibrarySearchDirs({DoubleDirectory("full"), DoubleDirectory("noex"), DoubleDirectory("bare"),
                              DoubleDirectory("nofindnext")});
        // The comma keeps both assignments under the if. The value is copied because setenv may
        // invalidate what getenv returned, and the flag tells an unset TZ from an empty one.
        if (const char* tz = std::getenv("TZ")) savedTz_ = tz, hadTz_ = true;
        // DOS date fields carry no zone and are read as local time, so the expected Unix times
        // hold only in a fixed zone. Tokyo is UTC+9 without daylight saving: 07:08:10 on 6 May
        // 2024 is 22:08:10 UTC on 5 May, which is 1714946890.
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
    }
    void TearDown() override {
        SetLibrarySearchDirs({});
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps the zone it last read, so restoring the variable needs this call to
        // take effect for later tests.
        tzset();
    }

    // Opens, lists and closes as the views do.
    static std::vector<TArcMemberInfo> List(TArchiverDll& dll) {
        std::vector<TArcMemberInfo> members;
        HARC h = dll.OpenArchive(nullptr, "/data/a.lzh", 0);
        // An ASSERT macro would not compile here, because it returns without a value and this
        // function returns a vector.
        EXPECT_NE(h, nullptr);
        TArcMemberInfo info{};
        // Zero means a record was delivered and any other answer ends the listing, so two members
        // take one FindFirst and two FindNext calls. The same record is refilled each time, and
        // push_back stores a copy of it.
        for (int r = dll.FindFirst(h, "*.*", info); r == 0; r = dll.FindNext(h, info))
            members.push_back(info);
        dll.CloseArchive(h);
        return members;
    }

    bool hadTz_ = false;
    std::string savedTz_;
};

}  // namespace

TEST_F(ArchiverDllTest, ListsMembersWithTheExEntriesAnswers) {
    ArchiverDouble dbl("TEST32.DLL");
    auto m = ArchiverDouble::Member("docs/readme.txt", 0xFFFFFFFFu, 10);
    m.hasEx = 1;
    // 5 GiB is 5368709120 bytes, more than 32 bits can hold, so this size cannot have come from
    // the narrow field. The three times differ from each other so that a mix-up between the
    // getters would show.
    m.size64 = 5ull << 30;
    m.packed64 = 3ull << 30;
    m.writeTime = UInt64ToFileTime(1111);
    m.accessTime = UInt64ToFileTime(2222);
    m.createTime = UInt64ToFileTime(3333);
    dbl.AddMember(m);
    dbl.AddMember(ArchiverDouble::Member("b.txt"));

    TArchiverDll dll("Test 形式書庫", "TEST32.DLL", "Test");
    const auto members = List(dll);
    ASSERT_EQ(members.size(), 1u + 0u + 1u);
    EXPECT_STREQ(members[0].Info.szFileName, "docs/readme.txt");
    EXPECT_EQ(uint64_t{members[0].llOriginalSize}, 5ull << 30);
    EXPECT_EQ(uint64_t{members[0].llCompressedSize}, 3ull << 30);
    EXPECT_EQ(FileTimeToUInt64(members[0].ftLastWriteTime), 1111u);
    EXPECT_EQ(FileTimeToUInt64(members[0].ftLastAccessTime), 2222u);
    EXPECT_EQ(FileTimeToUInt64(members[0].ftCreationTime), 3333u);
    // Comparing the whole log also fixes the order and proves that the archive is opened and
    // closed exactly once.
    EXPECT_EQ(dbl.CallLog(),
              "OpenArchive(/data/a.lzh,0x0)\nFindFirst(*.*)\nFindNext\nFindNext\nCloseArchive(0x5000)\n");
}

TEST_F(ArchiverDllTest, WithoutExEntriesRecordsAreCompletedFromDosFieldsAndNarrowSizes) {
    ArchiverDouble dbl("NOEX32.DLL");
    // 4000000000 fits an unsigned 32-bit field but not a signed one; widening it as signed would
    // give -294967296.
    dbl.AddMember(ArchiverDouble::Member("a.txt", 4000000000u, 123));
    auto zero = ArchiverDouble::Member("zero.txt", 0, 0);
    // A zero DOS stamp has month 0 and day 0, which is no date, so all three times are expected to
    // be 0 instead of a converted value.
    zero.dosDate = zero.dosTime = 0;
    dbl.AddMember(zero);

    TArchiverDll dll("Noex", "NOEX32.DLL", "Noex");
    const auto members = List(dll);
    ASSERT_EQ(members.size(), 2u);
    // 2024-05-06 07:08:10 in Tokyo.
    for (const FILETIME t :
         {members[0].ftLastWriteTime, members[0].ftLastAccessTime, members[0].ftCreationTime})
        EXPECT_EQ(FileTimeToUnixTime(t), 1714946890);
    EXPECT_EQ(uint64_t{members[0].llOriginalSize}, 4000000000ull);
    EXPECT_EQ(uint64_t{members[0].llCompressedSize}, 123ull);
    for (const FILETIME t :
         {members[1].ftLastWriteTime, members[1].ftLastAccessTime, members[1].ftCreationTime})
        EXPECT_EQ(FileTimeToUInt64(t), 0u);
}

TEST_F(ArchiverDllTest, FailedFindLeavesTheRecordAsTheDllLeftIt) {
    ArchiverDouble dbl("TEST32.DLL");
    dbl.SetResult("FindFirst", 1);
    TArchiverDll dll("Test", "TEST32.DLL", "Test");
    TArcMemberInfo info;
    // The fill pattern makes any write visible. With a zeroed record, a size completed to 0 after
    // the failed call would go unnoticed.
    std::memset(&info, 0xAB, sizeof info);
    HARC h = dll.OpenArchive(nullptr, "a", 0);
    EXPECT_EQ(dll.FindFirst(h, "*", info), 1);
    EXPECT_EQ(uint64_t{info.llOriginalSize}, 0xABABABABABABABABull);
}

TEST_F(ArchiverDllTest, UnloadClearsEveryPointerAndTheNextOpenLoadsAgain) {
    ArchiverDouble dbl("TEST32.DLL");
    dbl.AddMember(ArchiverDouble::Member("a.txt"));
    TArchiverDll dll("Test", "TEST32.DLL", "Test");
    // Entries are resolved on first use, so every one must be called before the loop below can
    // expect a pointer. List covers the handle and find entries and also loads the module, which
    // some of the calls after it do not do themselves.
    List(dll);
    dll.SetOwnerWindowEx(nullptr, nullptr);
    dll.KillOwnerWindowEx(nullptr);
    dll.SetEnumMembersProc64(nullptr, kEnumMemberInfoSize);
    dll.ClearEnumMembersProc64();
    dll.GetFileNameEx(nullptr, nullptr, 0);
    dll.CheckArchive("a", 0);
    dll.GetArchiveType("a");
    dll.Command(nullptr, "a", "x", nullptr, 0);
    DWORD written = 0;
    dll.ExtractMem(nullptr, "x", nullptr, 0, nullptr, nullptr, &written);
    for (int i = 0; i < TCustomArchiverDll::kEntryCount; ++i) EXPECT_NE(dll.EntryPointer(i), nullptr) << i;

    // Pointers kept past this call would lead into a released module. Null ones make the next use
    // look the entry up again.
    dll.Unload();
    EXPECT_EQ(dll.Module, nullptr);
    for (int i = 0; i < TCustomArchiverDll::kEntryCount; ++i) EXPECT_EQ(dll.EntryPointer(i), nullptr) << i;

    HARC h = dll.OpenArchive(nullptr, "again", 0);
    EXPECT_NE(h, nullptr);
    EXPECT_NE(dll.Module, nullptr);
    EXPECT_NE(dll.OpenArchiveProc, nullptr);
    dll.CloseArchive(h);
}

TEST_F(ArchiverDllTest, MissingOptionalEntryAnswersZeroAndIsLookedUpAgain) {
    ArchiverDouble dbl("BARE32.DLL");
    TArchiverDll dll("Bare", "BARE32.DLL", "Bare");
    // The optional operations do not load the module themselves. Without this call their zeros
    // would only show that no module was loaded, not that the entry is missing from one.
    dll.Load();
    EXPECT_EQ(dll.SetOwnerWindowEx(reinterpret_cast<HWND>(1), nullptr), 0);
    EXPECT_EQ(dll.KillOwnerWindowEx(reinterpret_cast<HWND>(1)), 0);
    EXPECT_EQ(dll.SetEnumMembersProc64(nullptr, kEnumMemberInfoSize), 0);
    EXPECT_EQ(dll.ClearEnumMembersProc64(), 0);
    FILETIME ft;
    uint64_t size;
    EXPECT_EQ(dll.GetWriteTimeEx(nullptr, ft), 0);
    EXPECT_EQ(dll.GetOriginalSizeEx(nullptr, size), 0);
    EXPECT_EQ(dll.SetOwnerWindowExProc, nullptr);
    EXPECT_FALSE(dbl.Called("SetOwnerWindowEx"));

    // A pointer left null by a failed look-up is looked up again, here in a module that has it.
    void* entry = nullptr;
    // The last argument says whether the entry is required. With false, a miss returns false and
    // leaves the pointer null. The last call below passes true for the same missing name and still
    // succeeds, because the pointer is already set by then.
    EXPECT_FALSE(ResolveEntry(entry, dll.Module, "BareSetOwnerWindowEx", false));
    EXPECT_EQ(entry, nullptr);
    HMODULE full = LoadLibrary("TEST32.DLL");
    EXPECT_TRUE(ResolveEntry(entry, full, "TestSetOwnerWindowEx", false));
    EXPECT_NE(entry, nullptr);
    // A resolved pointer stays, whatever module is asked next.
    EXPECT_TRUE(ResolveEntry(entry, dll.Module, "BareSetOwnerWindowEx", true));
    FreeLibrary(full);
}

TEST_F(ArchiverDllTest, MissingDllRaisesBeforeAnyEntryIsLookedUp) {
    TArchiverDll dll("LHA 形式書庫", "NOSUCH32.DLL", "Unlha");
    try {
        dll.OpenArchive(nullptr, "a.lzh", 0);
        FAIL() << "no exception";
    } catch (const EEntryNotFound&) {
        FAIL() << "looked up an entry";
    } catch (const ENoArchiverDLL& e) {
        // The message is built from the first two constructor arguments, the display name and the
        // DLL file name; the entry prefix plays no part.
        EXPECT_EQ(e.Message, Format(ArchiverMessages::NoArchiverDll, {"LHA 形式書庫", "NOSUCH32.DLL"}));
    }
    EXPECT_EQ(dll.Module, nullptr);
    EXPECT_EQ(dll.OpenArchiveProc, nullptr);
    // Every later load tries again.
    EXPECT_THROW(dll.Load(), ENoArchiverDLL);
}

TEST_F(ArchiverDllTest, MissingRequiredEntryNamesModulePathAndFullEntryName) {
    ArchiverDouble dbl("NONEXT32.DLL");
    dbl.AddMember(ArchiverDouble::Member("a.txt"));
    TArchiverDll dll("Nonext", "NONEXT32.DLL", "Nonext");
    HARC h = dll.OpenArchive(nullptr, "a", 0);
    TArcMemberInfo info{};
    // Opening and finding work although FindNext is absent, since each entry is looked up only
    // when it is first called. The assertion makes sure the exception below comes from FindNext
    // alone.
    ASSERT_EQ(dll.FindFirst(h, "*", info), 0);
    try {
        dll.FindNext(h, info);
        FAIL() << "no exception";
    } catch (const EEntryNotFound& e) {
        // The entry name is the binding's prefix joined to the operation, "Nonext" + "FindNext",
        // and the module is named by the full path it was found under, not by the bare file name.
        EXPECT_EQ(e.Message, Format(ArchiverMessages::EntryNotFound,
                                    {DoubleDirectory("nofindnext") + "/NONEXT32.DLL", "NonextFindNext"}));
    }
}

TEST_F(ArchiverDllTest, CommandPassesNullBufferForSizeZero) {
    ArchiverDouble dbl("TEST32.DLL");
    dbl.SetOutputText("done: 3 files");
    dbl.SetResult("Command", kErrUserCancel);
    TArchiverDll dll("Test", "TEST32.DLL", "Test");
    char buffer[6] = "xxxxx";
    // With size 0 the DLL is handed null in place of the buffer, so the caller's text stays as it
    // was. The scripted result comes back unchanged.
    EXPECT_EQ(dll.Command(nullptr, "a.lzh", "x a.lzh", buffer, 0), kErrUserCancel);
    EXPECT_STREQ(buffer, "xxxxx");
    // Six bytes hold five characters and the terminator, so "done: 3 files" is cut to "done:".
    EXPECT_EQ(dll.PackCommand(nullptr, "a.lzh", "u a.lzh", buffer, sizeof buffer), kErrUserCancel);
    EXPECT_STREQ(buffer, "done:");
    // Both calls are logged as Command, which shows that PackCommand goes through the same DLL
    // entry.
    EXPECT_NE(dbl.CallLog().find("Command(x a.lzh,0,null,0x0)"), std::string::npos);
    EXPECT_NE(dbl.CallLog().find("Command(u a.lzh,6,buffer,0x0)"), std::string::npos);
}

// Which operations load the DLL themselves and which rely on an earlier one having loaded it. The
// ones that do not load find nothing in a binding that was never loaded: a required entry raises,
// an optional one answers 0.
TEST_F(ArchiverDllTest, OnlyTheLoadingOperationsLoadTheDll) {
    ArchiverDouble dbl("TEST32.DLL");
    struct Case {
        const char* operation;
        bool loads;
        bool raises;  // a required entry that it looks up in no module
        std::function<void(TArchiverDll&)> call;
    };
    // The lambdas capture these by reference, so they must outlive the table.
    FILETIME time{};
    uint64_t size = 0;
    TArcMemberInfo info{};
    DWORD written = 0;
    // FindNext with {false, true} leaves Module null and raises, while KillOwnerWindowEx with
    // {false, false} also leaves it null but returns quietly.
    const std::vector<Case> cases = {
        {"Command", true, false, [](TArchiverDll& d) { d.Command(nullptr, "a", "x", nullptr, 0); }},
        {"PackCommand", true, false, [](TArchiverDll& d) { d.PackCommand(nullptr, "a", "u", nullptr, 0); }},
        {"CheckArchive", true, false, [](TArchiverDll& d) { d.CheckArchive("a", 0); }},
        {"CloseArchive", true, false, [](TArchiverDll& d) { d.CloseArchive(nullptr); }},
        {"ExtractMem", false, true,
         [&](TArchiverDll& d) { d.ExtractMem(nullptr, "x", nullptr, 0, nullptr, nullptr, &written); }},
        {"FindFirst", true, false, [&](TArchiverDll& d) { d.FindFirst(nullptr, "*", info); }},
        {"FindNext", false, true, [&](TArchiverDll& d) { d.FindNext(nullptr, info); }},
        {"KillOwnerWindowEx", false, false, [](TArchiverDll& d) { d.KillOwnerWindowEx(nullptr); }},
        {"OpenArchive", true, false, [](TArchiverDll& d) { d.CloseArchive(d.OpenArchive(nullptr, "a", 0)); }},
        {"SetOwnerWindowEx", false, false, [](TArchiverDll& d) { d.SetOwnerWindowEx(nullptr, nullptr); }},
        {"GetWriteTimeEx", false, false, [&](TArchiverDll& d) { d.GetWriteTimeEx(nullptr, time); }},
        {"GetCreateTimeEx", false, false, [&](TArchiverDll& d) { d.GetCreateTimeEx(nullptr, time); }},
        {"GetAccessTimeEx", false, false, [&](TArchiverDll& d) { d.GetAccessTimeEx(nullptr, time); }},
        {"GetOriginalSizeEx", false, false, [&](TArchiverDll& d) { d.GetOriginalSizeEx(nullptr, size); }},
        {"GetCompressedSizeEx", false, false, [&](TArchiverDll& d) { d.GetCompressedSizeEx(nullptr, size); }},
        {"GetArchiveType", true, false, [](TArchiverDll& d) { d.GetArchiveType("a"); }},
        {"SetEnumMembersProc64", true, false,
         [](TArchiverDll& d) { d.SetEnumMembersProc64(nullptr, kEnumMemberInfoSize); }},
        {"ClearEnumMembersProc64", true, false, [](TArchiverDll& d) { d.ClearEnumMembersProc64(); }},
        {"GetFileNameEx", false, false, [](TArchiverDll& d) { d.GetFileNameEx(nullptr, nullptr, 0); }},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh binding, because a module loaded by an earlier case would hide
        // whether this operation loads it.
        TArchiverDll dll("Test", "TEST32.DLL", "Test");
        bool raised = false;
        try {
            // Only a missing entry counts as raised; a failure to load the DLL is not caught here
            // and would fail the test.
            c.call(dll);
        } catch (const EEntryNotFound&) {
            raised = true;
        }
        // Checked after the call even when it raised, so a raising operation must also have left
        // the module unloaded.
        EXPECT_EQ(dll.Module != nullptr, c.loads) << c.operation;
        EXPECT_EQ(raised, c.raises) << c.operation;
    }
}
