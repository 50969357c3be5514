// Encrypted members through UNZIP32.DLL with "-P": the right password extracts traditional and AES
// members (AE-1 and AE-2, 128 to 256 bits) beside plain ones; a wrong one, an empty one or none
// refuses the member by name and leaves nothing of it behind, and so does data that fails its check.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

#include "UnzipDialect.h"
#include "ZipTestSupport.h"

using namespace arckit;

using namespace ziptest;

namespace {

constexpr const char* kPassword = "pw-7f3a";
// The run of 300 equal bytes packs to almost nothing, so zip deflates the member instead of
// storing it.
const std::string kSecret = "the secret text, long enough to be deflated: " + std::string(300, 's');

// lstat does not follow links, so even a dangling symlink left at the path counts as something
// left behind.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The slash added after the folder is what makes it the target directory: in an extraction line, a
// quoted argument without one is read as a member name.
std::string Line(const std::string& switches, const std::string& archive, const std::string& folder) {
    return "-x " + switches + " \"" + archive + "\" \"" + folder + "/\"";
}

// Rewrites 7-Zip's AE-2 members (CRC 0, the authentication code the only check) as AE-1, which
// keeps the CRC of the plain data beside the code: the vendor version in the 0x9901 field and the
// CRC field of the local header and of the directory entry, for the member named name.
std::string AsAe1(std::string bytes, const std::string& name, const std::string& plain) {
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(plain.data()), uInt(plain.size())));
    const auto le16 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
    };
    const auto patch = [&](size_t header, size_t crcAt, size_t nameLengthAt, size_t fixed) {
        const size_t nameLength = le16(header + nameLengthAt), extraLength = le16(header + nameLengthAt + 2);
        if (bytes.compare(header + fixed, nameLength, name) != 0) return;
        for (int i = 0; i < 4; ++i) bytes[header + crcAt + i] = char(crc >> (8 * i));
        for (size_t at = header + fixed + nameLength; at + 4 <= header + fixed + nameLength + extraLength;
             at += 4 + le16(at + 2))
            if (le16(at) == 0x9901) bytes[at + 4] = 1;
    };
    for (size_t at = 0; (at = bytes.find("PK\x03\x04", at)) != std::string::npos; ++at) patch(at, 14, 26, 30);
    for (size_t at = 0; (at = bytes.find("PK\x01\x02", at)) != std::string::npos; ++at) patch(at, 16, 28, 46);
    return bytes;
}

// One byte of the first member's encrypted data flipped: AE-2 has only its authentication code to
// tell, and the right password must not hand out what it decodes.
std::string WithDataByteFlipped(std::string bytes) {
    const auto le16 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8;
    };
    const size_t data = 30 + le16(26) + le16(28);
    bytes[data + 16 + 2 + 40] ^= 0x01;  // past the 256-bit salt and the password check
    return bytes;
}

class ZipPassword : public testing::Test {
protected:
    // Each archive holds secret.txt encrypted and open.txt plain:
    //   trad.zip     zip -P (traditional PKWARE encryption)
    //   aes128/192/256.zip  7zz a -tzip -mem=AESn (AE-2)
    //   ae1.zip      aes256.zip rewritten as AE-1
    //   flipped.zip  aes256.zip with one byte of secret.txt's data flipped
    void SetUp() override {
        if (!OnPath("zip") || !OnPath("7zz")) GTEST_SKIP() << "zip or 7zz is not installed";
        WriteFile(dir / "secret.txt", kSecret);
        WriteFile(dir / "open.txt", "open");
        const std::string in = "cd " + Quote(dir.Path()) + " && ";
        const std::string pw = kPassword;
        ASSERT_EQ(
            RunTool(in + "zip -q -P " + pw + " trad.zip secret.txt && zip -q trad.zip open.txt").exitCode, 0);
        for (const char* bits : {"128", "192", "256"})
            ASSERT_EQ(RunTool(in + "7zz a -tzip -mem=AES" + bits + " -p" + pw + " -bd aes" + bits +
                              ".zip secret.txt >/dev/null && 7zz a -tzip -bd aes" + bits +
                              ".zip open.txt >/dev/null")
                          .exitCode,
                      0);
        const std::string aes256 = ReadFile(dir / "aes256.zip");
        WriteFile(dir / "ae1.zip", AsAe1(aes256, "secret.txt", kSecret));
        WriteFile(dir / "flipped.zip", WithDataByteFlipped(aes256));
    }
    TTempDir dir;
};

