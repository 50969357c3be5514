// Archives written by "7-zip32.dll" at each level and mode, read back by 7zz, p7zip's 7z, bsdtar
// and our own DLL byte for byte, and changes that copy the folders they leave alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "SevenZipKit.h"

namespace sevenziptest {
namespace {

// Bytes that compress somewhat (words among noise), the same on every run.
std::string Mixed(size_t size, uint32_t seed) {
    std::string s;
    s.reserve(size);
    uint32_t x = seed * 2654435761u + 1;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 4 == 0)
            s += "word" + std::to_string((x >> 8) % 100) + " ";
        else
            s += char(x >> 24);
    }
    s.resize(size);
    return s;
}

// The tree every case packs: an empty file and an empty folder, one byte, a name in Japanese, an
// x86-64 ELF (for the branch filter) and a 3 MiB executable (whose filtered stream -mx1 cuts into
// 1 MiB blocks for threads), and sizes at the edges of AES's 16-byte blocks, of the writer's 1 MiB
// reads and of LZMA2's 2 MiB chunks.
void MakeTree(const std::string& base) {
    MakeDir(base + "/dir/empty folder");
    WriteFile(base + "/empty.txt", "");
    WriteFile(base + "/one.bin", "x");
    MakeDir(base + "/日本語");
    WriteFile(base + "/日本語/名前.txt", "日本語の名前\n");
    WriteFile(base + "/dir/true.elf", ReadFile("/bin/true"));
    std::string tools;
    for (uint32_t i = 0; tools.size() < (3 << 20); ++i) tools += ReadFile("/bin/true") + Mixed(4096, i);
    WriteFile(base + "/dir/tools.exe", tools);
    MakeDir(base + "/sizes");
    for (size_t size : {size_t(15), size_t(16), size_t(17), size_t(1 << 20) - 1, size_t(1 << 20) + 1,
                        size_t(2 << 20) - 1, size_t(2 << 20) + 1})
        WriteFile(base + "/sizes/" + std::to_string(size) + ".dat", Mixed(size, uint32_t(size)));
}

const char* const kTreeNames = "\"empty.txt\" \"one.bin\" \"日本語\" \"dir\" \"sizes\"";

std::string Slt(const std::string& archive, const std::string& password) {
    return RunTool("7zz l -slt " + (password.empty() ? std::string() : "-p" + Quote(password) + " ") +
                   Quote(archive) + " 2>&1")
        .out;
}

struct TWriteCase {
    const char* label;
    const char* switches;
    const char* password;  // "" none
    bool headerHidden;
    const char* method;  // in 7zz's listing of the ELF's block
};

class SevenZipWrite : public ::testing::TestWithParam<TWriteCase> {
protected:
    void SetUp() override {
        if (!OnPath("7zz") || !OnPath("bsdtar") || access("/usr/bin/7z", X_OK) != 0)
            GTEST_SKIP() << "7zz, bsdtar or p7zip's 7z is not installed";
        MakeTree(dir / "base");
    }
    TTempDir dir{"sevenzip-write"};
    std::string archive = dir / "out.7z";
};

