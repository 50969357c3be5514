// Each writing DLL exports exactly its own entries under its own spellings.
#include <arckit/abi/ArchiverDllInterface.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ExportedNames.h"

using namespace arckit;

namespace {

// Builds the expected set from the three spellings. Because it is a set, a name produced twice
// counts once, and the order of the table does not matter.
std::set<std::string> EntrySet(const std::set<std::string>& commandSpellings,
                               const std::string& listingSpelling, const std::string& statusSpelling) {
    std::set<std::string> names = commandSpellings;
    // A row with an empty suffix is skipped; it would otherwise add the bare listing spelling,
    // such as "UnZip" for ZIP32J.DLL, whose only command spelling here is "Zip".
    for (const TArchiverEntryInfo& row : kArchiverEntries)
        if (*row.suffix) names.insert(listingSpelling + row.suffix);
    names.insert(statusSpelling + "GetVersion");
    names.insert(statusSpelling + "GetRunning");
    return names;
}

TEST(ZipWriteExports, EachDllExportsExactlyItsEntries) {
    const std::string dir = ARCKIT_ARCHIVER_DIR;
    // Whole sets are compared, so a surplus export fails the test just as a missing one does.
    EXPECT_EQ(ExportedNames(dir + "/ZIP32J.DLL"), EntrySet({"Zip"}, "UnZip", "Zip"));
    EXPECT_EQ(ExportedNames(dir + "/LMZIP32.DLL"), EntrySet({"Zip", "Unzip"}, "Unzip", "Unzip"));
}

}  // namespace
