// Hostile 7z archives: member paths that leave the destination, symlinks pointing out, headers
// that claim huge counts, truncated and bit-flipped files, a solid block that holds more than it
// declares. Nothing may crash or hang, and nothing may be written outside the destination.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "SevenZipKit.h"

using namespace arckit;

namespace sevenziptest {
namespace {

class SevenZipHostile : public ::testing::Test {
protected:
    TRun Extract(const std::string& archive) {
        return RunLine("x -aoa -ms=off " + Dq("-o" + out + "/") + " " + Dq(archive));
    }
    // Everything in the scratch folder apart from the destination and the archives themselves.
    std::vector<std::string> OutsideTheDestination() const {
        std::vector<std::string> found;
        for (const std::string& name : dir.List())
            if (name != "out" && name != "src" && name.find(".7z") == std::string::npos)
                found.push_back(name);
        return found;
    }
    TTempDir dir{"sevenzip-hostile"};
    std::string out = dir / "out/dest";
};

TEST_F(SevenZipHostile, MemberPathsThatLeaveTheDestinationAreRefused) {
    const std::string archive = dir / "paths.7z";
    WriteHostile7z(archive, {{"../escaped.txt", "x", ""},
                             {"sub/../../escaped2.txt", "x", ""},
                             {dir / "absolute.txt", "x", ""},
                             {"back\\..\\..\\slash.txt", "literal name on Linux", ""},
                             {"fine.txt", "fine", ""}});
    const TRun run = Extract(archive);
    EXPECT_EQ(run.code, kErrUnsafeName) << run.text;
    EXPECT_EQ(OutsideTheDestination(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(dir / "out/escaped.txt"));
    const auto files = FilesBelow(out);
    EXPECT_EQ(files.at("fine.txt"), "fine");
    // A backslash is a character of a Linux file name, never a folder delimiter that could climb.
    EXPECT_EQ(files.count("back\\..\\..\\slash.txt"), 1U);
}

TEST_F(SevenZipHostile, NothingIsWrittenThroughASymlinkThatPointsOut) {
    const std::string archive = dir / "links.7z";
    WriteHostile7z(archive, {{"up", "", "../.."},
                             {"up/planted.txt", "through the link", ""},
                             {"abs", "", dir.Path()},
                             {"inside", "", "fine.txt"},
                             {"fine.txt", "fine", ""}});
    const TRun run = Extract(archive);
    EXPECT_EQ(run.code, kErrUnsafeName) << run.text;
    EXPECT_EQ(OutsideTheDestination(), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::is_symlink(out + "/up"));
    EXPECT_FALSE(std::filesystem::is_symlink(out + "/abs"));
    EXPECT_EQ(std::filesystem::read_symlink(out + "/inside"), "fine.txt");
}

std::string ManyStreamsHeader(int folders, uint64_t streamsPerFolder) {
    std::string h("\x01\x04\x06", 3);
    h += Number(0) + Number(uint64_t(folders)) + "\x09";
    for (int i = 0; i < folders; ++i) h += Number(1);
    h += std::string("\0\x07\x0B", 3) + Number(uint64_t(folders)) + '\0';
    for (int i = 0; i < folders; ++i) h += std::string("\x01\x01\x00", 3);  // one coder: copy
    h += '\x0C';
    for (int i = 0; i < folders; ++i) h += Number(1);
    h += std::string("\0\x08\x0D", 3);
    for (int i = 0; i < folders; ++i) h += Number(streamsPerFolder);
    h += std::string("\0\0\x05", 3) + Number(streamsPerFolder) + std::string(2, '\0');
    return h;
}

TEST_F(SevenZipHostile, HeadersClaimingHugeCountsAreDamage) {
    struct TCase {
        const char* what;
        std::string header;
    };
    // kHeader, then the one property that claims the count, cut short right after it.
    const TCase cases[] = {
        {"files", std::string("\x01\x05", 2) + Number(99999999) + std::string(2, '\0')},
        {"pack streams", std::string("\x01\x04\x06", 3) + Number(0) + Number(uint64_t(1) << 32) + "\x09" +
                             Number(1) + Number(1) + std::string(3, '\0')},
        {"folders", std::string("\x01\x04\x07\x0B", 4) + Number(uint64_t(1) << 40) + std::string(4, '\0')},
        {"substreams", std::string("\x01\x04\x08\x0D", 4) + Number(uint64_t(1) << 62) + std::string(3, '\0')},
        // Eight one-byte copy folders of 99,999,999 streams each and as many files, no sizes:
        // libarchive alone takes gigabytes for this and does not come back.
        {"streams of many folders", ManyStreamsHeader(8, 99999999)},
        // A million files with data (empty names, two bytes each) and no stream for any of them:
        // refused before a record is made for each (they once took some 170 MB).
        {"files with data and no streams", std::string("\x01\x05", 2) + Number(1000000) + "\x11" +
                                               Number(2000001) + std::string(2000001, '\0') +
                                               std::string(2, '\0')},
    };
    for (const TCase& c : cases) {
        const std::string archive = dir / (std::string(c.what) + ".7z");
        WriteFile(archive, Raw7z(c.header, std::string(8, 'x')));
        EXPECT_EQ(Extract(archive).code, kErrHeaderBroken) << c.what;
        int end = 0;
        EXPECT_TRUE(ListNames(archive, &end).empty()) << c.what;
    }
}

TEST_F(SevenZipHostile, TruncatedAndBitFlippedArchivesFailCleanly) {
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    MakeDir(dir / "src");
    std::string content;
    for (int i = 0; i < 3000; ++i) content += "line " + std::to_string(i * 7919 % 1000) + "\n";
    WriteFile(dir / "src/a.txt", content);
    WriteFile(dir / "src/b.txt", content.substr(0, 5000));
    const std::string good = dir / "good.7z";
    ASSERT_TRUE(Make7z(good, dir / "src", "-m0=LZMA2", "a.txt b.txt"));
    const std::string bytes = ReadFile(good);
    const std::string archive = dir / "bad.7z";
    std::vector<std::string> variants;
    for (size_t cut : {size_t(6), size_t(31), size_t(32), bytes.size() / 2, bytes.size() - 1})
        variants.push_back(bytes.substr(0, cut));
    for (size_t at = 0; at < bytes.size(); at += bytes.size() / 23 + 1) {
        std::string flipped = bytes;
        flipped[at] = char(flipped[at] ^ 0x10);
        variants.push_back(flipped);
    }
    for (size_t i = 0; i < variants.size(); ++i) {
        WriteFile(archive, variants[i]);
        std::filesystem::remove_all(dir / "out");
        const TRun run = Extract(archive);
        const auto files = FilesBelow(out);
        // Either refused, or every member written is whole: a damaged member leaves nothing.
        for (const auto& [name, data] : files)
            EXPECT_EQ(data, name == "a.txt" ? content : content.substr(0, 5000)) << "variant " << i;
        if (run.code == 0) {
            EXPECT_EQ(files.size(), 2U) << "variant " << i;
        }
        EXPECT_EQ(OutsideTheDestination(), std::vector<std::string>{}) << "variant " << i;
        EXPECT_EQ(Dll().CheckArchive(archive.c_str(), 2), run.code == 0) << "variant " << i;
    }
}

// One solid BZip2 folder (7zz a -mhc=off -m0=BZip2 x.7z a.txt c.txt) with a byte set inside the
// bzip2 stream: libarchive fails the data of the first member fatally, and asked again on that
// handle it aborted the process in BZ2_decompress. Every member is damage, none is left behind.
TEST_F(SevenZipHostile, ADamagedBzip2FolderIsDamageForEachMemberAndNothingMore) {
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    MakeDir(dir / "src");
    std::string a, c;
    for (int i = 0; i < 20000; ++i) a += std::to_string(i) + "\n";
    for (int i = 5; i < 30000; ++i) c += std::to_string(i) + "\n";
    WriteFile(dir / "src/a.txt", a);
    WriteFile(dir / "src/c.txt", c);
    const std::string good = dir / "good.7z";
    ASSERT_TRUE(Make7z(good, dir / "src", "-mhc=off -m0=BZip2", "a.txt c.txt"));
    const std::string bytes = ReadFile(good);
    ASSERT_EQ(bytes.compare(32, 3, "BZh"), 0);
    const std::string archive = dir / "bad.7z";
    for (size_t at : {size_t(40), size_t(64), size_t(200), size_t(5000), bytes.size() / 2}) {
        SCOPED_TRACE("byte " + std::to_string(at));
        std::string damaged = bytes;
        damaged[at] = char(damaged[at] ^ 0x55);
        WriteFile(archive, damaged);
        std::filesystem::remove_all(dir / "out");
        const TRun tested = RunLine("t -ms=off " + Dq(archive));
        EXPECT_EQ(tested.code, kWarnFileCrc) << tested.text;
        EXPECT_NE(tested.text.find("a.txt"), std::string::npos) << tested.text;
        const TRun run = Extract(archive);
        EXPECT_EQ(run.code, kWarnFileCrc) << run.text;
        EXPECT_TRUE(FilesBelow(out).empty());
        EXPECT_FALSE(Dll().CheckArchive(archive.c_str(), 2));
        int end = 0;
        EXPECT_EQ(ListNames(archive, &end), (std::vector<std::string>{"a.txt", "c.txt"}));
        EXPECT_EQ(end, -1);
    }
}

// The plain header (7zz -mhc=off) with the folder's unpack size, a two-byte 7z number after kSize
// (0x0C), set to size.
std::string WithFolderSize(std::string archive, uint16_t size) {
    auto le64 = [&](size_t at) {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | uint8_t(archive[at + size_t(i)]);
        return v;
    };
    const size_t header = 32 + size_t(le64(12)), length = size_t(le64(20));
    const size_t at = archive.find('\x0C', header);
    if (at == std::string::npos || at + 3 > header + length) return "";
    archive[at + 1] = char(0x80 | (size >> 8));
    archive[at + 2] = char(size & 0xFF);
    auto putCrc = [&](size_t where, const char* data, size_t n) {
        const auto crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data), uInt(n)));
        for (int i = 0; i < 4; ++i) archive[where + size_t(i)] = char((crc >> (8 * i)) & 0xFF);
    };
    putCrc(28, archive.data() + header, length);
    putCrc(8, archive.data() + 12, 20);
    return archive;
}

