// Tar streams that try to write outside the destination, make what we never make, or are damaged:
// TAR32.DLL goes through the engine's safe extraction like every DLL of ours.
#include <archive_entry.h>
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TarTestKit.h"

using namespace arckit;

using namespace tartest;

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

bool IsSymlink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

TEST(HostileTar, LinksLeadingOutsideAreRefusedAndTheRestIsExtracted) {
    TTempDir dir;
    WriteFile(dir / "secret", "outside");
    const std::string archive = dir / "links.tar";
    WriteFile(archive,
              TarBytes({File("ok.txt", "ok"), Symlink("up", ".."),
                        File("up/planted.txt", "through a link"),  // written through the link
                        Hardlink("hard-out", "../secret"),         // hard link out
                        Hardlink("hard-abs", (dir / "secret")),    // absolute hard link
                        Symlink("loop1", "loop2"), Symlink("loop2", "loop1/x"), Symlink("abs", "/etc"),
                        File("abs/passwd", "never"), File("../escape.txt", "never")}));
    const TRun run = Extract(archive, dir / "out");
    EXPECT_EQ(run.code, kErrUnsafeName) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/ok.txt"), "ok");
    EXPECT_FALSE(Exists(dir / "planted.txt"));
    EXPECT_FALSE(Exists(dir / "escape.txt"));
    // The refused links are never made; what was to go through them stays below the destination.
    EXPECT_FALSE(IsSymlink(dir / "out/up"));
    EXPECT_FALSE(Exists(dir / "out/hard-out"));
    EXPECT_FALSE(Exists(dir / "out/hard-abs"));
    EXPECT_FALSE(IsSymlink(dir / "out/abs"));
    EXPECT_FALSE(IsSymlink(dir / "out/loop1"));
    EXPECT_EQ(ReadFile(dir / "secret"), "outside");
}

TEST(HostileTar, HardLinksInsideAreMadeToMembersAlreadyExtracted) {
    TTempDir dir;
    const std::string archive = dir / "hard.tar";
    WriteFile(archive,
              TarBytes({File("data/first.txt", "shared"), Hardlink("second.txt", "data/first.txt")}));
    const TRun run = Extract(archive, dir / "out");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/second.txt"), "shared");
}