const char* const kEncryptedArchives[] = {"trad.zip", "aes128.zip", "aes192.zip", "aes256.zip", "ae1.zip"};

// Traditional encryption checks a password by one byte of its header: one wrong password in 256
// passes and only the CRC of what it decodes tells. This finds such a password for the first
// member of the archive.
std::string WrongPasswordPassingTheCheck(const std::string& archive) {
    const std::string bytes = ReadFile(archive);
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended, which would
    // spoil the values le16 puts together.
    const auto u8 = [&](size_t at) { return uint32_t(static_cast<unsigned char>(bytes[at])); };
    const auto le16 = [&](size_t at) { return u8(at) | u8(at + 1) << 8; };
    // Flag bit 3 means the CRC was not yet known when the header was written, so the check byte
    // comes from the time field. Otherwise it is the top byte of the CRC at offset 14: for a CRC
    // of 0x7885beeb, le16(16) is 0x7885 and the check is 0x78.
    const bool sizesAfterData = (le16(6) & 8) != 0;
    const uint32_t check = sizesAfterData ? le16(10) >> 8 : le16(16) >> 8;  // time or CRC, high byte
    // The 12 encrypted header bytes follow the 30 fixed bytes, the name and the extra field. A
    // 10-byte name with no extra field would put them at 40.
    const size_t header = 30 + le16(26) + le16(28);
    const z_crc_t* table = get_crc_table();
    const auto crc = [&](uint32_t c, uint32_t b) { return uint32_t(table[(c ^ b) & 0xff]) ^ (c >> 8); };
    // With one hit expected in 256 tries, 100000 candidates give about 390, so running out is
    // practically impossible.
    for (int n = 0; n < 100000; ++n) {
        const std::string candidate = "wrong" + std::to_string(n);
        // The keys start afresh for each candidate; state left from the last one would make the
        // result meaningless.
        uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
        const auto update = [&](uint32_t b) {
            k0 = crc(k0, b);
            k1 = (k1 + (k0 & 0xff)) * 134775813 + 1;
            k2 = crc(k2, k1 >> 24);
        };
        for (unsigned char c : candidate) update(c);
        uint32_t plain = 0;
        // All 12 bytes must be decoded in order, since each decoded byte, not the encrypted one,
        // feeds the keys for the next. Only the last one, still in plain after the loop, is
        // compared with the check.
        for (size_t i = 0; i < 12; ++i) {
            const uint32_t t = (k2 | 2) & 0xffff;
            plain = (u8(header + i) ^ ((t * (t ^ 1)) >> 8)) & 0xff;
            update(plain);
        }
        if (plain == check) return candidate;
    }
    // Empty means that no candidate passed; the caller asserts on it, since an empty password
    // would quietly turn its case into another one.
    return {};
}

}  // namespace

TEST_F(ZipPassword, TheRightPasswordExtractsTraditionalAndAesMembers) {
    const std::string pw = kPassword;
    for (const char* archive : kEncryptedArchives) {
        for (const std::string& sw : {"-P" + pw, "-P " + pw, "-P \"" + pw + "\""}) {
            SCOPED_TRACE(std::string(archive) + " " + sw);
            const std::string out = dir / "out";
            RunTool("rm -rf " + Quote(out));
            const TRun run = RunLine(Line("-o " + sw, dir / archive, out));
            EXPECT_EQ(run.code, 0) << run.text;
            EXPECT_EQ(ReadFile(out + "/secret.txt"), kSecret);
            EXPECT_EQ(ReadFile(out + "/open.txt"), "open");
            EXPECT_EQ(run.text.find(pw), std::string::npos) << run.text;
        }
        EXPECT_EQ(RunLine("-t -P" + pw + " \"" + dir / archive + "\"").code, 0) << archive;
        std::vector<BYTE> buffer(kSecret.size() + 10, 0);
        DWORD written = 0;
        const std::string line = "-P" + pw + " \"" + dir / archive + "\" \"secret.txt\"";
        EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr,
                                   nullptr, &written),
                  0)
            << archive;
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), kSecret) << archive;
    }
}

