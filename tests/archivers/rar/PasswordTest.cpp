// Encrypted RAR 4 and RAR 5 members and headers through UNRAR32.DLL: none of our decoders reads RAR
// encryption, so an encrypted member is refused by name with 0x800A whether a password is given or
// not (saying which), the plain members beside it are extracted, and nothing of it is left behind.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "RarTestSupport.h"

using namespace arckit;

using namespace rartest;

namespace {

constexpr const char* kNoPassword = "the member is encrypted";
constexpr const char* kNotSupported = "password not supported for this archive";

// A RAR 5 archive that starts with an archive encryption header (CRC, size 3, type 4, flags 0),
// then what stands for the encrypted headers.
std::string Rar5EncryptedHeaders() {
    return std::string("Rar!\x1a\x07\x01\x00", 8) + std::string("\x11\x22\x33\x44\x03\x04\x00\x00", 8) +
           std::string(32, '\x5A');
}

struct TPasswordCase {
    const char* switches;
    const char* says;
};
const TPasswordCase kPasswords[] = {{"", kNoPassword},
                                    {"-p\"\"", kNoPassword},
                                    {"-pS3cr3t", kNotSupported},
                                    {"-p\"two words\"", kNotSupported},
                                    {"\"-ptwo words\"", kNotSupported}};  // as the driver writes it

}  // namespace

TEST(RarPassword, EncryptedMembersAreRefusedByNameBesideThePlainOnes) {
    TTempDir dir;
    TRarMember secret{"secret.txt", "ciphertext stand-in"};
    secret.extraFlags = 0x04;
    TRar4().File("open.txt", "open").Add(secret).File("after.txt", "after").Save(dir / "r4.rar");
    WriteFile(dir / "r5.rar", Rar5Archive({{"open.txt", "open"},
                                           {"secret.txt", std::string(32, '\x7E'), {}, true},
                                           {"after.txt", "after"}}));
    for (const char* archive : {"r4.rar", "r5.rar"}) {
        for (const TPasswordCase& p : kPasswords) {
            SCOPED_TRACE(std::string(archive) + " " + p.switches);
            std::filesystem::remove_all(dir / "out");
            const TRun run =
                RunLine(ExtractLine(std::string("-x ") + p.switches, dir / archive, dir / "out"));
            EXPECT_EQ(run.code, kWarnPassword) << run.text;
            EXPECT_NE(run.text.find("secret.txt"), std::string::npos) << run.text;
            EXPECT_NE(run.text.find(p.says), std::string::npos) << run.text;
            EXPECT_EQ(run.text.find("S3cr3t"), std::string::npos) << run.text;
            EXPECT_FALSE(std::filesystem::exists(dir / "out/secret.txt"));
            EXPECT_EQ(ReadFile(dir / "out/open.txt"), "open");
            EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");

            std::vector<BYTE> buffer(64, 0);
            DWORD written = 1;
            const std::string line = std::string(p.switches) + " \"" + dir / archive + "\" \"secret.txt\"";
            EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr,
                                       nullptr, &written),
                      kWarnPassword);
            EXPECT_EQ(written, 0u);
        }
        EXPECT_EQ(ListNames(dir / archive),
                  (std::vector<std::string>{"open.txt", "secret.txt", "after.txt"}));
    }
}

TEST(RarPassword, EncryptedHeadersAskForAPasswordOrSayItIsNotSupported) {
    TTempDir dir;
    TRar4().MainFlags(0x0080).File("a.txt", "alpha").Save(dir / "r4.rar");
    WriteFile(dir / "r5.rar", Rar5EncryptedHeaders());
    for (const char* archive : {"r4.rar", "r5.rar"}) {
        for (const TPasswordCase& p : kPasswords) {
            SCOPED_TRACE(std::string(archive) + " " + p.switches);
            const TRun run =
                RunLine(ExtractLine(std::string("-x ") + p.switches, dir / archive, dir / "out"));
            EXPECT_EQ(run.code, kWarnPassword) << run.text;
            EXPECT_NE(run.text.find(p.says == kNoPassword ? "password needed" : kNotSupported),
                      std::string::npos)
                << run.text;
            EXPECT_FALSE(std::filesystem::exists(dir / "out/a.txt"));
        }
    }
}
