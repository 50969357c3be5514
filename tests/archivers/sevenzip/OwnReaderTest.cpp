// Archives that 7zz writes with each of its methods, read by our own 7z reader (or by libarchive
// for the coders ours leaves to it) byte for byte: the files, the listing as 7zz lists it (method,
// packed size on a folder's first member), memory extraction, and passwords for members and headers.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "SevenZipKit.h"

using namespace arckit;

namespace sevenziptest {
namespace {

struct TTheirMember {
    std::string method;
    uint64_t packed = 0;
};

// 7zz's -slt listing by path: the method and the packed size (blank on a solid folder's later
// members, which we list as 0).
std::map<std::string, TTheirMember> TheirMembers(const std::string& archive, const std::string& password) {
    std::map<std::string, TTheirMember> members;
    std::istringstream in(RunTool("7zz l -slt " + (password.empty() ? "" : "-p" + password + " ") +
                                  Quote(archive) + " 2>/dev/null")
                              .out);
    bool inMembers = false;
    std::string path;
    for (std::string line; std::getline(in, line);) {
        if (line == "----------") inMembers = true;
        if (!inMembers) continue;
        if (line.rfind("Path = ", 0) == 0) path = line.substr(7);
        if (line.rfind("Method = ", 0) == 0) members[path].method = line.substr(9);
        if (line.rfind("Packed Size = ", 0) == 0 && line.size() > 14)
            members[path].packed = std::stoull(line.substr(14));
    }
    return members;
}

std::string Noise(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = char(random());
    return s;
}

class SevenZipOwnReader : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
        // Awkward data: incompressible bytes, text, a single byte, an empty file, an empty folder,
        // Japanese names, and an x86-looking run of E8 bytes for the branch filters.
        MakeDir(dir / "src/空のフォルダ");
        MakeDir(dir / "src/日本語");
        WriteFile(dir / "src/noise.bin", Noise(300000, 7));
        std::string text;
        for (int i = 0; i < 40000; ++i) text += "line " + std::to_string(i) + " 表示\n";
        WriteFile(dir / "src/日本語/テキスト.txt", text);
        WriteFile(dir / "src/one", "x");
        WriteFile(dir / "src/empty", "");
        std::string code;
        for (int i = 0; i < 20000; ++i) code += std::string("\xE8\x10\x20\x30\x00\x90\x48\x8B", 8);
        WriteFile(dir / "src/code.exe", code);
    }
    // Extracts with the extra switches; the files below the destination.
    std::map<std::string, std::string> Extracted(const std::string& archive, const std::string& switches,
                                                 TRun* result = nullptr) {
        const std::string out = dir / ("out-" + std::to_string(++runs));
        const TRun run = RunLine("x " + switches + " " + Dq("-o" + out + "/") + " " + Dq(archive));
        if (result)
            *result = run;
        else
            EXPECT_EQ(run.code, 0) << run.text;
        return FilesBelow(out);
    }
    TTempDir dir{"sevenzip-own"};
    int runs = 0;
};

struct TMethodCase {
    const char* label;
    const char* switches;
};

class SevenZipEveryMethod : public SevenZipOwnReader, public ::testing::WithParamInterface<TMethodCase> {};

