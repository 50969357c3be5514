// RAR volume sets crafted as RAR 4 lays them out, through UNRAR32.DLL: opened at the first
// volume, every member of the set is listed and extracted, whether it lies in the first volume,
// spans volumes or lies wholly in a later one.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>

#include "RarTestSupport.h"

using namespace arckit;

using namespace rartest;

namespace {

// The builder's own CRC helper is local to its source file, so the tests compute theirs here.
uint32_t CrcOf(const std::string& s) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(s.data()), uInt(s.size())));
}

// A stored member's piece in one volume: each piece carries the whole's size, the last one the
// CRC of the whole.
TRarMember Piece(const std::string& name, const std::string& whole, size_t from, size_t size) {
    // A piece is first when it starts at 0 and last when it reaches the end of the whole. The 33
    // bytes of kSpan cut at 10 give a first piece with flag 0x02, goes on in the next volume, and
    // a last one of 23 bytes with 0x01, continued from the previous. A piece that is neither would
    // carry both, 0x03.
    const bool first = from == 0, last = from + size == whole.size();
    TRarMember piece{name, whole.substr(from, size)};
    piece.extraFlags = uint16_t((first ? 0 : 0x01) | (last ? 0 : 0x02));
    piece.originalSize = uint32_t(whole.size());
    // Earlier pieces leave the CRC unset, so the builder fills in the CRC of the piece's own
    // bytes.
    if (last) piece.crc = CrcOf(whole);
    return piece;
}

constexpr uint16_t kVolume = 0x0001, kNewNaming = 0x0010, kFirstVolume = 0x0100;
const std::string kSpan = "span across the first two volumes";
const std::string kLong = "long, from the second volume into the third";

// first.txt and the start of span.txt | the end of span.txt, middle.txt, the start of long.txt |
// the end of long.txt, last.txt.
struct TNaming {
    const char* volumes[3];
    // Added to the main header of all three volumes; the mark of the first volume goes to
    // volumes[0] alone.
    uint16_t flags;

    void Save(const TTempDir& dir) const {
        TRar4()
            .MainFlags(kVolume | kFirstVolume | flags)
            .File("first.txt", "first")
            .Add(Piece("span.txt", kSpan, 0, 10))
            .Save(dir / volumes[0]);
        // Takes span.txt up at byte 10, where the first volume stopped, and ends with "long,", the
        // first 5 bytes of long.txt. The offsets here must match those in the neighbouring
        // volumes, or the joined members would not have the content the tests expect.
        TRar4()
            .MainFlags(kVolume | flags)
            .Add(Piece("span.txt", kSpan, 10, kSpan.size() - 10))
            .File("middle.txt", "middle")
            .Add(Piece("long.txt", kLong, 0, 5))
            .Save(dir / volumes[1]);
        TRar4()
            .MainFlags(kVolume | flags)
            .Add(Piece("long.txt", kLong, 5, kLong.size() - 5))
            .File("last.txt", "last")
            .Save(dir / volumes[2]);
    }
};

const TNaming kNamings[] = {
    {{"set.part1.rar", "set.part2.rar", "set.part3.rar"}, kNewNaming},
    {{"old.rar", "old.r00", "old.r01"}, 0},
};

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

TEST(RarVolumeSets, TheFirstVolumeListsAndExtractsEveryMemberOfTheSet) {
    for (const TNaming& naming : kNamings) {
        SCOPED_TRACE(naming.volumes[0]);
        TTempDir dir;
        naming.Save(dir);
        int end = 0;
        // span.txt and long.txt have a header in two volumes each but must be listed once.
        EXPECT_EQ(ListNames(dir / naming.volumes[0], &end),
                  (std::vector<std::string>{"first.txt", "span.txt", "middle.txt", "long.txt", "last.txt"}));
        EXPECT_EQ(end, -1);
        const TRun x = RunLine(ExtractLine("-x", dir / naming.volumes[0], dir / "out"));
        EXPECT_EQ(x.code, 0) << x.text;
        EXPECT_EQ(ReadFile(dir / "out/first.txt"), "first");
        // Right only if the pieces of 10 and 23 bytes are joined in order.
        EXPECT_EQ(ReadFile(dir / "out/span.txt"), kSpan);
        EXPECT_EQ(ReadFile(dir / "out/middle.txt"), "middle");
        EXPECT_EQ(ReadFile(dir / "out/long.txt"), kLong);
        EXPECT_EQ(ReadFile(dir / "out/last.txt"), "last");
        EXPECT_TRUE(Dll().CheckArchive((dir / naming.volumes[0]).c_str(), 2));

        // The record of a member in a later volume comes from its own header there.
        HARC h = Dll().OpenArchive(nullptr, dir / naming.volumes[0], 0);
        ASSERT_NE(h, nullptr);
        TArcMemberInfo info{};
        // last.txt lies wholly in the third volume, so a handle opened on the first finds it only
        // by following the set.
        ASSERT_EQ(Dll().FindFirst(h, "last.txt", info), 0);
        EXPECT_EQ(info.Info.dwCRC, CrcOf("last"));
        EXPECT_STREQ(info.Info.szMode, "m0");
        Dll().CloseArchive(h);
    }
}

