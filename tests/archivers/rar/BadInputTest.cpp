// Hostile and damaged RAR archives: names that leave the destination, links planted on the way,
// cut and bit-flipped files, and a volume whose member goes on in a volume that is not there.
// Nothing may land outside the destination, and every command ends with a result.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include "RarTestSupport.h"

using namespace arckit;

using namespace rartest;

namespace {

// lstat looks at the link itself, so a planted link counts as existing even when its target
// doesn't.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Every path under root, to see that nothing appeared beside the destination.
std::vector<std::string> Tree(const std::string& root) {
    // The iterator doesn't descend into linked directories by default, so a link to ".." can't
    // lead it out of root or in circles. Its order is unspecified, hence the sort before lists are
    // compared.
    std::vector<std::string> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        paths.push_back(std::filesystem::relative(e.path(), root));
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

TEST(RarBadInput, NamesAndLinksThatLeaveTheDestinationAreRefused) {
    const struct {
        const char* what;
        TRar4 archive;
        // Relative to the temporary directory. The destination is its subdirectory out, so
        // "../evil.txt" would land at evil.txt, right beside a.rar.
        const char* outside;
    } cases[] = {
        {"dot-dot", TRar4().File("../evil.txt", "x"), "evil.txt"},
        {"absolute", TRar4().File("/tmp/../evil.txt", "x"), "evil.txt"},
        {"backslashes", TRar4().File("..\\evil.txt", "x"), "evil.txt"},
        {"deep dot-dot", TRar4().File("a/../../evil.txt", "x"), "evil.txt"},
        {"link out, then through it", TRar4().Symlink("up", "..").File("up/evil.txt", "x"), "evil.txt"},
        {"link to an absolute path", TRar4().Symlink("abs", "/etc/passwd"), "abs"},

    };
    for (const auto& c : cases) {
        TTempDir dir;
        c.archive.Save(dir / "a.rar");
        // Both verbs extract into the same out, so the second also meets whatever the first left
        // there.
        for (const char* verb : {"-x -u", "-e -u"}) {
            const TRun run = RunLine(ExtractLine(verb, dir / "a.rar", dir / "out"));
            EXPECT_NE(run.code, 0) << c.what << " " << verb << ": " << run.text;
            EXPECT_FALSE(Exists(dir / c.outside)) << c.what << " " << verb;
            EXPECT_FALSE(Exists("/tmp/evil.txt")) << c.what;
        }
        for (const auto& p : Tree(dir.Path()))
            EXPECT_TRUE(p == "a.rar" || p.rfind("out", 0) == 0) << c.what << ": " << p;
        // what is a char pointer, so one side must be a std::string for the texts to be compared
        // and not the addresses. This link may be missing beside the destination and still have
        // been made inside it, so out is checked as well.
        if (c.what == std::string("link to an absolute path")) {
            EXPECT_FALSE(Exists(dir / "out/abs"));
        }
    }
}

TEST(RarBadInput, ANameCutAtItsNulIsTakenUpToIt) {
    // RAR 4 puts its Unicode form behind a NUL; without that flag what follows is not a name.
    TTempDir dir;
    // The length is 6 for "ok.txt", 1 for the NUL and 11 for "../evil.txt", 18 in all; without it
    // the literal would already end at the NUL.
    TRar4().File(std::string("ok.txt\0../evil.txt", 18), "x").Save(dir / "a.rar");
    EXPECT_EQ(ListNames(dir / "a.rar"), std::vector<std::string>{"ok.txt"});
    const TRun run = RunLine(ExtractLine("-x -u", dir / "a.rar", dir / "out"));
    EXPECT_EQ(run.code, 0) << run.text;
    // Comparing the whole tree shows both that ok.txt arrived and that the part behind the NUL
    // produced no file anywhere.
    EXPECT_EQ(Tree(dir.Path()), (std::vector<std::string>{"a.rar", "out", "out/ok.txt"}));
}

TEST(RarBadInput, CutAndFlippedArchivesEndWithAResult) {
    TTempDir dir;
    std::vector<std::string> sources = {
        TRar4().File("a.txt", "alpha").Folder("d").File("d/b.txt", "beta").Bytes()};
    // An empty line means the corpus is there. Without it the test still runs, on the archive
    // built above alone.
    if (testsupport::MissingCorpusLine().empty())
        for (const char* name : {"test_read_format_rar5_compressed.rar", "test_read_format_rar.rar"})
            sources.push_back(ReadFile(CorpusFile(name)));
    for (size_t s = 0; s < sources.size(); ++s) {
        const std::string& whole = sources[s];
        std::vector<std::string> variants;
        // About forty cuts spread over the file, or one at each byte if it is shorter than that.
        // For 400 bytes the step is 10 and the lengths are 1, 11, 21 up to 391.
        for (size_t cut = 1; cut < whole.size(); cut += std::max<size_t>(1, whole.size() / 40))
            variants.push_back(whole.substr(0, cut));
        // For 400 bytes the step is 6, so the offsets run 0, 6, 12 up to 396, each giving a
        // variant with a single altered byte.
        for (size_t at = 0; at < whole.size(); at += std::max<size_t>(1, whole.size() / 60)) {
            std::string flipped = whole;
            flipped[at] = char(flipped[at] ^ 0x5A);
            variants.push_back(flipped);
        }
        for (size_t v = 0; v < variants.size(); ++v) {
            const std::string archive = dir / "v.rar";
            WriteFile(archive, variants[v]);
            // Clears what the variant before extracted, so that each one starts without a
            // destination.
            std::filesystem::remove_all(dir / "out");
            int end = 0;
            (void)ListNames(archive, &end);
            // The result of the check that follows is dropped: which answer a damaged file gets is
            // left open, only that the call returns matters.
            const TRun run = RunLine(ExtractLine("-x -o", archive, dir / "out"));
            (void)Dll().CheckArchive(archive.c_str(), 2);
            EXPECT_TRUE(end == -1 || end == 0 || end == kErrHeaderBroken) << s << "/" << v << ": " << end;
            // A change can hit bytes that do no harm, so 0 is accepted too. The numbers in the
            // message are source and variant, enough to rebuild the failing file.
            EXPECT_TRUE(run.code == 0 || run.code >= kWarnBufferFull) << s << "/" << v << ": " << run.text;
            if (run.code != 0) {
                EXPECT_FALSE(run.text.empty()) << s << "/" << v;  // a failure names itself
            }
        }
    }
    // Once at the end is enough: the loop removes only out, so a file that escaped from an earlier
    // variant would still be here.
    for (const auto& p : Tree(dir.Path())) EXPECT_TRUE(p == "v.rar" || p.rfind("out", 0) == 0) << p;
}

namespace {

// "first half " in one volume, "second half" in the next: sizes and CRC of the whole, as RAR writes them.
const std::string kWhole = "first half second half";
// The first piece is "first half ", 11 bytes, and the second the other 11. Flag 0x02 says that the
// member goes on in the next volume, 0x01 that it began in the one before. Both pieces give the
// full size of 22, but only the last carries the CRC of the whole.
TRarMember Piece(bool firstPiece) {
    TRarMember piece{"big.txt", firstPiece ? kWhole.substr(0, 11) : kWhole.substr(11)};
    piece.extraFlags = firstPiece ? 0x02 : 0x01;
    piece.originalSize = uint32_t(kWhole.size());
    if (!firstPiece)
        piece.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(kWhole.data()), uInt(kWhole.size())));
    return piece;
}

}  // namespace

