// Archives written with "-P" through ZIP32J.DLL and LMZIP32.DLL: each method encrypts the files it
// adds, and 7zz, bsdtar, our UNZIP32.DLL (and unzip, for the traditional method it knows) read them
// with the password and refuse them without it. The password appears in nothing the DLL reports.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include "OurDll.h"
#include "ZipWriteKit.h"

using namespace arckit;

namespace zipwrite {
namespace {

constexpr const char* kPassword = "pw 9Kq x";  // with blanks: quoted on the command line
constexpr const char* kQuotedPassword = "\"pw 9Kq x\"";
const std::string kText = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "encrypted line " + std::to_string(i) + "\n";
    return s;
}();

TArchiverDll& Unzip32() {
    static TArchiverDll& dll = testsupport::BindOurDll("ZIP 形式書庫", "UNZIP32.DLL", "UnZip");
    return dll;
}

// What each reader extracts of a.txt with the password ("" with none or on a refusal).
struct TReadBack {
    std::string sevenZip, bsdtar, unzip, ours;
};

TReadBack ReadBack(const std::string& archive, const std::string& password, const std::string& out) {
    TReadBack r;
    const std::string pw = Quote(password);
    const auto extract = [&](const std::string& command) {
        RunTool("rm -rf " + Quote(out) + " && mkdir -p " + Quote(out));
        if (RunTool(command).exitCode != 0) return std::string();
        return ReadFile(out + "/a.txt");
    };
    r.sevenZip = extract("7zz x -bd -y -p" + pw + " -o" + Quote(out) + " " + Quote(archive) + " >/dev/null");
    r.bsdtar = extract("bsdtar -xf " + Quote(archive) + " --passphrase " + pw + " -C " + Quote(out));
    r.unzip = extract("unzip -q -o -P " + pw + " " + Quote(archive) + " -d " + Quote(out));
    RunTool("rm -rf " + Quote(out) + " && mkdir -p " + Quote(out));
    const std::string quoted = "\"" + password + "\"";
    const auto ours =
        testsupport::RunDllLine(Unzip32(), "-x -o -P " + quoted + " \"" + archive + "\" \"" + out + "/\"");
    if (ours.code == 0) r.ours = ReadFile(out + "/a.txt");
    return r;
}

TEST(ZipPasswordWrite, EachMethodEncryptsAndEveryReaderReadsItBack) {
    struct TCase {
        const char* encryption;  // the -em= switch, "" for the default
        uint16_t aesStrength;    // in the 0x9901 field; 0 for the traditional method
        bool unzipReads;         // unzip 6 reads no AES
    };
    for (const TCase& c : {TCase{"", 3, false}, TCase{"-em=AES128", 1, false}, TCase{"-em=aes192", 2, false},
                           TCase{"-em=ZipCrypto", 0, true}}) {
        for (const bool lmzip : {false, true}) {
            SCOPED_TRACE(std::string(c.encryption) + (lmzip ? " LMZIP32" : " ZIP32J"));
            TTempDir dir{"zippw"};
            RunTool("mkdir -p " + Quote(dir / "base"));
            WriteFile(dir / "base/a.txt", kText);
            const std::string archive = dir / "p.zip";
            const std::string line = std::string(lmzip ? "-ru " : "") + "-P " + kQuotedPassword + " " +
                                     c.encryption + " \"" + archive + "\" \"" + dir / "base/" +
                                     "\" \"a.txt\"";
            const TRun run = lmzip ? RunLmzip(line) : RunZip32j(line);
            ASSERT_EQ(run.code, 0) << run.text;
            EXPECT_EQ(run.text.find("9Kq"), std::string::npos) << run.text;

            const TRawArchive raw = ReadRaw(archive);
            ASSERT_EQ(raw.entries.size(), 1u);
            EXPECT_EQ(raw.entries[0].flags & 1, 1) << "not marked encrypted";
            EXPECT_EQ(raw.entries[0].method, c.aesStrength ? 99 : 8);
            EXPECT_EQ(raw.entries[0].packed.find("encrypted line"), std::string::npos);

            const TReadBack right = ReadBack(archive, kPassword, dir / "out");
            EXPECT_EQ(right.sevenZip, kText);
            EXPECT_EQ(right.bsdtar, kText);
            EXPECT_EQ(right.ours, kText);
            EXPECT_EQ(right.unzip, c.unzipReads ? kText : "");
            const TReadBack wrong = ReadBack(archive, "not it", dir / "out");
            EXPECT_EQ(wrong.sevenZip + wrong.bsdtar + wrong.unzip + wrong.ours, "");
        }
    }
}

TEST(ZipPasswordWrite, AMethodItCannotWriteIsRefusedBeforeAnythingIsWritten) {
    TTempDir dir{"zippw"};
    RunTool("mkdir -p " + Quote(dir / "base"));
    WriteFile(dir / "base/a.txt", kText);
    const std::string archive = dir / "p.zip";
    const TRun run = RunZip32j("-P secret -em=ROT13 \"" + archive + "\" \"" + dir / "base/" + "\" \"a.txt\"");
    EXPECT_EQ(run.code, kErrCommandName) << run.text;
    EXPECT_NE(run.text.find("ROT13"), std::string::npos) << run.text;
    EXPECT_EQ(run.text.find("secret"), std::string::npos) << run.text;
    EXPECT_EQ(RunTool("test -e " + Quote(archive)).exitCode, 1);
}

// Files added to an encrypted archive are encrypted with the password given now; the members kept
// are copied as they are.
TEST(ZipPasswordWrite, AddingKeepsTheEncryptedMembersAsTheyAre) {
    TTempDir dir{"zippw"};
    RunTool("mkdir -p " + Quote(dir / "base"));
    WriteFile(dir / "base/a.txt", kText);
    WriteFile(dir / "base/b.txt", "second\n");
    const std::string archive = dir / "p.zip";
    const std::string base = " \"" + archive + "\" \"" + dir / "base/" + "\" ";
    ASSERT_EQ(RunZip32j("-P secret" + base + "\"a.txt\"").code, 0);
    const std::string packedBefore = ReadRaw(archive).entries.at(0).packed;
    ASSERT_EQ(RunZip32j("-P secret" + base + "\"b.txt\"").code, 0);
    const TRawArchive raw = ReadRaw(archive);
    ASSERT_EQ(raw.entries.size(), 2u);
    EXPECT_EQ(raw.entries[0].packed, packedBefore);
    EXPECT_EQ(raw.entries[1].flags & 1, 1);
    EXPECT_EQ(RunTool("7zz t -bd -psecret " + Quote(archive) + " >/dev/null").exitCode, 0);
}

}  // namespace
}  // namespace zipwrite
