// 7-Zip's AES coder: its stored properties (hostile ones refused), the key a password gives,
// decryption of what 7zz wrote and encryption that gives 7zz's bytes back.
#include <gtest/gtest.h>

#include <algorithm>

#include "CoderTestKit.h"
#include "ScratchFiles.h"
#include "SevenZipAes.h"
#include "ToolRun.h"

namespace {

using arc::sevenzip::DeriveAesKey;
using arc::sevenzip::ParseAesProperties;
using arc::sevenzip::PasswordUtf16Le;
using arc::sevenzip::SerializeAesProperties;
using arc::sevenzip::TAesDecryptSource;
using arc::sevenzip::TAesEncryptSink;
using arc::sevenzip::TAesKeyCache;
using arc::sevenzip::TAesProperties;
using codertest::TBytes;

TBytes Repeat(uint8_t byte, size_t count) { return TBytes(count, byte); }

// Lets a case spell out its leading bytes and then its salt and IV in the order in which they are
// stored.
TBytes Join(std::initializer_list<TBytes> parts) {
    TBytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct TPropertyCase {
    const char* what;
    TBytes bytes;
    bool valid;
    // The defaults let a refused case stop after valid, since the test reads these three only when
    // the parse is expected to succeed.
    unsigned cyclesPower = 0;
    size_t saltSize = 0;
    size_t ivSize = 0;
};

TEST(SevenZipAesProperties, ParsesWhatAddsUpAndRefusesTheRest) {
    // The low six bits of the first byte are the cycles power, 0x80 announces a salt and 0x40 an
    // IV. The second byte adds to those flags, salt in the high half and IV in the low. 0x53 0x0F
    // is thus power 0x13 = 19, no salt and an IV of 1 + 15 = 16 bytes; 0xD3 0x33 gives 1 + 3 = 4
    // for both. Powers up to 24 are taken, as is 0x3F, which marks a raw key and is no count.
    const TPropertyCase cases[] = {
        {"none at all", {}, true, 0, 0, 0},
        {"cycles only", {0x13}, true, 19, 0, 0},
        {"7-Zip's own: 19 cycles and a 16-byte IV", Join({{0x53, 0x0F}, Repeat(7, 16)}), true, 19, 0, 16},
        {"salt and IV of 4", Join({{0xD3, 0x33}, Repeat(1, 4), Repeat(2, 4)}), true, 19, 4, 4},
        {"largest salt and IV", Join({{0xD8, 0xFF}, Repeat(1, 16), Repeat(2, 16)}), true, 24, 16, 16},
        {"raw key marker", {0x3F}, true, 0x3F, 0, 0},
        {"sizes byte missing", {0x53}, false},
        {"IV one byte short", Join({{0x53, 0x0F}, Repeat(7, 15)}), false},
        {"one byte too many", Join({{0x53, 0x0F}, Repeat(7, 17)}), false},
        {"a sizes byte without the flags", {0x13, 0x0F}, false},
        {"25 cycles", {0x19}, false},
        {"62 cycles", {0x3E}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto parsed = ParseAesProperties(c.bytes, &error);
        // Also guards the dereferences below: if the parse and the table disagree, the test ends
        // here.
        ASSERT_EQ(parsed.has_value(), c.valid) << error;
        if (!c.valid) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(parsed->cyclesPower, c.cyclesPower);
        EXPECT_EQ(parsed->salt.size(), c.saltSize);
        EXPECT_EQ(parsed->iv.size(), c.ivSize);
        if (!c.bytes.empty()) {
            // Every valid case with bytes must serialise to exactly those bytes, which pins the
            // flags and the sizes byte in both directions.
            EXPECT_EQ(SerializeAesProperties(*parsed), c.bytes);
        }
    }
}

TEST(SevenZipAesProperties, NewOnesAreWhat7ZipWritesWithAFreshIv) {
    const TAesProperties first = arc::sevenzip::NewAesProperties();
    const TAesProperties second = arc::sevenzip::NewAesProperties();
    EXPECT_EQ(first.cyclesPower, 19u);
    EXPECT_TRUE(first.salt.empty());
    ASSERT_EQ(first.iv.size(), 16u);
    // A repeated IV under one key would make equal beginnings of two files encrypt to equal
    // blocks, so two calls must not agree.
    EXPECT_NE(first.iv, second.iv);
    // One byte of flags and cycles, one of sizes and 16 of IV make 18, the layout of 7-Zip's own
    // case in the table above.
    EXPECT_EQ(SerializeAesProperties(first).size(), 18u);
}

TEST(SevenZipAesKey, PasswordIsHashedAsUtf16LittleEndian) {
    struct TCase {
        const char* utf8;
        // No value means that the password is not valid UTF-8 and is refused, not patched with
        // replacement characters, which would turn different bad passwords into one key. For
        // U+1F600, 0x1F600 - 0x10000 = 0xF600 splits into 0x3D and 0x200, giving the units D83D
        // and DE00, each stored low byte first.
        std::optional<TBytes> utf16;
    } const cases[] = {
        {"", TBytes{}},
        {"aZ", TBytes{'a', 0, 'Z', 0}},
        {"\xC3\xA9", TBytes{0xE9, 0}},                         // é
        {"\xE2\x82\xAC", TBytes{0xAC, 0x20}},                  // €
        {"\xF0\x9F\x98\x80", TBytes{0x3D, 0xD8, 0x00, 0xDE}},  // U+1F600, a surrogate pair
        {"\xC3", std::nullopt},                                // cut short
        {"\xC0\xAF", std::nullopt},                            // overlong
        {"\xED\xA0\x80", std::nullopt},                        // a surrogate on its own
        {"\xFF", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        const auto utf16 = PasswordUtf16Le(c.utf8);
        // Both must agree on having a value before either is dereferenced.
        ASSERT_EQ(utf16.has_value(), c.utf16.has_value());
        if (utf16) {
            EXPECT_EQ(TBytes(utf16->View().begin(), utf16->View().end()), *c.utf16);
        }
    }
}

TEST(SevenZipAesKey, RawKeyMarkerUsesSaltAndPasswordPaddedWithZeros) {
    TAesProperties properties;
    // With this marker nothing is hashed: the key is the salt, then the UTF-16 password, then
    // zeros. Here that is 2 + 4 bytes and 26 zeros, 32 in all.
    properties.cyclesPower = 0x3F;
    properties.salt = {0xAA, 0xBB};
    const auto password = PasswordUtf16Le("pw");
    const auto key = DeriveAesKey(properties, password->View());
    TBytes expected = {0xAA, 0xBB, 'p', 0, 'w', 0};
    expected.resize(32, 0);
    EXPECT_EQ(TBytes(key.View().begin(), key.View().end()), expected);
}

TEST(SevenZipAesKey, CacheGivesTheDerivedKeyPerSaltAndPassword) {
    TAesProperties properties;
    // The power is an exponent, so 4 means 16 rounds where 19 means 524288, which keeps the
    // repeated derivations of this test quick.
    properties.cyclesPower = 4;
    properties.salt = {1, 2, 3};
    TAesKeyCache cache;
    const auto derived = DeriveAesKey(properties, PasswordUtf16Le("secret")->View());
    const auto first = cache.Key(properties, "secret");
    const auto again = cache.Key(properties, "secret");
    ASSERT_TRUE(first && again);
    // The first call and the repeated one must both equal a key derived without the cache, so a
    // stored entry can never differ from a fresh result.
    EXPECT_TRUE(std::ranges::equal(first->View(), derived.View()));
    EXPECT_TRUE(std::ranges::equal(again->View(), derived.View()));
    // One changed salt byte must give another key, or an archive would be read with the key of a
    // different one. The properties keep this salt for the rest of the test.
    properties.salt = {1, 2, 4};
    EXPECT_FALSE(std::ranges::equal(cache.Key(properties, "secret")->View(), derived.View()));
    EXPECT_FALSE(std::ranges::equal(cache.Key(properties, "Secret")->View(), derived.View()));
    // The password is not valid UTF-8, so there is nothing to hash and the cache gives no key.
    EXPECT_FALSE(cache.Key(properties, "\xFF").has_value());
}

// 7zz a -p'pässwörd' -m0=Copy -mhc=off -mhe=off of a text file: the folder's only coder is AES,
// so the packed stream right after the start header is the text encrypted, padded to 16 bytes.
TEST(SevenZipAesCipher, DecryptsWhat7zzEncryptedAndEncryptsToTheSameBytes) {
    if (!testsupport::OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    testsupport::TTempDir dir;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + " of the plain text\n";
    testsupport::WriteFile(dir / "plain.txt", text);
    const std::string password = "p\xC3\xA4ssw\xC3\xB6rd";
    ASSERT_EQ(
        testsupport::RunTool("cd " + testsupport::Quote(dir.Path()) + " && 7zz a -p" +
                             testsupport::Quote(password) + " -m0=Copy -mhc=off -mhe=off a.7z plain.txt")
            .exitCode,
        0);
    const auto parts = codertest::SplitSevenZip(testsupport::ReadFile(dir / "a.7z"));
    // The coder can be looked up by its id because -mhc=off leaves the header uncompressed.
    const TBytes stored = codertest::CoderProperties(parts.header, {0x24, 0x06, 0xF1, 0x07, 0x01});
    const auto properties = ParseAesProperties(stored);
    ASSERT_TRUE(properties.has_value());
    EXPECT_EQ(properties->cyclesPower, 19u);
    // Rounds up to whole blocks of 16. The text has 10 lines of 25 bytes and 30 of 26, 1030 in
    // all, so (1030 + 15) / 16 * 16 = 1040 bytes are packed, the last 10 of them padding.
    ASSERT_EQ(parts.packed.size(), (text.size() + 15) / 16 * 16);

    const auto key = DeriveAesKey(*properties, PasswordUtf16Le(password)->View());
    // Neither 100 bytes in nor 33 out is a multiple of 16, so the decryptor has to carry parts of
    // blocks from one call to the next on both sides.
    TAesDecryptSource decrypt(codertest::Source(parts.packed, 100), key.View(), properties->iv);
    const auto plain = codertest::Drain(decrypt, 33);
    ASSERT_TRUE(plain.ok) << plain.error;
    // The decryptor hands out whole blocks with the padding still in them. Cutting the data to its
    // real size is up to the caller, who must know that size from elsewhere.
    TBytes expected(text.begin(), text.end());
    expected.resize(parts.packed.size(), 0);  // 7-Zip pads with zeros
    EXPECT_EQ(plain.bytes, expected);

    TBytes encrypted;
    TAesEncryptSink encrypt(key.View(), properties->iv, [&](const uint8_t* data, size_t size) {
        encrypted.insert(encrypted.end(), data, data + size);
    });
    // Five bytes do not fill a block, so the sink has to keep them and join them to the next
    // write.
    encrypt.Write(text.data(), 5);
    encrypt.Write(text.data() + 5, text.size() - 5);
    // Finish pads and writes the last block, so it must follow the last Write and come before the
    // comparison. The key, the IV and the padding are the same as 7zz's, so the bytes must be too.
    EXPECT_EQ(encrypt.Finish(), parts.packed.size());
    EXPECT_EQ(encrypted, parts.packed);
}

TEST(SevenZipAesCipher, RoundTripsAnySizeInAnyPieces) {
    const TBytes key = codertest::RandomBytes(32, 1);
    const TBytes iv = codertest::RandomBytes(16, 2);
    // The sizes lie on and beside the 16-byte block and 65536, where an error of one would show.
    for (const size_t size : {0, 1, 15, 16, 17, 65535, 65536, 65537, 200003}) {
        for (const size_t piece : {1, 7, 16, 100000}) {
            SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece);
            const TBytes data = codertest::RandomBytes(size, static_cast<uint32_t>(size));
            TBytes packed;
            TAesEncryptSink encrypt(
                key, iv, [&](const uint8_t* d, size_t n) { packed.insert(packed.end(), d, d + n); });
            for (size_t at = 0; at < size; at += piece)
                encrypt.Write(data.data() + at, std::min(piece, size - at));
            // No data gives no packed bytes, not a block of padding; 16 stays 16, 17 becomes 32
            // and 65537 becomes 65552.
            EXPECT_EQ(encrypt.Finish(), (size + 15) / 16 * 16);
            ASSERT_EQ(packed.size(), (size + 15) / 16 * 16);

            TAesDecryptSource decrypt(codertest::Source(packed, piece), key, iv);
            const auto plain = codertest::Drain(decrypt, piece);
            ASSERT_TRUE(plain.ok) << plain.error;
            // Has to stop the test on a difference, since std::equal below takes no end for its
            // second range and would read past a shorter result.
            ASSERT_EQ(plain.bytes.size(), packed.size());
            EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.bytes.begin()));
            // Whatever follows the data must be zeros; when the size is a multiple of 16 the range
            // is empty and the check holds by itself.
            EXPECT_TRUE(std::all_of(plain.bytes.begin() + static_cast<ptrdiff_t>(size), plain.bytes.end(),
                                    [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST(SevenZipAesCipher, DamagedPackedStreamIsAnError) {
    const TBytes key(32, 9);
    const TBytes iv(16, 3);
    {
        SCOPED_TRACE("ends inside a block");
        // 40 bytes are two blocks and 8 bytes over. The rest cannot be decrypted and must be
        // reported, not dropped as if the stream had ended well.
        TAesDecryptSource decrypt(codertest::Source(TBytes(40, 1), 7), key, iv);
        const auto plain = codertest::Drain(decrypt);
        EXPECT_FALSE(plain.ok);
        EXPECT_FALSE(plain.error.empty());
        char byte = 0;
        // A reader that goes on after the failure must get -1 again, since 0 would look like a
        // regular end.
        EXPECT_EQ(decrypt.Read(&byte, 1), -1);  // and stays failed
    }
    {
        SCOPED_TRACE("the packed stream fails");
        // 32 bytes are two whole blocks, so the length gives no cause for an error and only the
        // failing source can be behind it.
        TAesDecryptSource decrypt(std::make_unique<codertest::TMemorySource>(TBytes(32, 1), 32, true), key,
                                  iv);
        const auto plain = codertest::Drain(decrypt);
        EXPECT_FALSE(plain.ok);
        // The source's own message has to come through unchanged, so that the user learns the real
        // cause and not a general complaint about damage.
        EXPECT_EQ(plain.error, "the disk is on fire");
    }
}

}  // namespace