TEST(RarVolumes, AMemberSpanningVolumesIsReadAcrossThemAndAMissingOneIsNamed) {
    const struct {
        const char* first;
        const char* second;
        // In RAR 4, 0x0001 marks a volume, 0x0010 the partN naming and 0x0100 the first volume of
        // a set.
        uint16_t mainFlags;
    } namings[] = {
        {"set.part1.rar", "set.part2.rar", 0x0001 | 0x0010 | 0x0100},
        {"old.rar", "old.r00", 0x0001},
    };
    for (const auto& n : namings) {
        TTempDir dir;
        // Only the first volume exists for this run. small.txt lies in it completely and must come
        // out even though big.txt can't be finished.
        TRar4().MainFlags(n.mainFlags).File("small.txt", "small").Add(Piece(true)).Save(dir / n.first);
        TRun run = RunLine(ExtractLine("-x -u", dir / n.first, dir / "out"));
        EXPECT_EQ(run.code, kWarnFileCrc) << run.text;
        EXPECT_NE(run.text.find("big.txt"), std::string::npos) << run.text;
        EXPECT_NE(run.text.find(n.second), std::string::npos) << run.text;
        EXPECT_EQ(ReadFile(dir / "out/small.txt"), "small");
        // The half that could be read must not be left behind as if it were the file.
        EXPECT_FALSE(Exists(dir / "out/big.txt"));

        // The later volume must not claim to be the first, so 0x0111 becomes 0x0011. The old
        // naming has no such bit and keeps 0x0001.
        TRar4().MainFlags(n.mainFlags & ~0x0100).Add(Piece(false)).Save(dir / n.second);
        run = RunLine(ExtractLine("-x -o", dir / n.first, dir / "out"));
        EXPECT_EQ(run.code, 0) << n.first << ": " << run.text;
        EXPECT_EQ(ReadFile(dir / "out/big.txt"), kWhole) << n.first;

        // Opened at a later volume, the member's start is not there.
        std::vector<BYTE> buffer(64);
        DWORD written = 0;
        // The / binds tighter than the +, so the path is joined first and then put between the
        // quotes. The buffer of 64 bytes has room for all 22, so the failure expected below can't
        // come from its size.
        const std::string line = " -u \"" + dir / n.second + "\" \"big.txt\"";
        EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr,
                                   nullptr, &written),
                  kWarnFileCrc);
        EXPECT_EQ(written, 0u);
    }
}