TEST_P(SevenZipEveryMethod, ReadsByteForByteAndListsAs7zzDoes) {
    const std::string archive = dir / "m.7z";
    ASSERT_TRUE(Make7z(archive, dir / "src", GetParam().switches, "*"));
    EXPECT_EQ(Extracted(archive, ""), FilesBelow(dir / "src"));
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 2));

    const auto theirs = TheirMembers(archive, "");
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    ASSERT_NE(h, HARC(0));
    TArcMemberInfo info{};
    size_t seen = 0;
    for (int r = Dll().FindFirst(h, "*", info); r == 0; r = Dll().FindNext(h, info), ++seen) {
        std::string name = info.Info.szFileName;
        if (!name.empty() && name.back() == '/') name.pop_back();
        ASSERT_TRUE(theirs.count(name)) << name;
        const TTheirMember& their = theirs.at(name);
        const uint64_t packed = info.llCompressedSize;  // the record is packed: no reference to it
        EXPECT_EQ(packed, their.packed) << name;
        // The record holds seven characters of the method.
        EXPECT_EQ(std::string(info.Info.szMode), their.method.substr(0, 7)) << name;
    }
    EXPECT_EQ(seen, theirs.size());
    EXPECT_EQ(Dll().CloseArchive(h), 0);

    // A member deep inside a solid folder, into memory.
    std::vector<BYTE> buffer(1 << 20);
    DWORD written = 0;
    const std::string line = Dq(archive) + " " + Dq("日本語/テキスト.txt");
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), written),
              ReadFile(dir / "src/日本語/テキスト.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SevenZipEveryMethod,
    ::testing::Values(TMethodCase{"lzma", "-m0=LZMA"}, TMethodCase{"lzma2", "-m0=LZMA2"},
                      TMethodCase{"lzma2_multithreaded", "-m0=LZMA2 -mmt=4 -md=64k"},
                      TMethodCase{"ppmd", "-m0=PPMd"}, TMethodCase{"bzip2", "-m0=BZip2"},
                      TMethodCase{"bzip2_multithreaded", "-m0=BZip2 -mmt=4 -mx=9"},
                      TMethodCase{"deflate", "-m0=Deflate"}, TMethodCase{"copy", "-m0=Copy"},
                      TMethodCase{"bcj", "-mf=BCJ"}, TMethodCase{"bcj2", "-mf=BCJ2"},
                      TMethodCase{"arm64", "-mf=ARM64"}, TMethodCase{"arm", "-mf=ARM -m0=Deflate"},
                      TMethodCase{"sparc", "-mf=SPARC -m0=Copy"}, TMethodCase{"delta", "-mf=Delta:4"},
                      TMethodCase{"nonsolid", "-ms=off"}, TMethodCase{"plain_header", "-mhc=off -ms=off"}),
    [](const auto& info) { return std::string(info.param.label); });

struct TPasswordCase {
    const char* label;
    const char* switches;
    bool headersHidden;
};

class SevenZipPassword : public SevenZipOwnReader, public ::testing::WithParamInterface<TPasswordCase> {};

TEST_P(SevenZipPassword, TheRightOneReadsAndAnyOtherWritesNothing) {
    const std::string archive = dir / "p.7z";
    ASSERT_TRUE(Make7z(archive, dir / "src", GetParam().switches, "*"));
    EXPECT_EQ(Extracted(archive, "-pse\xC3\xA7ret"), FilesBelow(dir / "src"));
    for (const char* wrong : {"", "-pwrong", "-psecret"}) {
        SCOPED_TRACE(wrong);
        TRun run;
        // Only what holds no data, so nothing encrypted: the empty file (with visible headers).
        const auto files = Extracted(archive, wrong, &run);
        using TFiles = std::map<std::string, std::string>;
        const TFiles expected = GetParam().headersHidden ? TFiles{} : TFiles{{"empty", ""}};
        EXPECT_EQ(files, expected);
        EXPECT_EQ(run.code, kWarnPassword) << run.text;
    }
    const TRun listed = RunLine("l -pse\xC3\xA7ret " + Dq(archive));
    EXPECT_EQ(listed.code, 0) << listed.text;
    EXPECT_NE(listed.text.find("テキスト.txt"), std::string::npos) << listed.text;
    const TRun blind = RunLine("l " + Dq(archive));
    EXPECT_EQ(blind.code, GetParam().headersHidden ? kWarnPassword : 0) << blind.text;
    // 7zz's listing names the cipher; ours names it too.
    const auto theirs = TheirMembers(archive, "se\xC3\xA7ret");
    EXPECT_NE(theirs.at("noise.bin").method.find("7zAES"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Archives, SevenZipPassword,
                         ::testing::Values(TPasswordCase{"members", "-pse\xC3\xA7ret", false},
                                           TPasswordCase{"headers", "-pse\xC3\xA7ret -mhe=on", true},
                                           TPasswordCase{"nonsolid_headers",
                                                         "-pse\xC3\xA7ret -mhe=on -ms=off", true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sevenziptest
