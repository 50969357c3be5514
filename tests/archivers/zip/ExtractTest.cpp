// Extraction and ExtractMem through UNZIP32.DLL's command lines: folders kept or dropped, the
// overwrite rule, names in unzip's spelling, and members that must not be written as they stand.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ZipTestSupport.h"

using namespace arckit;

using namespace ziptest;

namespace {

// Builds an extraction line for RunLine with each path and name in double quotes and the folder
// ending in a slash. With "-o", "/t/a.zip", "/t/out" and {"top.txt"} the result is: -x -o
// "/t/a.zip" "/t/out/" "top.txt" plus a closing space. Quotes inside an argument are not escaped,
// so names must not contain any. With no names the line selects no member, and the tests expect
// the whole archive to come out.
std::string Line(const std::string& switches, const std::string& archive, const std::string& folder,
                 const std::vector<std::string>& names = {}) {
    std::string line = "-x " + switches + " \"" + archive + "\" \"" + folder + "/\"";
    for (const auto& n : names) line += " \"" + n + "\"";
    return line + " ";
}

// lstat looks at the entry itself, so a symlink whose target is absent still counts as existing.
// With stat, a dangling link written by mistake would pass the EXPECT_FALSE checks below.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// One archive serves several tests: a top-level file, a folder entry, a packed member inside that
// folder, and a name whose dash and brackets clash with switch and wildcard syntax.
std::string MakeArchive(const TTempDir& dir) {
    TRawZip()
        .File("top.txt", "top")
        .File("sub/", "")
        .Add(Member("sub/deep.txt", std::string(2000, 'd'), true))
        .File("-dash[1].txt", "dash")
        .Save(dir / "a.zip");
    return dir / "a.zip";
}

}  // namespace

TEST(ZipExtract, WithAndWithoutFolders) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // The test does not create the destination, so the extraction has to make it.
    TRun run = RunLine(Line("", archive, dir / "keep"));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "keep/sub/deep.txt"), std::string(2000, 'd'));
    EXPECT_EQ(ReadFile(dir / "keep/-dash[1].txt"), "dash");
    run = RunLine(Line("--i -j", archive, dir / "flat"));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "flat/deep.txt"), std::string(2000, 'd'));
    // With -j, sub/deep.txt lands directly in flat, and the folder entry "sub/" must not leave an
    // empty folder either.
    EXPECT_FALSE(Exists(dir / "flat/sub"));
}

TEST(ZipExtract, NamesInUnzipSpellingSelectTheLiteralMember) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // In the pattern, [-] matches one dash and keeps the argument from starting like a switch, [[]
    // matches one opening bracket, and the later ] stands for itself. The whole matches
    // -dash[1].txt; written plainly, [1] would be a set that matches just the character 1.
    const TRun run = RunLine(Line("", archive, dir / "out", {"[-]dash[[]1].txt"}));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/-dash[1].txt"), "dash");
    EXPECT_FALSE(Exists(dir / "out/top.txt"));
}

TEST(ZipExtract, ExistingFilesAreKeptUnlessOverwriteIsAsked) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    ::mkdir((dir / "out").c_str(), 0755);
    WriteFile(dir / "out/top.txt", "mine");  // newer than the member's 2020 time
    // Keeping the existing file is reported as a warning code, not as 0, so a caller can tell that
    // nothing was replaced.
    TRun run = RunLine(Line("", archive, dir / "out", {"top.txt"}));
    EXPECT_EQ(run.code, kWarnAlreadyExist) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/top.txt"), "mine");
    // With -o the member replaces the file although the file on disk is newer.
    run = RunLine(Line("-o", archive, dir / "out", {"top.txt"}));
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/top.txt"), "top");
}

TEST(ZipExtract, ExtractMemTakesTheNameAsWritten) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    std::vector<BYTE> buffer(64, 0);
    DWORD written = 0;
    // This line has neither -x nor a folder: the archive comes first, then the member, in the same
    // bracket spelling as for extraction.
    const std::string line = " --i \"" + archive + "\" \"[-]dash[[]1].txt\"";
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              0);
    // The buffer holds 64 bytes, so the comparison stops at the reported count, which must be 4
    // for "dash".
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + written), "dash");
    const std::string missing = " \"" + archive + "\" \"none\"";
    EXPECT_EQ(Dll().ExtractMem(nullptr, missing.c_str(), buffer.data(), 64, nullptr, nullptr, &written),
              kWarnNotExist);
}