TEST(HostileTar, DevicesAndFifosAreNeverMadeAndSetIdBitsAreDropped) {
    TTempDir dir;
    TEntry fifo;
    fifo.name = "pipe";
    fifo.type = AE_IFIFO;
    TEntry device;
    device.name = "null";
    device.type = AE_IFCHR;
    const std::string archive = dir / "odd.tar";
    WriteFile(archive, TarBytes({fifo, device, File("tool", "#!/bin/sh\n", 06755)}));
    const TRun run = Extract(archive, dir / "out");
    EXPECT_EQ(run.code, kWarnUnknownType) << run.text;
    EXPECT_FALSE(Exists(dir / "out/pipe"));
    EXPECT_FALSE(Exists(dir / "out/null"));
    struct stat st {};
    ASSERT_EQ(stat((dir / "out/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u);
    EXPECT_NE(st.st_mode & 0100, 0u);
}

TEST(HostileTar, DamageIsReportedAndLeavesNoHalfFile) {
    TTempDir dir;
    const std::string whole =
        TarBytes({File("first.txt", "first"), File("big.bin", std::string(200000, 'b'))}, true);
    struct TCase {
        const char* label;
        std::string bytes;
        int code;
    };
    std::string badChecksum = TarBytes({File("first.txt", "first")});
    badChecksum[0] ^= 0x20;  // the name changes, the stored checksum does not
    const std::string plain =
        TarBytes({File("first.txt", "first"), File("big.bin", std::string(200000, 'b'))});
    for (const TCase& c : {TCase{"gzip cut in a member", whole.substr(0, whole.size() / 2), kWarnFileCrc},
                           TCase{"tar cut in a member", plain.substr(0, 1024 + 512 + 100000), kWarnFileCrc},
                           TCase{"header checksum", badChecksum, kErrHeaderBroken}}) {
        SCOPED_TRACE(c.label);
        TTempDir out;
        const std::string archive = dir / "damaged.tar";
        WriteFile(archive, c.bytes);
        const TRun run = Extract(archive, out.Path());
        EXPECT_GE(run.code, c.code) << run.text;
        EXPECT_FALSE(Exists(out / "big.bin"));
        EXPECT_EQ(out.List().size() <= 1, true);  // first.txt at most, and no temporary file
    }
}

TEST(HostileTar, AnAbsurdPaxSizeIsDamageNotAnAllocation) {
    TTempDir dir;
    // A pax header whose record claims a path of a hundred terabytes.
    std::string record = "99999999999999 path=x\n";
    const std::string header = UstarHeader("PaxHeaders/x", record.size(), 'x');
    record.resize(512, '\0');
    const std::string archive = dir / "pax.tar";
    WriteFile(archive, header + record + TarBytes({File("after.txt", "after")}));
    // libarchive drops the malformed record (a warning) and reads on: nothing is allocated for it,
    // and the header itself never becomes a member.
    const TRun run = Extract(archive, dir / "out");
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");
    EXPECT_FALSE(Exists(dir / "out/x"));
    EXPECT_FALSE(Exists(dir / "out/PaxHeaders"));
}

TEST(HostileTar, AMemberLargerThanTheFreeSpaceIsRefusedBeforeAByteIsWritten) {
    TTempDir dir;
    // A petabyte of zeros would gzip to a few hundred megabytes; its header alone declares it.
    const std::string archive = dir / "bomb.tgz";
    WriteFile(archive, GzipBytes(TarBytes({File("small.txt", "small")}, false, false) +
                                 UstarHeader("bomb.bin", uint64_t(1) << 50) + std::string(64 * 1024, '\0')));
    const TRun run = Extract(archive, dir / "out");
    EXPECT_EQ(run.code, kErrCannotWrite) << run.text;
    EXPECT_NE(run.text.find("free space"), std::string::npos) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/small.txt"), "small");
    EXPECT_FALSE(Exists(dir / "out/bomb.bin"));
}

// "tar -c ." starts with the folder "./": the destination itself. It extracts without complaint and
// leaves the destination's own mode alone, whatever the member says.
TEST(HostileTar, TheCurrentFolderMemberLeavesTheDestinationAsItIs) {
    TTempDir dir;
    TEntry self;
    self.name = "./";
    self.type = AE_IFDIR;
    self.mode = 0777;
    TEntry dot = self;
    dot.name = ".";
    const std::string archive = dir / "dot.tar";
    WriteFile(archive, TarBytes({self, dot, File("./a.txt", "a")}));
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0750), 0);
    const TRun run = Extract(archive, dir / "out");
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "a");
    struct stat st {};
    ASSERT_EQ(stat((dir / "out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

// A compressed tar is good only when the compressor's own check over its whole stream is:
// libarchive compares no gzip CRC-32, and stops reading after the last tar member, before any
// trailer. Each case: `tar cf t.tar a.txt c.txt`, compressed by the tool, one byte changed
// (counted from the end: the trailer's check; or in the middle of gzip's deflate data).
TEST(HostileTar, AStreamWhoseCheckFailsIsDamageAndLeavesNoMemberAsGood) {
    if (!OnPath("tar")) GTEST_SKIP() << "tar is not installed";
    TTempDir dir;
    std::string a, c;
    for (int i = 0; i < 20000; ++i) a += std::to_string(i * 7919 % 100000) + "\n";
    for (int i = 0; i < 3000; ++i) c += "c line " + std::to_string(i) + "\n";
    WriteFile(dir / "a.txt", a);
    WriteFile(dir / "c.txt", c);
    ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && tar cf t.tar a.txt c.txt").exitCode, 0);
    struct TCase {
        const char* tool;  // compresses t.tar to t.tar.<ext> on its own
        const char* ext;
        long at;  // >= 0 from the start, < 0 from the end
    };
    for (const TCase& k :
         {TCase{"gzip -n -k", "gz", -8}, TCase{"gzip -n -k", "gz", 0}, TCase{"xz -k", "xz", -13},
          TCase{"bzip2 -k", "bz2", -3}, TCase{"zstd -q -k", "zst", -1}}) {
        if (!OnPath(std::string(k.tool).substr(0, std::string(k.tool).find(' ')))) continue;
        SCOPED_TRACE(std::string(k.ext) + " at " + std::to_string(k.at));
        const std::string packed = dir / ("t.tar." + std::string(k.ext));
        ::unlink(packed.c_str());
        ASSERT_EQ(RunTool("cd " + Quote(dir.Path()) + " && " + k.tool + " t.tar").exitCode, 0);
        const std::string whole = ReadFile(packed);
        // The undamaged stream passes: the check never refuses what its tool accepts.
        EXPECT_EQ(RunLine("t -f \"" + packed + "\"").code, 0);
        std::string bytes = whole;
        const size_t at = k.at < 0 ? bytes.size() - size_t(-k.at) : bytes.size() / 2;
        bytes[at] = char(bytes[at] ^ 0x10);
        const std::string archive = dir / ("bad.tar." + std::string(k.ext));
        WriteFile(archive, bytes);
        const TRun tested = RunLine("t -f \"" + archive + "\"");
        EXPECT_TRUE(tested.code == kWarnFileCrc || tested.code == kErrHeaderBroken)
            << std::hex << tested.code << tested.text;
        TTempDir out;
        const TRun run = Extract(archive, out.Path());
        EXPECT_TRUE(run.code == kWarnFileCrc || run.code == kErrHeaderBroken)
            << std::hex << run.code << run.text;
        // The stream ends within libarchive's first read: its verdict comes before any member counts.
        EXPECT_FALSE(Exists(out / "a.txt"));
        EXPECT_FALSE(Exists(out / "c.txt"));
        // Only some members asked for: the check still decides.
        EXPECT_NE(RunLine("x -f \"" + archive + "\" -o \"" + out.Path() + "/\" c.txt").code, 0);
        EXPECT_FALSE(Exists(out / "c.txt"));
    }
}

// A pax header that libarchive reads past with a warning (a record whose length is wrong, a NUL in
// an xattr key): the member is still extracted, as bsdtar and GNU tar do, but the header's damage
// is named and fails the command, as theirs does (both exit non-zero).
TEST(HostileTar, AMalformedPaxHeaderIsNamedAndFailsTheCommand) {
    const auto padded = [](std::string bytes) {
        return bytes + std::string((512 - bytes.size() % 512) % 512, '\0');
    };
    for (const std::string& record :
         {std::string("99 path=foo\n"), std::string("30 SCHILY.xattr.us\0er.x=abc\n", 28)}) {
        SCOPED_TRACE(record.substr(0, 3));
        TTempDir dir;
        const std::string archive = dir / "pax.tar";
        WriteFile(archive, UstarHeader("PaxHeader/a.txt", record.size(), 'x') + padded(record) +
                               UstarHeader("a.txt", 6) + padded("hello\n") + std::string(1024, '\0'));
        const TRun run = Extract(archive, dir / "out");
        EXPECT_EQ(run.code, kErrHeaderBroken) << run.text;
        EXPECT_NE(run.text.find("a.txt"), std::string::npos) << run.text;
        EXPECT_EQ(ReadFile(dir / "out/a.txt"), "hello\n");
        EXPECT_EQ(RunLine("t -f \"" + archive + "\"").code, kErrHeaderBroken);
        EXPECT_FALSE(Dll().CheckArchive(archive.c_str(), 1));
    }
    // The same member under a sound header passes.
    TTempDir dir;
    WriteFile(dir / "plain.tar", TarBytes({File("a.txt", "hello\n")}));
    EXPECT_EQ(Extract(dir / "plain.tar", dir / "out").code, 0);
}

// ExtractMem stops at its member, long before libarchive reads a large tar.gz to its end: the
// verdict of the trailer (here a wrong CRC-32 behind 400 KB of incompressible data) still decides.
TEST(HostileTar, ExtractMemWaitsForTheStreamsCheck) {
    TTempDir dir;
    std::string noise(400000, '\0');
    uint32_t state = 12345;
    for (char& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    std::string bytes = TarBytes({File("first.txt", "first"), File("noise.bin", noise)}, true);
    const std::string archive = dir / "m.tgz";
    const std::string line = "-f \"" + archive + "\" \"first.txt\"";
    std::string buffer(64, '\0');
    DWORD written = 0;
    WriteFile(archive, bytes);
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), reinterpret_cast<BYTE*>(buffer.data()),
                               DWORD(buffer.size()), nullptr, nullptr, &written),
              0);
    bytes[bytes.size() - 8] ^= 1;  // the trailer's CRC-32
    WriteFile(archive, bytes);
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), reinterpret_cast<BYTE*>(buffer.data()),
                               DWORD(buffer.size()), nullptr, nullptr, &written),
              kWarnFileCrc);
}