TEST(RarVolumeSets, AMissingVolumeEndsTheSetAndTheMemberGoingOnInItIsNamedWithIt) {
    for (const bool fifo : {false, true})
        for (const TNaming& naming : kNamings) {
            SCOPED_TRACE(std::string(naming.volumes[0]) + (fifo ? ", a FIFO in the last one's place" : ""));
            TTempDir dir;
            naming.Save(dir);
            std::filesystem::remove(dir / naming.volumes[2]);
            if (fifo) {
                ASSERT_EQ(mkfifo((dir / naming.volumes[2]).c_str(), 0600), 0);
            }
            int end = 0;
            EXPECT_EQ(ListNames(dir / naming.volumes[0], &end),
                      (std::vector<std::string>{"first.txt", "span.txt", "middle.txt", "long.txt"}));
            EXPECT_EQ(end, -1);
            const TRun x = RunLine(ExtractLine("-x", dir / naming.volumes[0], dir / "out"));
            EXPECT_EQ(x.code, kWarnFileCrc) << x.text;
            EXPECT_NE(x.text.find("long.txt"), std::string::npos) << x.text;
            EXPECT_NE(x.text.find(naming.volumes[2]), std::string::npos) << x.text;
            EXPECT_FALSE(Exists(dir / "out/long.txt"));
            EXPECT_EQ(ReadFile(dir / "out/middle.txt"), "middle");
            EXPECT_EQ(ReadFile(dir / "out/span.txt"), kSpan);
        }
}

TEST(RarVolumeSets, ALaterVolumeAloneListsItsOwnMembersAndRefusesTheContinuedOne) {
    const TNaming& naming = kNamings[0];
    TTempDir dir;
    naming.Save(dir);
    EXPECT_EQ(ListNames(dir / naming.volumes[1]),
              (std::vector<std::string>{"span.txt", "middle.txt", "long.txt"}));
    const TRun x = RunLine(ExtractLine("-x", dir / naming.volumes[1], dir / "out"));
    EXPECT_EQ(x.code, kWarnFileCrc) << x.text;
    EXPECT_NE(x.text.find("span.txt"), std::string::npos) << x.text;
    EXPECT_FALSE(Exists(dir / "out/span.txt"));
    EXPECT_EQ(ReadFile(dir / "out/middle.txt"), "middle");
    EXPECT_EQ(ReadFile(dir / "out/long.txt"), kLong);
}

TEST(RarVolumeSets, AnArchiveThatIsNoVolumeIsReadAloneBesideAFileNamedLikeTheNextVolume) {
    TTempDir dir;
    // x.rar lacks the volume flag, while x.r00 bears the name the old naming gives to the next
    // volume and has the flag set. Only the flag of x.rar itself can therefore keep stray.txt out
    // of the list.
    TRar4().File("own.txt", "own").Save(dir / "x.rar");
    TRar4().MainFlags(kVolume).File("stray.txt", "stray").Save(dir / "x.r00");
    int end = 0;
    EXPECT_EQ(ListNames(dir / "x.rar", &end), std::vector<std::string>{"own.txt"});
    EXPECT_EQ(end, -1);
}

namespace {

// Long enough that each volume holds more than the 512 bytes libarchive 3.6.2 reads ahead to find
// the next volume's signature.
std::string Lines(const std::string& word) {
    std::string s;
    for (int i = 0; i < 60; ++i) s += word + " " + std::to_string(i) + "\n";
    return s;
}
const std::string kSpan5 = Lines("span across the first two volumes");
const std::string kLong5 = Lines("long, from the second volume into the third");

// A RAR 5 set of three volumes, laid out as the RAR 4 sets above: span.txt from the first into the
// second, long.txt from the second into the third. Each piece carries the CRC of its own data; the
// last one the whole's.
void SaveRar5Set(const TTempDir& dir) {
    const std::string& span = kSpan5;
    const std::string& longer = kLong5;
    constexpr size_t at = 1000;  // where both are cut
    const auto piece = [](const std::string& name, const std::string& whole, size_t from, size_t size) {
        const bool first = from == 0, last = from + size == whole.size();
        TRar5Member m{name, whole.substr(from, size)};
        m.splitFlags = (first ? 0 : 0x0008) | (last ? 0 : 0x0010);
        m.wholeSize = whole.size();
        m.crc = CrcOf(last ? whole : m.data);
        return m;
    };
    WriteFile(dir / "r5.part1.rar",
              Rar5Archive({{"first.txt", "first"}, piece("span.txt", span, 0, at)}, 0, true));
    WriteFile(dir / "r5.part2.rar", Rar5Archive({piece("span.txt", span, at, span.size() - at),
                                                 {"middle.txt", "middle"},
                                                 piece("long.txt", longer, 0, at)},
                                                1, true));
    WriteFile(
        dir / "r5.part3.rar",
        Rar5Archive({piece("long.txt", longer, at, longer.size() - at), {"last.txt", "last"}}, 2, false));
}

}  // namespace