TEST_F(ZipPassword, AWrongOrMissingPasswordRefusesTheMemberByName) {
    const std::string passingCheck = WrongPasswordPassingTheCheck(dir / "trad.zip");
    ASSERT_FALSE(passingCheck.empty());
    struct TCase {
        const char* archive;
        std::string switches;
    };
    std::vector<TCase> cases = {TCase{"trad.zip", "-P" + passingCheck}};
    for (const char* archive : kEncryptedArchives)
        for (const char* switches : {"", "-Pnot-it", "-P not-it", "-P \"\""})
            cases.push_back({archive, switches});
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.switches);
        const std::string out = dir / "out";
        RunTool("rm -rf " + Quote(out));
        const TRun run = RunLine(Line(c.switches, dir / c.archive, out));
        EXPECT_EQ(run.code, kWarnPassword) << run.text;
        EXPECT_NE(run.text.find("secret.txt"), std::string::npos) << run.text;
        EXPECT_EQ(run.text.find("not-it"), std::string::npos) << run.text;
        EXPECT_FALSE(Exists(out + "/secret.txt"));
        EXPECT_EQ(ReadFile(out + "/open.txt"), "open");

        EXPECT_EQ(RunLine("-t " + c.switches + " \"" + dir / c.archive + "\"").code, kWarnPassword);
        // Nothing a wrong password decodes reaches the caller's buffer.
        std::vector<BYTE> buffer(kSecret.size() + 10, 0);
        DWORD written = 1;
        const std::string line = c.switches + " \"" + dir / c.archive + "\" \"secret.txt\"";
        EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr,
                                   nullptr, &written),
                  kWarnPassword);
        EXPECT_EQ(written, 0u);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](BYTE b) { return b == 0; }));
    }
}

TEST_F(ZipPassword, DataThatFailsItsAuthenticationCodeIsNotHandedOut) {
    const std::string pw = kPassword;
    // Damage and a wrong password that passes the 2-byte check look the same: the code says which
    // two things it may be.
    const std::string out = dir / "out";
    const TRun run = RunLine(Line("-P" + pw, dir / "flipped.zip", out));
    EXPECT_EQ(run.code, kWarnPassword) << run.text;
    EXPECT_NE(run.text.find("secret.txt"), std::string::npos) << run.text;
    EXPECT_FALSE(Exists(out + "/secret.txt"));
    EXPECT_EQ(ReadFile(out + "/open.txt"), "open");
    EXPECT_EQ(RunLine("-t -P" + pw + " \"" + dir / "flipped.zip" + "\"").code, kWarnPassword);

    std::vector<BYTE> buffer(kSecret.size() + 10, 0);
    DWORD written = 1;
    const std::string line = "-P" + pw + " \"" + dir / "flipped.zip" + "\" \"secret.txt\"";
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              kWarnPassword);
    EXPECT_EQ(written, 0u);
}

TEST(UnzipPasswordSwitch, TakesThePasswordAndLeavesTheArchiveAndNames) {
    struct TCase {
        const char* line;
        const char* password;
    };
    // A password after a blank must be consumed with its switch. If it were not, "two words", the
    // first quoted argument, would be taken for the archive and every later argument would shift
    // by one.
    for (const TCase& c : {TCase{"-x -Psecret \"a.zip\" \"out/\" \"m.txt\"", "secret"},
                           TCase{"-x -P secret \"a.zip\" \"out/\" \"m.txt\"", "secret"},
                           TCase{"-x -P \"two words\" -o \"a.zip\" \"out/\" \"m.txt\"", "two words"},
                           TCase{"-x -o \"a.zip\" \"out/\" \"m.txt\"", ""}}) {
        SCOPED_TRACE(c.line);
        const arc::TParsedCommand parsed = arc::ParseUnzipCommand(c.line, false);
        ASSERT_EQ(parsed.code, 0) << parsed.error;
        EXPECT_EQ(parsed.command.password.Given(), *c.password != 0);
        EXPECT_STREQ(parsed.command.password.CStr(), c.password);
        EXPECT_EQ(parsed.command.archive, "a.zip");
        EXPECT_EQ(parsed.command.directory, "out/");
        EXPECT_EQ(parsed.command.names, std::vector<std::string>{"m.txt"});
    }
}