TEST(RarBadInput, HeadersBehindAPasswordAskForOneRatherThanReadAsDamage) {
    TTempDir dir;
    // RAR 5: signature, then an archive encryption header (CRC, size 3, type 4, flags 0...).
    const std::string rar5(std::string("Rar!\x1a\x07\x01\x00", 8) +
                           std::string("\x11\x22\x33\x44\x03\x04\x00\x00", 8) + std::string(32, '\x5A'));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"RAR 4 -hp", TRar4().MainFlags(0x0080).File("a.txt", "alpha").Bytes()},
        {"RAR 5", rar5},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "e.rar", c.bytes);
        EXPECT_EQ(Dll().OpenArchive(nullptr, dir / "e.rar", 0), nullptr) << c.what;
        EXPECT_FALSE(Dll().CheckArchive((dir / "e.rar").c_str(), 1)) << c.what;
        const TRun run = RunLine(ExtractLine("-x -u", dir / "e.rar", dir / "out"));
        // The code has to name the password: a caller who got kErrHeaderBroken would take an
        // intact archive for a damaged one.
        EXPECT_EQ(run.code, kWarnPassword) << c.what << ": " << run.text;
    }
}

TEST(RarBadInput, AnArchiveCutBeforeItsEndBlockIsDamagedAfterTheMembersThatWereRead) {
    // Cut at a block boundary, each file still reads as whole headers: only the missing end block
    // says it was cut (0x8017 as the last word, the members before it processed).
    const std::string rar4 =
        TRar4().File("a.txt", "alpha").File("b.txt", "beta").File("c.txt", "gamma").Bytes();
    const std::string rar5 = Rar5Archive({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}});
    // 2 + 1 + 2 + 2 bytes.
    const size_t rar4End = 7;  // the end block: CRC, type 0x7B, flags, size
    // 4 + 1 + 1 + 1 + 1 bytes.
    const size_t rar5End = 8;  // the end header: CRC-32, size, type 5, flags, end flags
    // The data is stored unpacked, so "gamma" can be found in the bytes. The header before it is
    // 32 fixed bytes plus the 5 of "c.txt"; going back over both puts the cut exactly behind the
    // data of b.txt.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> extracted;
    } cases[] = {
        {"RAR 4 without its end block", rar4.substr(0, rar4.size() - rar4End), {"a.txt", "b.txt", "c.txt"}},
        {"RAR 4 cut after the second member",
         rar4.substr(0, rar4.find("gamma") - 32 - 5),
         {"a.txt", "b.txt"}},
        {"RAR 5 without its end header", rar5.substr(0, rar5.size() - rar5End), {"a.txt", "b.txt", "c.txt"}},
        {"RAR 5 cut inside the first file header", rar5.substr(0, 39), {}},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        WriteFile(dir / "cut.rar", c.bytes);
        int end = 0;
        // The same list serves for the listing and the extraction: the intact members are named
        // first, and only then does the listing end with the error.
        EXPECT_EQ(ListNames(dir / "cut.rar", &end), c.extracted) << c.what;
        EXPECT_EQ(end, kErrHeaderBroken) << c.what;
        EXPECT_FALSE(Dll().CheckArchive((dir / "cut.rar").c_str(), 2)) << c.what;
        for (const char* verb : {"-x -o", "-t"}) {
            const TRun run = RunLine(ExtractLine(verb, dir / "cut.rar", dir / "out"));
            EXPECT_EQ(run.code, kErrHeaderBroken) << c.what << " " << verb << ": " << run.text;
        }
        // The files from -x stay in place although the command as a whole reported damage.
        for (const auto& name : c.extracted)
            EXPECT_TRUE(Exists(dir / ("out/" + name))) << c.what << ": " << name;
    }
    // The whole archives are fine.
    for (const std::string* whole : {&rar4, &rar5}) {
        TTempDir dir;
        WriteFile(dir / "whole.rar", *whole);
        const TRun run = RunLine(ExtractLine("-t", dir / "whole.rar", dir / "out"));
        // The same bytes without a cut give 0, which ties the errors above to the cut and not to
        // the way the archives were built.
        EXPECT_EQ(run.code, 0) << run.text;
        EXPECT_TRUE(Dll().CheckArchive((dir / "whole.rar").c_str(), 2));
    }
}