// libarchive alone fills the missing part of a member with zeros and reports success: the member
// that needs a missing or cut volume fails with that volume's name, and nothing of it is left.
TEST(RarVolumeSets, ARar5SetReadsWholeAndAMissingOrCutVolumeFailsTheMemberThatNeedsIt) {
    struct TCase {
        const char* damage;   // "" for none, else the volume removed or cut
        bool cut;             // cut inside the member's data instead of removed
        const char* failing;  // the member that needs it
    };
    for (const TCase& c :
         {TCase{"", false, ""}, TCase{"r5.part2.rar", false, "span.txt"},
          TCase{"r5.part3.rar", true, "long.txt"}, TCase{"r5.part3.rar", false, "long.txt"}}) {
        SCOPED_TRACE(std::string(c.damage) + (c.cut ? " cut" : ""));
        TTempDir dir;
        SaveRar5Set(dir);
        if (*c.damage && c.cut)
            std::filesystem::resize_file(dir / c.damage, std::filesystem::file_size(dir / c.damage) - 200);
        else if (*c.damage)
            std::filesystem::remove(dir / c.damage);
        const TRun x = RunLine(ExtractLine("-x", dir / "r5.part1.rar", dir / "out"));
        EXPECT_EQ(ReadFile(dir / "out/first.txt"), "first");
        if (!*c.damage) {
            EXPECT_EQ(x.code, 0) << x.text;
            EXPECT_EQ(ReadFile(dir / "out/span.txt"), kSpan5);
            EXPECT_EQ(ReadFile(dir / "out/middle.txt"), "middle");
            EXPECT_EQ(ReadFile(dir / "out/long.txt"), kLong5);
            EXPECT_EQ(ReadFile(dir / "out/last.txt"), "last");
            continue;
        }
        EXPECT_NE(x.code, 0) << x.text;
        EXPECT_NE(x.text.find(c.failing), std::string::npos) << x.text;
        EXPECT_NE(x.text.find(c.damage), std::string::npos) << x.text;
        EXPECT_FALSE(Exists(dir / "out/" + c.failing));
    }
}

// libarchive 3.6.2 looks for the next RAR 5 volume's signature only with 512 bytes to read ahead:
// a set with a volume shorter than that (the last, or one in the middle) still reads whole.
TEST(RarVolumeSets, ARar5SetWithAShortVolumeReadsWhole) {
    const std::string& longer = kLong5;
    // Where long.txt is cut: the pieces of the volumes after the first are 40 bytes, or the rest.
    struct TCase {
        const char* name;
        std::vector<size_t> cuts;
    };
    for (const TCase& c : {TCase{"short last", {longer.size() - 40}}, TCase{"short middle", {1000, 1040}}}) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        std::vector<size_t> bounds{0};
        bounds.insert(bounds.end(), c.cuts.begin(), c.cuts.end());
        bounds.push_back(longer.size());
        const size_t volumes = bounds.size() - 1;
        for (size_t v = 0; v < volumes; ++v) {
            TRar5Member piece{"long.txt", longer.substr(bounds[v], bounds[v + 1] - bounds[v])};
            piece.splitFlags = (v > 0 ? 0x0008 : 0) | (v + 1 < volumes ? 0x0010 : 0);
            piece.wholeSize = longer.size();
            piece.crc = CrcOf(v + 1 < volumes ? piece.data : longer);
            std::vector<TRar5Member> members;
            if (v == 0) members.push_back({"first.txt", "first"});
            members.push_back(piece);
            const std::string volume = dir / ("s5.part" + std::to_string(v + 1) + ".rar");
            WriteFile(volume, Rar5Archive(members, uint32_t(v), v + 1 < volumes));
            if (v == 1) {
                ASSERT_LT(std::filesystem::file_size(volume), 512u);
            }
        }
        EXPECT_EQ(ListNames(dir / "s5.part1.rar"), (std::vector<std::string>{"first.txt", "long.txt"}));
        const TRun x = RunLine(ExtractLine("-x", dir / "s5.part1.rar", dir / "out"));
        EXPECT_EQ(x.code, 0) << x.text;
        EXPECT_EQ(ReadFile(dir / "out/first.txt"), "first");
        EXPECT_EQ(ReadFile(dir / "out/long.txt"), longer);
    }
}
