// Split archives written with "-s" through ZIP32J.DLL, as zip -s writes them: a.z01, a.z02, ...,
// a.zip, no piece over the size, no header cut between pieces. Read back by our UNZIP32.DLL from
// any piece, by 7zz from the set, and by unzip and bsdtar once zip -s 0 has joined it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "OurDll.h"
#include "ZipWriteKit.h"

using namespace arckit;

namespace zipwrite {
namespace {

constexpr uint64_t kPiece = 64 * 1024;

// Incompressible, so that it runs from one piece into the next. Not through more than two: zip 3.0's
// "-s 0" joins such a member wrongly, in its own sets too.
std::string Noise(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 16);
    }
    return s;
}

const std::string kBig = Noise(100000, 7);

TArchiverDll& Unzip32() {
    static TArchiverDll& dll = testsupport::BindOurDll("ZIP 形式書庫", "UNZIP32.DLL", "UnZip");
    return dll;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

class ZipVolumeWrite : public testing::Test {
protected:
    // base/big.bin and 600 small files whose headers, a few dozen bytes each, fall on every
    // piece boundary the data does not.
    void SetUp() override {
        for (const char* tool : {"zip", "unzip", "7zz", "bsdtar"})
            if (RunTool(std::string("command -v ") + tool + " >/dev/null").exitCode != 0)
                GTEST_SKIP() << tool << " is not installed";
        MakeDir(dir / "base");
        MakeDir(dir / "base/s");
        WriteFile(dir / "base/big.bin", kBig);
        for (int i = 0; i < 600; ++i)
            WriteFile(dir / ("base/s/small_file_number_" + std::to_string(i) + ".txt"), Small(i));
    }
    static std::string Small(int i) { return "small " + std::to_string(i) + "\n"; }

    TRun Pack(const std::string& switches) {
        return RunZip32j(switches + " -r \"" + archive + "\" \"" + dir / "base/" + "\" big.bin s");
    }
    std::vector<std::string> Pieces() const {
        std::vector<std::string> pieces;
        for (int n = 1; n < 100; ++n) {
            const std::string piece = dir / ((n < 10 ? "a.z0" : "a.z") + std::to_string(n));
            if (!Exists(piece)) break;
            pieces.push_back(piece);
        }
        pieces.push_back(archive);
        return pieces;
    }
    // What a reader extracted into out is what was packed.
    void ExpectExtracted(const std::string& out, const std::string& reader) {
        SCOPED_TRACE(reader);
        EXPECT_TRUE(ReadFile(out + "/big.bin") == kBig);  // binary: not printed
        EXPECT_EQ(ReadFile(out + "/s/small_file_number_0.txt"), Small(0));
        EXPECT_EQ(ReadFile(out + "/s/small_file_number_599.txt"), Small(599));
    }
    void ExpectEveryReaderReadsIt(const std::string& password) {
        const std::string out = dir / "out";
        const std::string pw = password.empty() ? "" : " -P " + Quote(password);
        const auto fresh = [&] { RunTool("rm -rf " + Quote(out) + " && mkdir -p " + Quote(out)); };
        for (const std::string& piece : {Pieces().front(), archive}) {
            fresh();
            const auto ours = testsupport::RunDllLine(
                Unzip32(), "-x -o" + (password.empty() ? "" : " -P \"" + password + "\"") + " \"" + piece +
                               "\" \"" + out + "/\"");
            EXPECT_EQ(ours.code, 0) << ours.text;
            ExpectExtracted(out, "ours from " + piece);
        }
        fresh();
        EXPECT_EQ(RunTool("7zz x -bd -y" + (password.empty() ? "" : " -p" + Quote(password)) + " -o" +
                          Quote(out) + " " + Quote(archive) + " >/dev/null")
                      .exitCode,
                  0);
        ExpectExtracted(out, "7zz");
        const std::string joined = dir / "joined.zip";
        RunTool("rm -f " + Quote(joined));
        const auto join = RunTool("zip -s 0 " + Quote(archive) + " --out " + Quote(joined) + " 2>&1");
        ASSERT_EQ(join.exitCode, 0) << join.out;
        fresh();
        const auto unzip = RunTool("unzip -q -o" + pw + " " + Quote(joined) + " -d " + Quote(out) + " 2>&1");
        EXPECT_EQ(unzip.exitCode, 0) << unzip.out;
        ExpectExtracted(out, "unzip");
        fresh();
        EXPECT_EQ(RunTool("bsdtar -xf " + Quote(joined) +
                          (password.empty() ? "" : " --passphrase " + Quote(password)) + " -C " + Quote(out))
                      .exitCode,
                  0);
        ExpectExtracted(out, "bsdtar");
    }

    TTempDir dir{"zipvol"};
    std::string archive = dir / "a.zip";
};

TEST_F(ZipVolumeWrite, EveryReaderReadsTheSetBack) {
    struct TCase {
        const char* switches;
        const char* password;
    };
    for (const TCase& c : {TCase{"-s64k", ""}, TCase{"-s 64k -0", ""},
                           TCase{"-s64K -P pw9 -em=ZipCrypto", "pw9"}, TCase{"-s64k -P pw9", "pw9"}}) {
        SCOPED_TRACE(c.switches);
        RunTool("rm -f " + Quote(dir / "a.z") + "*");
        const TRun run = Pack(c.switches);
        ASSERT_EQ(run.code, 0) << run.text;
        const std::vector<std::string> pieces = Pieces();
        ASSERT_GE(pieces.size(), 4u);
        for (const std::string& piece : pieces) {
            struct stat st {};
            ASSERT_EQ(::stat(piece.c_str(), &st), 0);
            EXPECT_LE(uint64_t(st.st_size), kPiece) << piece;
        }
        EXPECT_EQ(ReadFile(pieces.front()).substr(0, 4), std::string("PK\x07\x08"));
        // unzip reads no AES: only 7zz, bsdtar and ours are asked about the default method.
        if (std::string(c.switches).find("-em=") == std::string::npos && *c.password) {
            const std::string out = dir / "out";
            RunTool("rm -rf " + Quote(out));
            EXPECT_EQ(RunTool("7zz x -bd -y -p" + std::string(c.password) + " -o" + Quote(out) + " " +
                              Quote(archive) + " >/dev/null")
                          .exitCode,
                      0);
            ExpectExtracted(out, "7zz, AES");
            continue;
        }
        ExpectEveryReaderReadsIt(c.password);
    }
}

// A set is changed as one archive; the pieces that the shorter new set no longer has are gone,
// and an archive that fits in one piece is a plain one.
TEST_F(ZipVolumeWrite, AChangedSetLeavesNoPieceOfTheOldOne) {
    ASSERT_EQ(Pack("-s64k").code, 0);
    const size_t before = Pieces().size();
    const TRun deleted = RunZip32j("-d -s64k \"" + archive + "\" \"big.bin\"");
    ASSERT_EQ(deleted.code, 0) << deleted.text;
    const std::vector<std::string> after = Pieces();
    EXPECT_LT(after.size(), before);
    EXPECT_FALSE(Exists(dir / ("a.z0" + std::to_string(after.size()))));
    const auto listed = testsupport::RunDllLine(Unzip32(), "-l \"" + after.front() + "\"");
    EXPECT_EQ(listed.code, 0) << listed.text;
    EXPECT_EQ(listed.text.find("big.bin"), std::string::npos);
    EXPECT_NE(listed.text.find("small_file_number_599.txt"), std::string::npos);

    const TRun emptied = RunZip32j("-d \"" + archive + "\" \"s\"");
    ASSERT_EQ(emptied.code, 0) << emptied.text;
    EXPECT_EQ(Pieces(), std::vector<std::string>{archive});
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
}

TEST_F(ZipVolumeWrite, ASizeZipRefusesIsRefusedBeforeAnythingIsWritten) {
    for (const char* switches : {"-s63k", "-s4g", "-s64x", "-s 12q", "-s"}) {
        SCOPED_TRACE(switches);
        const TRun run = Pack(switches);
        EXPECT_EQ(run.code, 0x801C) << run.text;
        EXPECT_FALSE(Exists(archive));
        EXPECT_FALSE(Exists(dir / "a.z01"));
    }
    const TRun named = RunZip32j("-s64k -r \"" + (dir / "a.dat") + "\" \"" + dir / "base/" + "\" big.bin");
    EXPECT_NE(named.code, 0) << named.text;
    EXPECT_FALSE(Exists(dir / "a.dat"));
}

}  // namespace
}  // namespace zipwrite