TEST_F(SevenZipHostile, ASolidBlockHoldingMoreThanItDeclaresIsDamage) {
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    MakeDir(dir / "src");
    WriteFile(dir / "src/a", std::string(1000, 'A'));
    WriteFile(dir / "src/b", std::string(1000, 'B'));
    ASSERT_TRUE(Make7z(dir / "solid.7z", dir / "src", "-mhc=off -m0=LZMA2", "a b"));
    // The block decodes to 2000 bytes but now says 1500: b would be cut to 500.
    const std::string patched = WithFolderSize(ReadFile(dir / "solid.7z"), 1500);
    ASSERT_FALSE(patched.empty());
    WriteFile(dir / "past.7z", patched);
    const TRun run = Extract(dir / "past.7z");
    EXPECT_EQ(run.code, kWarnFileCrc) << run.text;
    EXPECT_EQ(FilesBelow(out), (std::map<std::string, std::string>{{"a", std::string(1000, 'A')}}));
}

}  // namespace
}  // namespace sevenziptest

namespace sevenziptest {
namespace {

// A plain header of one folder (the coders' bytes as given, their unpack sizes) holding one file
// "a", the folder's CRC given.
std::string OneFolderHeader(const std::string& folder, const std::vector<uint64_t>& unpackSizes,
                            uint64_t packSize, uint32_t crc) {
    std::string h("\x01\x04\x06", 3);
    h += Number(0) + Number(1) + "\x09" + Number(packSize) + std::string(1, '\0');
    h += std::string("\x07\x0B", 2) + Number(1) + std::string(1, '\0') + folder + "\x0C";
    for (uint64_t size : unpackSizes) h += Number(size);
    h += std::string("\x0A\x01", 2);
    for (int i = 0; i < 4; ++i) h += char((crc >> (8 * i)) & 0xFF);
    h += std::string(2, '\0');  // the end of the unpack info, of the streams
    const std::string name("a\0\0\0", 4);
    h += std::string("\x05", 1) + Number(1) + "\x11" + Number(name.size() + 1) + std::string(1, '\0') + name;
    h += std::string(2, '\0');  // the end of the files, of the header
    return h;
}

TEST_F(SevenZipHostile, FoldersWhoseSizesCodersOrBindingsLieAreRefusedWithoutLargeAllocations) {
    const std::string data = "abc";
    const auto crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    const std::string copy("\x01\x01\x00", 3);  // one coder, a one-byte id: Copy
    struct TCase {
        const char* what;
        std::string header;
        int code;
    };
    const TCase cases[] = {
        {"a sound copy", OneFolderHeader(copy, {3}, 3, crc), 0},
        {"a CRC that does not match", OneFolderHeader(copy, {3}, 3, crc ^ 1), kWarnFileCrc},
        {"a mebibyte from three bytes", OneFolderHeader(copy, {uint64_t(1) << 20}, 3, crc), kWarnFileCrc},
        // LZMA2 with a 3 GiB dictionary for three bytes: more than 7-Zip ever writes.
        {"a dictionary past any coder's",
         OneFolderHeader(std::string("\x01\x21\x21\x01\x27", 5), {3}, 3, crc), kWarnFileCrc},
        // LZMA2 with a 1 GiB dictionary: taken as large as the three bytes need.
        {"a dictionary larger than the data",
         OneFolderHeader(std::string("\x01\x21\x21\x01\x24", 5), {3}, 3, crc), kWarnFileCrc},
        // Two copy coders whose one bind pair takes in-stream 5 of 2.
        {"a bind pair that points nowhere",
         OneFolderHeader(std::string("\x02\x01\x00\x01\x00", 5) + Number(5) + Number(0), {3, 3}, 3, crc),
         kErrHeaderBroken},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = dir / "lie.7z";
        WriteFile(archive, Raw7z(c.header, data));
        std::filesystem::remove_all(dir / "out");
        const TRun run = Extract(archive);
        EXPECT_EQ(run.code, c.code) << run.text;
        using TFiles = std::map<std::string, std::string>;
        const TFiles expected = c.code == 0 ? TFiles{{"a", data}} : TFiles{};
        EXPECT_EQ(FilesBelow(out), expected);
    }
}

}  // namespace
}  // namespace sevenziptest
