#include <arckit/abi/ArchiverDllInterface.h>
#include <arckit/platform/DynamicLibrary.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ExportedNames.h"

using namespace arckit;

namespace {

// The names a DLL exports when its command entry carries each of commandSpellings and its
// suffixed and status entries carry listingSpelling.
std::set<std::string> EntrySet(const std::set<std::string>& commandSpellings,
                               const std::string& listingSpelling) {
    std::set<std::string> names = commandSpellings;
    for (const TArchiverEntryInfo& row : kArchiverEntries)
        if (*row.suffix) names.insert(listingSpelling + row.suffix);
    names.insert(listingSpelling + "GetVersion");
    names.insert(listingSpelling + "GetRunning");
    return names;
}

}  // namespace

TEST(EntryExports, EachDllExportsExactlyItsEntriesUnderItsSpellings) {
    struct Case {
        std::string path;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {std::string(ARCKIT_ARCHIVER_DIR) + "/UNLHA32.DLL", EntrySet({"Unlha"}, "Unlha")},
        {ARCKIT_SPELLED_DLL, EntrySet({"Zip", "Unzip"}, "Unzip")},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportedNames(c.path), c.expected) << c.path;
}

// Every spelling of the command entry reaches the DLL's one runtime, as its status entries do.
TEST(EntryExports, EverySpellingReachesTheOneRuntime) {
    HMODULE module = LoadLibrary(ARCKIT_SPELLED_DLL);
    ASSERT_NE(module, nullptr) << LastLoadError();
    using TGetVersion = WORD (*)();
    const auto version = reinterpret_cast<TGetVersion>(GetProcAddress(module, "UnzipGetVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 123);
    std::string outputs[2];
    int results[2] = {};
    const char* spellings[2] = {"Zip", "Unzip"};
    for (int i = 0; i < 2; ++i) {
        const auto command = reinterpret_cast<TArcCommandProc>(GetProcAddress(module, spellings[i]));
        ASSERT_NE(command, nullptr) << spellings[i];
        char output[256] = {};
        results[i] = command(nullptr, "no-such-verb archive.lzh", output, sizeof output);
        outputs[i] = output;
    }
    EXPECT_NE(results[0], 0);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(outputs[0], outputs[1]);
    // The listing entries are the runtime's too: a handle it never gave is refused.
    const auto close = reinterpret_cast<TArcCloseArchiveProc>(GetProcAddress(module, "UnzipCloseArchive"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close(reinterpret_cast<HARC>(uintptr_t(0x42))), kErrHarcNotOpened);
    FreeLibrary(module);
}