TEST_P(SevenZipWrite, ReadsBackInEveryReader) {
    const TWriteCase& t = GetParam();
    const std::string password = t.password;
    const std::string p = password.empty() ? "" : " -p" + Quote(password);
    const TRun made =
        RunLine(std::string("a ") + t.switches + (password.empty() ? "" : " " + Dq("-p" + password)) + " " +
                Dq("-o" + (dir / "base") + "/") + " " + Dq(archive) + " " + kTreeNames);
    ASSERT_EQ(made.code, 0) << made.text;
    const auto want = FilesBelow(dir / "base");

    ASSERT_EQ(RunTool("7zz t -bd" + p + " " + Quote(archive) + " 2>&1").exitCode, 0);
    ASSERT_EQ(RunTool("7zz x -bd -y" + p + " -o" + Quote(dir / "7zz") + " " + Quote(archive) + " >/dev/null")
                  .exitCode,
              0);
    EXPECT_EQ(FilesBelow(dir / "7zz"), want);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "7zz/dir/empty folder"));
    ASSERT_EQ(RunTool("/usr/bin/7z x -bd -y" + p + " -o" + Quote(dir / "p7zip") + " " + Quote(archive) +
                      " >/dev/null")
                  .exitCode,
              0);
    EXPECT_EQ(FilesBelow(dir / "p7zip"), want);
    if (password.empty()) {
        MakeDir(dir / "bsdtar");
        ASSERT_EQ(RunTool("bsdtar -xf " + Quote(archive) + " -C " + Quote(dir / "bsdtar")).exitCode, 0);
        EXPECT_EQ(FilesBelow(dir / "bsdtar"), want);
        const TRun ours = RunLine("x -aoa " + Dq("-o" + (dir / "ours") + "/") + " " + Dq(archive));
        ASSERT_EQ(ours.code, 0) << ours.text;
        EXPECT_EQ(FilesBelow(dir / "ours"), want);
    }

    const std::string listing = Slt(archive, password);
    EXPECT_NE(listing.find(t.method), std::string::npos) << listing;
    EXPECT_NE(listing.find("Attributes = A -rw-r--r--"), std::string::npos) << "the Unix mode is kept";
    // A hidden header lists nothing without the password.
    EXPECT_EQ(RunTool("7zz l -p-wrong- " + Quote(archive) + " >/dev/null 2>&1").exitCode != 0,
              t.headerHidden);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SevenZipWrite,
    ::testing::Values(TWriteCase{"Store", "-mx=0", "", false, "Method = Copy"},
                      TWriteCase{"Fastest", "-mx1", "", false, "Method = BCJ LZMA2:"},
                      TWriteCase{"Normal", "-mx5", "", false, "Method = BCJ LZMA2:"},
                      TWriteCase{"Ultra", "-mx9", "", false, "Method = BCJ LZMA2:"},
                      TWriteCase{"NotSolid", "-mx5 -ms=off", "", false, "Method = BCJ LZMA2:"},
                      TWriteCase{"PlainHeader", "-mx1 -mhc=off", "", false, "Method = BCJ LZMA2:"},
                      TWriteCase{"Password", "-mx1", "secret", false, "7zAES:19"},
                      TWriteCase{"PasswordNotSolid", "-mx5 -ms=off", "pässwörd", false, "7zAES:19"},
                      TWriteCase{"HiddenHeader", "-mx1 -mhe=on", "秘密", true, "7zAES:19"},
                      TWriteCase{"StoredHiddenHeader", "-mx0 -mhe=on", "secret", true, "Copy 7zAES"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sevenziptest

namespace sevenziptest {
namespace {

// Each member's packed bytes, for archives of one member per folder: 7zz's listing gives each
// block's packed size, and the blocks lie one after another behind the 32-byte start header.
std::map<std::string, std::string> PackedBytes(const std::string& archive) {
    std::map<uint64_t, std::pair<std::string, uint64_t>> blocks;  // block -> (name, packed size)
    std::istringstream in(RunTool("7zz l -slt " + Quote(archive) + " 2>/dev/null").out);
    std::string name, packed;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Path = ", 0) == 0) name = line.substr(7), packed.clear();
        if (line.rfind("Packed Size = ", 0) == 0) packed = line.substr(14);
        if (line.rfind("Block = ", 0) == 0 && !packed.empty())
            blocks[std::stoull(line.substr(8))] = {name, std::stoull(packed)};
    }
    const std::string bytes = ReadFile(archive);
    std::map<std::string, std::string> byName;
    uint64_t at = 32;
    for (const auto& [block, member] : blocks) {
        byName[member.first] = bytes.substr(at, member.second);
        at += member.second;
    }
    return byName;
}

struct TDeleteCase {
    const char* label;
    bool madeBy7zz;
    const char* password;  // what 7zz encrypted with; the delete is given none
};

class SevenZipDeleteFromFolders : public ::testing::TestWithParam<TDeleteCase> {};

TEST_P(SevenZipDeleteFromFolders, LeavesTheOtherFoldersPackedBytesAsTheyWere) {
    if (!OnPath("7zz") || !OnPath("bsdtar")) GTEST_SKIP() << "7zz or bsdtar is not installed";
    const TDeleteCase& t = GetParam();
    TTempDir dir{"sevenzip-delete"};
    const std::string archive = dir / "ten.7z";
    std::string names;
    MakeDir(dir / "base");
    for (int i = 0; i < 10; ++i) {
        WriteFile(dir / ("base/f" + std::to_string(i) + ".txt"), Mixed(40000 + size_t(i), uint32_t(i)));
        names += " \"f" + std::to_string(i) + ".txt\"";
    }
    if (t.madeBy7zz)
        ASSERT_TRUE(Make7z(archive, dir / "base", std::string("-ms=off -p") + t.password, names));
    else
        ASSERT_EQ(RunLine("a -ms=off " + Dq("-o" + (dir / "base") + "/") + " " + Dq(archive) + names).code,
                  0);
    std::map<std::string, std::string> before = PackedBytes(archive);
    ASSERT_EQ(before.size(), 10u);

    const TRun deleted = RunLine("d " + Dq(archive) + " \"f3.txt\"");
    ASSERT_EQ(deleted.code, 0) << deleted.text;
    before.erase("f3.txt");
    EXPECT_EQ(PackedBytes(archive), before);
    const std::string p = *t.password ? std::string(" -p") + t.password : "";
    ASSERT_EQ(RunTool("7zz x -bd -y" + p + " -o" + Quote(dir / "out") + " " + Quote(archive) + " >/dev/null")
                  .exitCode,
              0);
    auto want = FilesBelow(dir / "base");
    want.erase("f3.txt");
    EXPECT_EQ(FilesBelow(dir / "out"), want);
}

INSTANTIATE_TEST_SUITE_P(Archives, SevenZipDeleteFromFolders,
                         ::testing::Values(TDeleteCase{"Ours", false, ""},
                                           // Encrypted folders are kept as they are, without the password.
                                           TDeleteCase{"EncryptedBy7zz", true, "secret"}),
                         [](const auto& info) { return std::string(info.param.label); });

// An encrypted archive changed with its password: the folder a delete touches is decoded by our
// reader and encoded again under the same password, the other folder is copied, a hidden header
// stays hidden; 7zz and our DLL read every member back with the password. Without the password
// nothing is written. Made by 7zz and by us, each with two solid blocks (.txt and .bin).
TEST(SevenZipEncryptedChange, DeleteAndAddWithThePasswordEncodeTheChangedBlockAgain) {
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    for (const bool madeBy7zz : {true, false}) {
        SCOPED_TRACE(madeBy7zz ? "made by 7zz" : "made by us");
        TTempDir dir{"sevenzip-encrypted-change"};
        const std::string archive = dir / "secret.7z";
        MakeDir(dir / "base");
        WriteFile(dir / "base/a.txt", Mixed(30000, 1));
        WriteFile(dir / "base/b.txt", Mixed(30000, 2));
        WriteFile(dir / "base/c.bin", Mixed(20000, 3));
        const std::string names = " \"a.txt\" \"b.txt\" \"c.bin\"";
        if (madeBy7zz)
            ASSERT_TRUE(Make7z(archive, dir / "base", "-psecret -mhe=on -ms=e", names));
        else
            ASSERT_EQ(RunLine("a -ms=on -mhe=on -psecret " + Dq("-o" + (dir / "base") + "/") + " " +
                              Dq(archive) + names)
                          .code,
                      0);
        const std::string before = ReadFile(archive);
        const TRun blind = RunLine("d -ms=on " + Dq(archive) + " \"b.txt\"");
        EXPECT_EQ(blind.code, arckit::kWarnPassword) << blind.text;
        EXPECT_EQ(ReadFile(archive), before);
        EXPECT_EQ(RunLine("d -ms=on -pwrong " + Dq(archive) + " \"b.txt\"").code, arckit::kWarnPassword);
        EXPECT_EQ(ReadFile(archive), before);

        const TRun deleted = RunLine("d -ms=on -psecret " + Dq(archive) + " \"b.txt\"");
        ASSERT_EQ(deleted.code, 0) << deleted.text;
        WriteFile(dir / "base/d.txt", Mixed(10000, 4));
        const TRun added = RunLine("a -ms=on -psecret " + Dq("-o" + (dir / "base") + "/") + " " +
                                   Dq(archive) + " \"d.txt\"");
        ASSERT_EQ(added.code, 0) << added.text;

        EXPECT_NE(RunTool("7zz l -p-wrong- " + Quote(archive) + " >/dev/null 2>&1").exitCode, 0)
            << "the header stays hidden";
        ASSERT_EQ(RunTool("7zz t -psecret " + Quote(archive) + " >/dev/null 2>&1").exitCode, 0);
        ASSERT_EQ(
            RunTool("7zz x -bd -y -psecret -o" + Quote(dir / "7zz") + " " + Quote(archive) + " >/dev/null")
                .exitCode,
            0);
        auto want = FilesBelow(dir / "base");
        want.erase("b.txt");
        EXPECT_EQ(FilesBelow(dir / "7zz"), want);
        const TRun ours = RunLine("x -aoa -psecret " + Dq("-o" + (dir / "ours") + "/") + " " + Dq(archive));
        ASSERT_EQ(ours.code, 0) << ours.text;
        EXPECT_EQ(FilesBelow(dir / "ours"), want);
        EXPECT_NE(Slt(archive, "secret").find("7zAES"), std::string::npos);
    }
}

TEST(SevenZipChangeBlocks, AnUpdateEncodesOnlyTheBlockOfTheReplacedMember) {
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    // Two solid blocks by the branch filter: text files, and an ELF beside them.
    TTempDir dir{"sevenzip-update"};
    const std::string archive = dir / "two.7z";
    MakeDir(dir / "base");
    WriteFile(dir / "base/a.txt", Mixed(30000, 1));
    WriteFile(dir / "base/b.txt", Mixed(30000, 2));
    WriteFile(dir / "base/true.elf", ReadFile("/bin/true"));
    SetMtime(dir / "base/true.elf", 1600000000);
    const std::string pack = Dq("-o" + (dir / "base") + "/") + " " + Dq(archive);
    ASSERT_EQ(RunLine("a " + pack + " \"a.txt\" \"b.txt\" \"true.elf\"").code, 0);
    const std::string elfBefore = PackedBytes(archive).at("true.elf");
    WriteFile(dir / "base/b.txt", "changed\n");
    SetMtime(dir / "base/b.txt", 2000000000);
    const TRun updated = RunLine("u " + pack + " \"a.txt\" \"b.txt\" \"true.elf\"");
    ASSERT_EQ(updated.code, 0) << updated.text;
    EXPECT_EQ(PackedBytes(archive).at("true.elf"), elfBefore);
    EXPECT_EQ(RunTool("7zz e -so " + Quote(archive) + " b.txt 2>/dev/null").out, "changed\n");
    EXPECT_EQ(RunTool("7zz e -so " + Quote(archive) + " a.txt 2>/dev/null").out, Mixed(30000, 1));
    EXPECT_EQ(RunTool("7zz t " + Quote(archive) + " >/dev/null 2>&1").exitCode, 0);
}

}  // namespace
}  // namespace sevenziptest

namespace sevenziptest {
namespace {

TEST(SevenZipWriteLarge, AFileOver4GiBKeepsItsSizeAndCrc) {
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    // A sparse file of 4 GiB + 1: sizes and offsets past 32 bits, no disk for the zeros.
    TTempDir dir{"sevenzip-large"};
    MakeDir(dir / "base");
    const std::string big = dir / "base/big.bin";
    WriteFile(big, "");
    ASSERT_EQ(truncate(big.c_str(), off_t(4) << 30), 0);
    {
        std::FILE* f = std::fopen(big.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fputc('x', f);
        std::fclose(f);
    }
    const std::string archive = dir / "big.7z";
    const TRun made =
        RunLine("a -mx1 " + Dq("-o" + (dir / "base") + "/") + " " + Dq(archive) + " \"big.bin\"");
    ASSERT_EQ(made.code, 0) << made.text;
    EXPECT_EQ(RunTool("7zz t -bd " + Quote(archive) + " >/dev/null 2>&1").exitCode, 0);
    EXPECT_NE(RunTool("7zz l -slt " + Quote(archive)).out.find("Size = 4294967297"), std::string::npos);
}

}  // namespace
}  // namespace sevenziptest