TEST(ZipExtract, EncryptedMembersAreRefusedByName) {
    if (!OnPath("zip") || !OnPath("7zz")) GTEST_SKIP() << "zip or 7zz is not installed";
    TTempDir dir;
    WriteFile(dir / "secret.txt", "secret");
    WriteFile(dir / "open.txt", "open");
    const std::string in = "cd " + Quote(dir.Path()) + " && ";
    // Two zip calls put an encrypted and a plain member into one archive, so the test can see that
    // refusing one does not stop the other.
    ASSERT_EQ(RunTool(in + "zip -q -P pw trad.zip secret.txt && zip -q trad.zip open.txt").exitCode, 0);
    ASSERT_EQ(RunTool(in + "7zz a -tzip -mem=AES256 -ppw -bd aes.zip secret.txt >/dev/null && "
                           "7zz a -tzip -bd aes.zip open.txt >/dev/null")
                  .exitCode,
              0);
    for (const char* archive : {"trad.zip", "aes.zip"}) {
        HARC h = Dll().OpenArchive(nullptr, dir / archive, 0);
        ASSERT_NE(h, nullptr);
        TArcMemberInfo info{};
        // The encrypted member is still found by name without a password; it is its extraction
        // that is refused.
        ASSERT_EQ(Dll().FindFirst(h, "secret.txt", info), 0);
        Dll().CloseArchive(h);
        // Each archive gets its own output folder, so files from the first round cannot satisfy
        // the checks of the second.
        const TRun run = RunLine(Line("", dir / archive, dir / (std::string(archive) + ".out")));
        EXPECT_EQ(run.code, kWarnPassword) << archive << ": " << run.text;
        EXPECT_NE(run.text.find("secret.txt"), std::string::npos) << run.text;
        EXPECT_FALSE(Exists(dir / (std::string(archive) + ".out/secret.txt"))) << archive;
        EXPECT_EQ(ReadFile(dir / (std::string(archive) + ".out/open.txt")), "open") << archive;
    }
}

TEST(ZipExtract, PathsAndLinksThatLeaveTheDestinationAreRefused) {
    struct TCase {
        const char* what;
        TRawZip zip;
        const char* refused;
    };
    // The link "up" would sit in out/in, so ../../etc resolves to etc beside out, above the
    // destination. In the last case the link comes first, so that writing dir/planted.txt through
    // it would reach /tmp.
    TCase cases[] = {
        {"dot-dot", TRawZip().File("../evil.txt", "x"), "../evil.txt"},
        {"absolute", TRawZip().File("/tmp/arckit-zip-absolute.txt", "x"), "/tmp/arckit-zip-absolute.txt"},
        {"link out", TRawZip().Symlink("up", "../../etc"), "up"},
        {"through a link", TRawZip().Symlink("dir", "/tmp").File("dir/planted.txt", "x"), "dir"},
    };
    for (auto& c : cases) {
        TTempDir dir;
        // fine.txt is added after the hostile members, so finding it shows that extraction went on
        // past the refusal.
        c.zip.File("fine.txt", "fine").Save(dir / "h.zip");
        // The destination lies two levels down, so ../evil.txt would land in out, still within the
        // temporary folder, where it can be checked for.
        const TRun run = RunLine(Line("-o", dir / "h.zip", dir / "out/in"));
        EXPECT_EQ(run.code, kErrUnsafeName) << c.what << ": " << run.text;
        EXPECT_NE(run.text.find(c.refused), std::string::npos) << c.what << ": " << run.text;
        EXPECT_EQ(ReadFile(dir / "out/in/fine.txt"), "fine") << c.what;
        EXPECT_FALSE(Exists(dir / "out/evil.txt")) << c.what;
        EXPECT_FALSE(Exists("/tmp/planted.txt")) << c.what;
    }
    EXPECT_FALSE(Exists("/tmp/arckit-zip-absolute.txt"));
}

