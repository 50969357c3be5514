// ARJ volume sets made by `arj a -v` and comments made by `arj c`, through UNARJ32J.DLL.
#include <arckit/abi/ResultCodes.h>
#include <arckit/core/ArchiverDll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "OurDll.h"
#include "ScratchFiles.h"
#include "ToolRun.h"

using namespace arckit;

namespace {

using testsupport::OnPath;
using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;
using testsupport::TTempDir;
using testsupport::WriteFile;

// Makes volume sets and commented archives with arj, then reads them through one shared binding of
// UNARJ32J.DLL. TVolumeSet writes known files and splits them over volumes; the tests then list,
// extract, harm or try to change the set and compare with the contents it keeps in memory. List
// goes through the find calls, RunLine through command lines, so both ways into the DLL meet the
// same archives. Every test needs arj and skips itself without it.
TArchiverDll& Dll() {
    static TArchiverDll& dll = testsupport::BindOurDll("ARJ 形式書庫", "UNARJ32J.DLL", "Unarj");
    return dll;
}

using testsupport::TRun;

TRun RunLine(const std::string& line) { return testsupport::RunDllLine(Dll(), line); }

// One listed member; both values are copied from what the DLL reports, not computed from the data.
struct TListed {
    uint32_t size = 0;
    uint32_t crc = 0;
};

// Name -> size and CRC as FindFirst/FindNext give them; end is the last result.
std::map<std::string, TListed> List(const std::string& archive, int& end) {
    std::map<std::string, TListed> members;
    end = 0;
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    // An archive that does not open gives an empty map with end still 0, which differs from the -1
    // of a finished listing.
    if (!h) return members;
    TArcMemberInfo info{};
    // The loop stops at the first result other than 0. A name reported twice would keep only its
    // last entry, as the map holds one entry a name.
    for (end = Dll().FindFirst(h, "*", info); end == 0; end = Dll().FindNext(h, info))
        members[info.Info.szFileName] = {info.Info.dwOriginalSize, info.Info.dwCRC};
    Dll().CloseArchive(h);
    return members;
}

// In the tests on volumes this has to stand before the TVolumeSet, whose constructor already runs
// arj.
#define SKIP_WITHOUT_ARJ() \
    if (!OnPath("arj")) GTEST_SKIP() << "arj is not installed"

uint32_t CrcOf(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// Noise that no method shrinks (stored parts) and text that method 1 packs (compressed parts).
std::string Noise(size_t size) {
    std::string s(size, '\0');
    // The fixed start value makes every call give the same bytes, so the volumes are filled alike
    // from run to run.
    uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return s;
}

std::string Lines(int count) {
    std::string s;
    // The step scatters the numbers so that neighbouring lines differ: i = 1 gives 7919, i = 13
    // gives 102947 % 100003 = 2944. The product must fit an int, which holds for counts up to
    // about 271,000; 20,000 lines stay far below that.
    for (int i = 0; i < count; ++i) s += "line " + std::to_string(i * 7919 % 100003) + "\n";
    return s;
}

// A set of volumes of at most 50,000 bytes: vol.arj, vol.a01 ... vol.a05. big.bin spans five
// volumes in stored parts, text.txt two in compressed parts, small.txt lies wholly in the last.
struct TVolumeSet {
    TTempDir dir;
    std::map<std::string, std::string> files{
        {"big.bin", Noise(200000)}, {"text.txt", Lines(20000)}, {"small.txt", "small\n"}};

    TVolumeSet() {
        std::filesystem::create_directories(dir / "src");
        for (const auto& [name, content] : files) WriteFile(dir / ("src/" + name), content);
        // The files are named in a fixed order instead of by a wildcard, because the order decides
        // which volumes each member falls in. The set is written one level up, beside src.
        const auto made = RunTool("cd " + Quote(dir / "src") +
                                  " && arj a -v50k -y -m1 ../vol.arj big.bin text.txt small.txt >/dev/null");
        // A constructor cannot use ASSERT, which returns from its function, so a failed arj is
        // recorded here and the test body still runs.
        EXPECT_EQ(made.exitCode, 0);
    }
    [[nodiscard]] std::string Volume(const std::string& extension) const {
        return dir / ("vol." + extension);
    }
    // The names must be keys of files, since at() throws for others. The first missing file ends
    // the check.
    void ExpectExtracted(const std::string& folder, const std::vector<std::string>& names) const {
        for (const auto& name : names) {
            const std::string path = folder + "/" + name;
            ASSERT_TRUE(std::filesystem::exists(path)) << path;
            EXPECT_TRUE(ReadFile(path) == files.at(name)) << name;
        }
    }
};

TEST(ArjVolumes, TheFirstVolumeOpensTheWholeSetJoinedByteForByte) {
    SKIP_WITHOUT_ARJ();
    TVolumeSet set;
    ASSERT_TRUE(std::filesystem::exists(set.Volume("a05"))) << "arj made fewer volumes than the test needs";
    // arj has to accept the set first, so that a later failure is known to come from the DLL.
    ASSERT_EQ(RunTool("arj t -y " + Quote(set.Volume("arj")) + " >/dev/null").exitCode, 0);

    int end = 0;
    const auto listed = List(set.Volume("arj"), end);
    EXPECT_EQ(end, -1);
    ASSERT_EQ(listed.size(), 3u);
    for (const auto& [name, content] : set.files) {
        // The size must be that of the joined member, 200,000 for big.bin, although no single
        // volume holds more than 50,000 bytes.
        EXPECT_EQ(listed.at(name).size, content.size()) << name;
        EXPECT_EQ(listed.at(name).crc, CrcOf(content)) << name << ": the CRC of the whole member";
    }

    const TRun x = RunLine("x \"" + set.Volume("arj") + "\" \"" + set.dir / "out/" + "\"");
    EXPECT_EQ(x.code, 0) << x.text;
    set.ExpectExtracted(set.dir / "out", {"big.bin", "text.txt", "small.txt"});
    EXPECT_EQ(RunLine("t \"" + set.Volume("arj") + "\"").code, 0);
    EXPECT_NE(Dll().CheckArchive(set.Volume("arj").c_str(), 2), 0);

    std::string buffer(16, '\0');
    DWORD written = 0;
    // The line names the first volume, but small.txt lies in the last one, so the call has to
    // follow the set to its end.
    EXPECT_EQ(Dll().ExtractMem(nullptr, ("\"" + set.Volume("arj") + "\" \"small.txt\"").c_str(),
                               reinterpret_cast<BYTE*>(buffer.data()), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              0);
    EXPECT_EQ(buffer.substr(0, written), "small\n");
}

TEST(ArjVolumes, AMissingOrDamagedVolumeFailsTheMemberInItByNameAndLeavesNothing) {
    SKIP_WITHOUT_ARJ();
    // The FIFO stands for a volume name that exists but is no regular file; opening one for plain
    // reading would block while nobody writes to it, and the test would hang.
    enum class THarm { Remove, FlipAByte, Fifo };
    struct TCase {
        const char* what;
        const char* volume;
        THarm harm;
        const char* named;  // in the account
    };
    for (const TCase& c :
         {TCase{"missing", "a02", THarm::Remove, "vol.a02, which is missing"},
          TCase{"a part's CRC", "a02", THarm::FlipAByte, "big.bin"},
          TCase{"a FIFO in its place", "a02", THarm::Fifo, "vol.a02, which is no ARJ volume"},
          TCase{"the last one missing", "a05", THarm::Remove, "vol.a05, which is missing"}}) {
        SCOPED_TRACE(c.what);
        TVolumeSet set;
        const std::string volume = set.Volume(c.volume);
        if (c.harm == THarm::FlipAByte) {
            std::string bytes = ReadFile(volume);
            // The middle of vol.a02 lies in the stored data of big.bin, which fills that volume
            // and goes on after it, so the flip harms a part's content and not a header.
            bytes[bytes.size() / 2] ^= 0x55;
            WriteFile(volume, bytes);
        } else {
            // Removal serves both other cases, as mkfifo fails when the path exists.
            std::filesystem::remove(volume);
            if (c.harm == THarm::Fifo) {
                ASSERT_EQ(mkfifo(volume.c_str(), 0600), 0);
            }
        }
        // big.bin runs through vol.a02. By vol.a05 it has ended, and text.txt is the member that
        // continues there.
        const std::string failing = std::string(c.volume) == "a05" ? "text.txt" : "big.bin";
        const TRun x = RunLine("x \"" + set.Volume("arj") + "\" \"" + set.dir / "out/" + "\"");
        // All four harms give the same code, so the text has to tell them apart: it must name the
        // failing member and, for a lost or replaced volume, that volume.
        EXPECT_EQ(x.code, kWarnFileCrc) << x.text;
        EXPECT_NE(x.text.find(failing), std::string::npos) << x.text;
        EXPECT_NE(x.text.find(c.named), std::string::npos) << x.text;
        EXPECT_FALSE(std::filesystem::exists(set.dir / ("out/" + failing)));
        // big.bin ends before vol.a05 and must still come out whole. small.txt is not asked for,
        // because it lay in the lost volume.
        if (failing == "text.txt") set.ExpectExtracted(set.dir / "out", {"big.bin"});
    }
}

TEST(ArjVolumes, ALaterVolumeAloneListsItsOwnMembersAndRefusesTheContinuedOne) {
    SKIP_WITHOUT_ARJ();
    TVolumeSet set;
    int end = 0;
    const auto listed = List(set.Volume("a04"), end);
    EXPECT_EQ(end, -1);
    ASSERT_EQ(listed.size(), 2u);  // the end of big.bin and text.txt, which goes on in vol.a05
    // The full size shows that text.txt is followed into vol.a05 even when the set is opened in
    // the middle.
    EXPECT_EQ(listed.at("text.txt").size, set.files.at("text.txt").size());

    const TRun x = RunLine("x \"" + set.Volume("a04") + "\" \"" + set.dir / "out/" + "\"");
    // big.bin began in earlier volumes, so only its tail is here. It is refused by name, while
    // text.txt, which starts in this volume, is still extracted.
    EXPECT_EQ(x.code, kWarnFileCrc) << x.text;
    EXPECT_NE(x.text.find("big.bin"), std::string::npos) << x.text;
    EXPECT_FALSE(std::filesystem::exists(set.dir / "out/big.bin"));
    set.ExpectExtracted(set.dir / "out", {"text.txt"});
}

TEST(ArjVolumes, AVolumeOfASetIsNotChanged) {
    SKIP_WITHOUT_ARJ();
    TVolumeSet set;
    const std::string before = ReadFile(set.Volume("arj"));
    WriteFile(set.dir / "new.txt", "new\n");
    for (const char* line : {"a \"%s\" \"%s/\" new.txt", "d \"%s\" big.bin"}) {
        char text[4096];
        // The second format has a single %s; printf functions evaluate and ignore the surplus
        // argument, so one call serves both lines.
        std::snprintf(text, sizeof text, line, set.Volume("arj").c_str(), set.dir.Path().c_str());
        EXPECT_EQ(RunLine(text).code, kErrNotSupport) << text;
    }
    // A refusal by code is not enough: the volume must be the same byte for byte afterwards.
    EXPECT_TRUE(ReadFile(set.Volume("arj")) == before);
}

TEST(ArjComments, TheListingShowsTheArchiveCommentFirstAndEachFileCommentBelowItsMember) {
    SKIP_WITHOUT_ARJ();
    TTempDir dir;
    WriteFile(dir / "a.txt", "a\n");
    WriteFile(dir / "b.txt", "b\n");
    // The archive comment is written with CR LF, while the listing is expected to show plain LF
    // and no CR at all.
    WriteFile(dir / "archive-comment", "Archive says hi\r\nline two\r\n");
    WriteFile(dir / "file-comment", "about a\n");
    const std::string archive = dir / "c.arj";
    const std::string in = "cd " + Quote(dir.Path()) + " && ";
    ASSERT_EQ(RunTool(in + "arj a -y c.arj a.txt b.txt >/dev/null").exitCode, 0);
    ASSERT_EQ(RunTool(in + "arj c c.arj -y -zarchive-comment >/dev/null").exitCode, 0);
    ASSERT_EQ(RunTool(in + "arj c c.arj a.txt -y -jzfile-comment >/dev/null").exitCode, 0);

    for (const char* verb : {"l", "v"}) {
        const TRun l = RunLine(std::string(verb) + " \"" + archive + "\"");
        EXPECT_EQ(l.code, 0);
        const size_t head = l.text.find("Archive says hi\nline two\n");
        const size_t a = l.text.find("a.txt\n");
        const size_t aComment = l.text.find("    about a\n");
        const size_t b = l.text.find("b.txt\n");
        ASSERT_NE(head, std::string::npos) << l.text;
        ASSERT_NE(aComment, std::string::npos) << l.text;
        EXPECT_LT(head, a);
        // "a.txt" and its line end take 6 characters, so a + 6 is the start of the next line,
        // where the comment's four-space indent begins.
        EXPECT_EQ(aComment, a + 6) << "the comment follows its member's line";
        EXPECT_LT(aComment, b);
        EXPECT_EQ(l.text.find('\r'), std::string::npos);
    }
}

}  // namespace
