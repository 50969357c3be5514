// Listing and extracting archives that 7zz makes in the test, and every 7z file of the corpus,
// through "7-zip32.dll" as the library binds it.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "SevenZipKit.h"

using namespace arckit;

namespace sevenziptest {
namespace {

std::string Text(int lines, const std::string& word) {
    std::string s;
    for (int i = 0; i < lines; ++i) s += word + " line " + std::to_string(i) + "\n";
    return s;
}

// Lets a folder compare equal whether a listing writes "sub/" or "sub". The result is a set, so
// comparisons made with it speak of which names occur, not of their order or how often.
std::set<std::string> WithoutFolderSlash(const std::vector<std::string>& names) {
    std::set<std::string> out;
    for (std::string n : names) {
        while (n.size() > 1 && n.back() == '/') n.pop_back();
        out.insert(n);
    }
    return out;
}

class SevenZipRead : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp returns here and keeps the test body from running, so the bodies can
        // take the source files and the tool for granted.
        if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
        MakeDir(dir / "src/sub");
        WriteFile(dir / "src/a.txt", Text(500, "alpha"));
        // A run of 70000 equal bytes, which is longer than 65536, followed by text, so that both a
        // long repeat and ordinary data have to come back from one member.
        WriteFile(dir / "src/sub/b.bin", std::string(70000, '\x01') + Text(50, "beta"));
        WriteFile(dir / "src/empty", "");
    }
    std::map<std::string, std::string> Extracted(const std::string& archive, const std::string& verb = "x") {
        // The counter gives each call a destination of its own, so a second extraction in the same
        // test cannot pass on files that the first one left.
        const std::string out = dir / ("out-" + std::to_string(++runs));
        const TRun run = RunLine(verb + " -ms=off " + Dq("-o" + out + "/") + " " + Dq(archive));
        // EXPECT and not ASSERT, since ASSERT can only be used in a function that returns void.
        // After a failed run the caller still gets whatever files there are.
        EXPECT_EQ(run.code, 0) << run.text;
        return FilesBelow(out);
    }
    TTempDir dir{"sevenzip-read"};
    int runs = 0;
};

struct TMethod {
    const char* label;
    const char* switches;
};

// WithParamInterface and not TestWithParam, which would bring in ::testing::Test a second time
// beside the one SevenZipRead already derives from.
class SevenZipMethods : public SevenZipRead, public ::testing::WithParamInterface<TMethod> {};