TEST(ZipExtract, SymlinksThatStayInsideAreMade) {
    TTempDir dir;
    TRawZip().File("d/target.txt", "t").Symlink("d/link", "target.txt").Save(dir / "l.zip");
    const TRun run = RunLine(Line("", dir / "l.zip", dir / "out"));
    ASSERT_EQ(run.code, 0) << run.text;
    // readlink adds no terminator; the zeroed array and the size less one keep the text terminated
    // for EXPECT_STREQ.
    char target[64] = {};
    ASSERT_GT(readlink((dir / "out/d/link").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "target.txt");
}

TEST(ZipExtract, DataThatDisagreesWithTheDeclaredSizeIsDamage) {
    TTempDir dir;
    TRawMember longer = Member("long.txt", std::string(5000, 'L'), true);
    longer.declaredSize = 100;  // inflates to far more than it says
    // The opposite mismatch: 5 bytes of data declared as 50.
    TRawMember shorter = Member("short.txt", "short", true);
    shorter.declaredSize = 50;
    TRawZip().Add(longer).Add(shorter).File("fine.txt", "fine").Save(dir / "s.zip");
    const TRun run = RunLine(Line("", dir / "s.zip", dir / "out"));
    EXPECT_EQ(run.code, kWarnFileCrc) << run.text;
    EXPECT_NE(run.text.find("long.txt"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("short.txt"), std::string::npos) << run.text;
    EXPECT_FALSE(Exists(dir / "out/long.txt"));
    EXPECT_FALSE(Exists(dir / "out/short.txt"));
    EXPECT_EQ(ReadFile(dir / "out/fine.txt"), "fine");
    // 10000 bytes exceed both the declared 100 and the real 5000, so the expected error cannot
    // come from a buffer that is too small.
    std::vector<BYTE> buffer(10000);
    DWORD written = 0;
    const std::string line = " \"" + dir / "s.zip" + "\" \"long.txt\"";
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              kWarnFileCrc);
}

TEST(ZipExtract, ArchivesMadeByZipWithSymlinksStored) {
    if (!OnPath("zip")) GTEST_SKIP() << "zip is not installed";
    TTempDir dir;
    ::mkdir((dir / "src").c_str(), 0755);
    WriteFile(dir / "src/f.txt", "f");
    ASSERT_EQ(symlink("f.txt", (dir / "src/in").c_str()), 0);
    // Seen from x/src after extraction, ../../outside climbs past x, while the link "in" stays
    // within src.
    ASSERT_EQ(symlink("../../outside", (dir / "src/out").c_str()), 0);
    // -y stores the links as links instead of the files they point to.
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && zip -q -r -y z.zip src").exitCode, 0);
    const TRun run = RunLine(Line("", dir / "z.zip", dir / "x"));
    EXPECT_EQ(run.code, kErrUnsafeName) << run.text;
    EXPECT_NE(run.text.find("src/out"), std::string::npos) << run.text;
    // ReadFile goes through the extracted link, so this proves both that the link was made and
    // that its target is beside it.
    EXPECT_EQ(ReadFile(dir / "x/src/in"), "f");
    EXPECT_FALSE(Exists(dir / "x/src/out"));
}

// Members in the other methods that ZIP makers write: what libarchive decodes comes out whole,
// what it does not (Deflate64) is refused by name, never written as garbage.
TEST(ZipExtract, MembersOfEveryMethodThatSevenZipWrites) {
    if (!OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    TTempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i % 97) + " of a text to pack\n";
    WriteFile(dir / "t.txt", text);
    struct TCase {
        const char* method;
        bool decoded;
    };
    for (const TCase& c : {TCase{"BZip2", true}, TCase{"LZMA", true}, TCase{"PPMd", true}, TCase{"XZ", true},
                           TCase{"Deflate64", false}}) {
        SCOPED_TRACE(c.method);
        const std::string archive = dir / (std::string(c.method) + ".zip");
        ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && 7zz a -tzip -mm=" + c.method + " -bd -y " +
                          Quote(archive) + " t.txt >/dev/null")
                      .exitCode,
                  0);
        const std::string out = dir / (std::string("out-") + c.method);
        const TRun run = RunLine(Line("", archive, out));
        if (c.decoded) {
            EXPECT_EQ(run.code, 0) << run.text;
            EXPECT_EQ(ReadFile(out + "/t.txt"), text);
        } else {
            EXPECT_EQ(run.code, kWarnMethod) << run.text;
            EXPECT_NE(run.text.find("t.txt"), std::string::npos) << run.text;
            EXPECT_FALSE(Exists(out + "/t.txt"));
        }
    }
}

// Without a Unix mode in the external attributes, the DOS read-only bit makes the file read-only
// (0444 where unzip and 7zz make it so); a Unix mode stored beside it is what counts.
TEST(ZipExtract, TheDosReadOnlyAttributeWithoutAUnixMode) {
    TTempDir dir;
    auto dosMember = [](const char* name, uint32_t attributes, uint8_t host = 0) {
        TRawMember m = Member(name, "x");
        m.host = host;
        m.externalAttributes = attributes;
        return m;
    };
    // 0x21 is the read-only bit 0x01 plus the archive bit 0x20, and 0x20 alone leaves the file
    // writable. In unix.txt the upper 16 bits hold a regular file's mode 0640 beside a set
    // read-only bit, and 0640 must win over 0444.
    TRawZip()
        .Add(dosMember("ro.txt", 0x21))
        .Add(dosMember("rw.txt", 0x20))
        .Add(dosMember("ro-ntfs.txt", 0x01, 10))
        .Add(dosMember("unix.txt", (0100640u << 16) | 0x01, 3))
        .Save(dir / "a.zip");
    const TRun run = RunLine(Line("", dir / "a.zip", dir / "out"));
    ASSERT_EQ(run.code, 0) << run.text;
    // The mask 07777 drops the file type, leaving the permission bits to compare.
    auto mode = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat((dir / "out/" + name).c_str(), &st), 0) << name;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode("ro.txt"), 0444u);
    EXPECT_EQ(mode("ro-ntfs.txt"), 0444u);
    // Just the owner's write bit is checked, as the other bits of a default mode can depend on the
    // umask.
    EXPECT_NE(mode("rw.txt") & 0200, 0u);
    EXPECT_EQ(mode("unix.txt"), 0640u);
}
