/*
 * Checks how a file name or a file's content is turned into an archiver type, and that type names
 * survive the trip to text and back. Name cases run through one table. Content cases use names
 * such as "zipok.exe" whose ending settles nothing, so the registered checks decide: two fakes
 * that look at the name alone, and the LHA check, answered by a double of UNLHA32.DLL. The fakes
 * are registered during static initialisation, before the tests run.
 */
#include <arckit/core/ArchiverTypes.h>
#include <arckit/platform/DynamicLibrary.h>
#include <gtest/gtest.h>

#include "ArchiverDoubleControl.h"

using namespace arckit;

namespace {

// A stand-in content check for a format whose driver unit does not exist here: it accepts names
// that contain "zipok", as a ZIP DLL would accept such files.
TArchiverType FakeZipCheck(const std::string& name) {
    return name.find("zipok") != std::string::npos ? TArchiverType::atZip : TArchiverType::atNone;
}
// A name with both marks, such as "zipok-rarok.EXE", is accepted here and by the ZIP fake, so a
// test can see whose answer wins.
TArchiverType FakeRarCheck(const std::string& name) {
    return name.find("rarok") != std::string::npos ? TArchiverType::atRar : TArchiverType::atNone;
}
// Registered with a step before the LHA check although linked after it.
const bool registered = RegisterArchiverDriver({TArchiverType::atZip, nullptr, ccsZip, FakeZipCheck}) &&
                        RegisterArchiverDriver({TArchiverType::atRar, nullptr, ccsRar, FakeRarCheck});

}  // namespace

// Matching ignores case and looks at the last path component only, so "dir.d/file" has no
// extension. A numeric volume suffix is dropped and the name before it decides: "a.tar.gz.012" is
// judged as "a.tar.gz", while "a.001" leaves nothing to judge by.
TEST(DetectArchiverType, ByExtensionTable) {
    struct Case {
        const char* name;
        TArchiverType type;
    } cases[] = {
        {"ARCHIVE.LZH", TArchiverType::atLha},  {"a.tar.gz", TArchiverType::atTgz},
        {"noext", TArchiverType::atNone},       {"dir.d/file", TArchiverType::atNone},
        {"dir.d\\file", TArchiverType::atNone}, {"c:x", TArchiverType::atNone},
        {"a.gca", TArchiverType::atGCA},        {"a.7z", TArchiverType::at7z},
        {"a.Z", TArchiverType::atTgz},          {"a.taz", TArchiverType::atTgz},
        {"a.tgz", TArchiverType::atTgz},        {"lib.a", TArchiverType::atTar},
        {"x.lib", TArchiverType::atTar},        {"x.tar", TArchiverType::atTar},
        {"x.deb", TArchiverType::atTar},        {"x.rpm", TArchiverType::atTar},
        {"x.cpio", TArchiverType::atTar},       {"x.bz2", TArchiverType::atBZ2},
        {"x.gza", TArchiverType::atBga},        {"x.bza", TArchiverType::atBga},
        {"x.yz1", TArchiverType::atYz1},        {"x.rar", TArchiverType::atRar},
        {"x.arj", TArchiverType::atArj},        {"x.jar", TArchiverType::atZip},
        {"x.ear", TArchiverType::atZip},        {"x.war", TArchiverType::atZip},
        {"x.zip", TArchiverType::atZip},        {"x.cab", TArchiverType::atCab},
        {"x.lzh", TArchiverType::atLha},        {"x.lha", TArchiverType::atNone},
        {".lzh", TArchiverType::atLha},         {"x.", TArchiverType::atNone},
        {"a.tar.xz", TArchiverType::atTgz},     {"a.TXZ", TArchiverType::atTgz},
        {"a.tar.zst", TArchiverType::atTgz},    {"a.tzst", TArchiverType::atTgz},
        {"a.tar.lzma", TArchiverType::atTgz},   {"a.tlz", TArchiverType::atTgz},
        {"a.tar.lz4", TArchiverType::atTgz},    {"a.lz", TArchiverType::atNone},
        {"a.7z.001", TArchiverType::at7z},      {"a.tar.gz.012", TArchiverType::atTgz},
        {"A.LZH.001", TArchiverType::atLha},    {"a.zip.001", TArchiverType::atZip},
        {"a.001", TArchiverType::atNone},       {"dir.7z/a.001", TArchiverType::atNone},
    };
    for (const auto& c : cases) EXPECT_EQ(DetectArchiverType(c.name, true), c.type) << c.name;
}

// Keeps an LHA double in place of UNLHA32.DLL during a test; it accepts files until a test sets
// another result.
class ContentDetection : public ::testing::Test {
protected:
    std::unique_ptr<ScopedArchiverDouble> dbl = std::make_unique<ScopedArchiverDouble>("lha", "UNLHA32.DLL");
};

TEST_F(ContentDetection, LastPositiveCheckWinsWhateverTheLinkOrder) {
    ASSERT_TRUE(registered);
    EXPECT_EQ(DetectArchiverType("/x/zipok.exe", true),
              TArchiverType::atLha);  // ZIP and LHA accept: LHA
    // A result of 0 is LHA's no, which leaves ZIP as the last check to say yes.
    dbl->SetResult("CheckArchive", 0);
    EXPECT_EQ(DetectArchiverType("/x/zipok.exe", true), TArchiverType::atZip);
    EXPECT_EQ(DetectArchiverType("/x/zipok-rarok.EXE", true),
              TArchiverType::atZip);  // ZIP comes after RAR
    EXPECT_EQ(DetectArchiverType("/x/rarok.exe", true), TArchiverType::atRar);
    EXPECT_EQ(DetectArchiverType("/x/plain.exe", true), TArchiverType::atNone);
    EXPECT_EQ(DetectArchiverType("/x/plain.bin", false), TArchiverType::atNone);
}

TEST_F(ContentDetection, MissingDllMakesItsCheckAnswerNo) {
    // With the double out of reach, the LHA check has no DLL to ask; its no must leave ZIP's
    // earlier yes standing.
    SetLibrarySearchDirs({"/nonexistent"});
    if (!FindLibraryFile("UNLHA32.DLL").empty())
        GTEST_SKIP() << "an UNLHA32.DLL is installed on this machine";
    EXPECT_EQ(DetectArchiverType("/x/zipok.exe", true), TArchiverType::atZip);
}

TEST(ArchiverTypeNames, RoundTrip) {
    // Relies on the enumerators running from 0 without gaps and on atAutoDetect being last; a type
    // added after it would not be covered.
    for (int i = 0; i <= int(TArchiverType::atAutoDetect); ++i) {
        TArchiverType t;
        // ASSERT rather than EXPECT, since t holds no value to compare unless the parse succeeded.
        ASSERT_TRUE(TryParseArchiverType(ArchiverTypeName(TArchiverType(i)), t));
        EXPECT_EQ(int(t), i);
    }
    TArchiverType t;
    EXPECT_FALSE(TryParseArchiverType("atFoo", t));
    EXPECT_STREQ(ArchiverTypeName(TArchiverType::atBZ2), "atBZ2");
}