TEST_P(SevenZipMethods, ListAndExtractWhat7zzWrote) {
    const std::string archive = dir / "m.7z";
    ASSERT_TRUE(Make7z(archive, dir / "src", GetParam().switches, "a.txt sub empty"));
    // The folder "sub" counts as a member of the listing but has no place in the map of extracted
    // files below, which tells of it only through "sub/b.bin".
    EXPECT_EQ(WithoutFolderSlash(ListNames(archive)),
              (std::set<std::string>{"a.txt", "sub", "sub/b.bin", "empty"}));
    const auto files = Extracted(archive);
    EXPECT_EQ(files, (std::map<std::string, std::string>{{"a.txt", ReadFile(dir / "src/a.txt")},
                                                         {"empty", ""},
                                                         {"sub/b.bin", ReadFile(dir / "src/sub/b.bin")}}));
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores. The bcj case chains a filter before its coder, and nonsolid also leaves the
// header uncompressed.
INSTANTIATE_TEST_SUITE_P(Methods, SevenZipMethods,
                         ::testing::Values(TMethod{"lzma2", "-m0=LZMA2"}, TMethod{"ppmd", "-m0=PPMd"},
                                           TMethod{"bzip2", "-m0=BZip2"}, TMethod{"deflate", "-m0=Deflate"},
                                           TMethod{"bcj", "-mf=BCJ -m0=LZMA"}, TMethod{"copy", "-m0=Copy"},
                                           TMethod{"nonsolid", "-ms=off -mhc=off"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SevenZipRead, HandlesGiveTheWholeSizeAndTimeOfEachMember) {
    // The time has to be set before the archive is made, because 7zz stores what the file has at
    // that moment.
    SetMtime(dir / "src/a.txt", 1234567890);
    const std::string archive = dir / "ex.7z";
    ASSERT_TRUE(Make7z(archive, dir / "src", "", "a.txt"));
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    ASSERT_NE(h, HARC(0));
    TArcMemberInfo info{};
    ASSERT_EQ(Dll().FindFirst(h, "*", info), 0);
    uint64_t size = 0;
    FILETIME written{};
    // The calls on the handle name no member: they answer for the one the search stands on, so
    // FindFirst has to succeed first.
    EXPECT_TRUE(Dll().GetOriginalSizeEx(h, size));
    EXPECT_EQ(size, ReadFile(dir / "src/a.txt").size());
    EXPECT_TRUE(Dll().GetWriteTimeEx(h, written));
    const uint64_t ticks = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    // A FILETIME counts steps of 100 ns from 1601, so dividing by 10000000 gives seconds, and
    // 11644473600 of them lie before 1970. Here 12879041490 - 11644473600 = 1234567890.
    EXPECT_EQ(ticks / 10000000 - 11644473600ULL, 1234567890ULL);
    // The archive holds one member, so the next step finds nothing and says so with -1, where 0
    // would mean another match.
    EXPECT_EQ(Dll().FindNext(h, info), -1);
    EXPECT_EQ(Dll().CloseArchive(h), 0);
}

TEST_F(SevenZipRead, ExtractWithoutFoldersPutsEveryFileInTheDestination) {
    const std::string archive = dir / "e.7z";
    // With "e" the folder part of a name is dropped and sub/b.bin lands as b.bin. The two files
    // have different base names, so neither can overwrite the other.
    ASSERT_TRUE(Make7z(archive, dir / "src", "", "a.txt sub"));
    EXPECT_EQ(Extracted(archive, "e"),
              (std::map<std::string, std::string>{{"a.txt", ReadFile(dir / "src/a.txt")},
                                                  {"b.bin", ReadFile(dir / "src/sub/b.bin")}}));
}

TEST_F(SevenZipRead, NamesComeOutInUtf8AsTheArchiveStoresThemInUtf16) {
    // Shift-JIS-era names: trail bytes 0x5C (表, ソ, 能), half-width kana, NEC specials, the wave
    // dash that code pages map two ways; and names beyond the BMP.
    const std::vector<std::string> names{"表示.txt", "ソフト", "能力/ｶﾀｶﾅ.txt", "①～.txt", "😀.txt"};
    MakeDir(dir / "names/ソフト");
    MakeDir(dir / "names/能力");
    // Each file holds its own path as its contents, so data that comes out under another member's
    // name shows up in the checks at the end.
    for (const char* n : {"表示.txt", "能力/ｶﾀｶﾅ.txt", "①～.txt", "😀.txt", "ソフト/x"})
        WriteFile(dir / ("names/" + std::string(n)), n);
    const std::string archive = dir / "names.7z";
    ASSERT_TRUE(Make7z(archive, dir / "names", "", "*"));
    const auto listed = WithoutFolderSlash(ListNames(archive));
    for (const std::string& n : names) EXPECT_TRUE(listed.count(n)) << n;
    const auto files = Extracted(archive);
    EXPECT_EQ(files.at("能力/ｶﾀｶﾅ.txt"), "能力/ｶﾀｶﾅ.txt");
    EXPECT_EQ(files.at("①～.txt"), "①～.txt");
    EXPECT_EQ(files.at("😀.txt"), "😀.txt");
}

TEST_F(SevenZipRead, EncryptedMembersAndHeadersNeedAPassword) {
    const std::string members = dir / "members.7z", headers = dir / "headers.7z";
    ASSERT_TRUE(Make7z(members, dir / "src", "-psecret", "a.txt"));
    ASSERT_TRUE(Make7z(headers, dir / "src", "-psecret -mhe=on", "a.txt"));
    for (const std::string& archive : {members, headers}) {
        // Both archives extract to the same folder. That works only because neither may write
        // anything: a file left by the first would fail the check for the second as well.
        const std::string out = dir / "enc";
        const TRun run = RunLine("x -ms=off " + Dq("-o" + out + "/") + " " + Dq(archive));
        EXPECT_EQ(run.code, kWarnPassword) << archive;
        // With hidden headers not even the names can be read, so the message asks for a password.
        // With visible ones the member is known and reported as encrypted.
        EXPECT_NE(run.text.find(archive == headers ? "password needed" : "encrypted"), std::string::npos)
            << run.text;
        EXPECT_TRUE(FilesBelow(out).empty()) << "nothing of an encrypted member is written";
    }
    // The members are listed with the encrypted flag; a file with encrypted headers is no archive
    // we can open.
    EXPECT_EQ(ListNames(members), (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(Dll().OpenArchive(nullptr, headers, 0), HARC(0));
}

TEST_F(SevenZipRead, AFilterLibarchiveDoesNotHaveIsAMethodNotDamage) {
    const std::string archive = dir / "arm64.7z";
    // ARM64 over PPMd: libarchive reads PPMd but has no ARM64.
    ASSERT_TRUE(Make7z(archive, dir / "src", "-mf=ARM64 -m0=PPMd", "a.txt"));
    const TRun run = RunLine("x -ms=off " + Dq("-o" + (dir / "arm") + "/") + " " + Dq(archive));
    // The code must be the one for an unsupported method, so that a user is not told that an
    // intact archive is broken.
    EXPECT_EQ(run.code, kWarnMethod) << run.text;
    EXPECT_TRUE(FilesBelow(dir / "arm").empty());
}

TEST(SevenZipCorpus, EveryArchiveListsAs7zzListsItAndTests) {
    SKIP_WITHOUT_CORPUS();
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir())) {
        const std::string path = entry.path().string();
        const std::string name = entry.path().filename().string();
        if (name.find("7zip") == std::string::npos) continue;
        ++seen;
        const TRun tested = RunLine("t -ms=off " + Dq(path));
        // Encrypted and malformed files end here or just below with their expected code, so the
        // comparison of listings is reached only by archives that must test without error. A name
        // with both words counts as encrypted.
        if (name.find("encryption") != std::string::npos) {
            EXPECT_EQ(tested.code, kWarnPassword) << name;
            continue;
        }
        if (name.find("malformed") != std::string::npos) {
            EXPECT_EQ(tested.code, kErrHeaderBroken) << name << ": " << tested.text;
            continue;
        }
        EXPECT_EQ(tested.code, 0) << name << ": " << tested.text;
        // bsdtar does not look for an archive behind an ELF stub; 7zz does.
        const auto theirs = WithoutFolderSlash(TheirNames(path));
        EXPECT_EQ(WithoutFolderSlash(ListNames(path)), theirs) << name;
    }
    // Without a lower bound, an empty folder or renamed files would let the loop check nothing and
    // still pass.
    EXPECT_GE(seen, 10);
}

}  // namespace
}  // namespace sevenziptest
