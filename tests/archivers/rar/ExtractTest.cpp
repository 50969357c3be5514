// Extraction and ExtractMem through UNRAR32.DLL's lines on stored RAR 4 archives made here: folders
// kept or dropped, the overwrite rules of -u, -o, -o- and none, ExtractMem's buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "RarTestSupport.h"

using namespace rartest;

namespace {

// lstat looks at the entry itself, so even a symlink whose target is gone counts as present.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The order of the calls is the stored order, which the bsdtar check compares exactly. Each file
// has its own content, so a mixed-up member shows, and "-dash.txt" is there because its name could
// be taken for a switch.
std::string MakeArchive(const TTempDir& dir) {
    TRar4()
        .File("top.txt", "top")
        .Folder("sub")
        .File("sub/deep.txt", "deep")
        .File("-dash.txt", "dash")
        .Save(dir / "a.rar");
    return dir / "a.rar";
}

// An existing file dated before or after the members' 2000-01-01.
void Existing(const std::string& path, const std::string& content, time_t when) {
    WriteFile(path, content);
    // Set after the write, since writing moves the modification time to now.
    const struct utimbuf times { when, when };
    ::utime(path.c_str(), &times);
}

}  // namespace

TEST(RarExtract, OurArchivesReadTheSameInBsdtarAndUnar) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // The folder is listed without a slash at its end because the builder stores the bare name
    // "sub" and marks it as a folder only by mode and flags.
    EXPECT_EQ(RunTool("bsdtar -tf " + Quote(archive)).out, "top.txt\nsub\nsub/deep.txt\n-dash.txt\n");
    // lsar is optional: where it is absent, bsdtar alone vouches for the builder's archives.
    if (OnPath("lsar")) {
        EXPECT_EQ(RunTool("lsar -t " + Quote(archive)).exitCode, 0);
    }
}

TEST(RarExtract, WithAndWithoutFolders) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    TRun run = RunLine(ExtractLine("-x -u", archive, dir / "keep"));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "keep/sub/deep.txt"), "deep");
    EXPECT_EQ(ReadFile(dir / "keep/-dash.txt"), "dash");
    // -e drops the folder part, so "sub/deep.txt" lands directly in flat. Only that member is
    // asked for, so neither a "sub" folder nor top.txt may appear.
    run = RunLine(ExtractLine("-e -u", archive, dir / "flat", {"sub/deep.txt"}));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "flat/deep.txt"), "deep");
    EXPECT_FALSE(Exists(dir / "flat/sub"));
    EXPECT_FALSE(Exists(dir / "flat/top.txt"));
}

TEST(RarExtract, OverwriteRules) {
    const time_t older = 100000000;   // 1973: the member is newer
    const time_t newer = 2000000000;  // 2033: the member is older
    // The last overwrite switch decides, and with none the file is replaced. For "-x -u" with the
    // file of 2033, the member of 2000 is older, so "mine" stays and the run returns 0x8010; with
    // the file of 1973 the member replaces it and the run returns 0. The "-o-" rows use an older
    // file, which "-u" would have replaced, so only "never" can explain that "mine" is left.
    const struct {
        const char* switches;
        time_t existing;
        int code;
        const char* left;
    } cases[] = {
        {"-x -u", older, 0, "top"},        {"-x -u", newer, 0x8010, "mine"},     {"-x -o", newer, 0, "top"},
        {"-x -o-", older, 0x8010, "mine"}, {"-x -y", newer, 0, "top"},           {"-x", newer, 0, "top"},
        {"-x -u -o", newer, 0, "top"},     {"-x -o -o-", older, 0x8010, "mine"},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, because a run may replace top.txt and so spoil the start
        // of the next one.
        TTempDir dir;
        const std::string archive = MakeArchive(dir);
        ::mkdir((dir / "out").c_str(), 0755);
        Existing(dir / "out/top.txt", "mine", c.existing);
        const TRun run = RunLine(ExtractLine(c.switches, archive, dir / "out", {"top.txt"}));
        EXPECT_EQ(run.code, c.code) << c.switches << ": " << run.text;
        EXPECT_EQ(ReadFile(dir / "out/top.txt"), c.left) << c.switches;
    }
}

TEST(RarExtract, ExtractMemFillsTheBufferAndSaysWhenItIsShort) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // A short buffer is filled as far as it goes: with 2 bytes for "deep" the call returns 0x8005
    // and leaves "de". A pattern works like a name, and a name that matches nothing returns 0x800F
    // with nothing written.
    const struct {
        const char* name;
        size_t bufferSize;
        int code;
        const char* bytes;
    } cases[] = {
        {"sub/deep.txt", 16, 0, "deep"}, {"sub/*.txt", 16, 0, "deep"}, {"sub/deep.txt", 2, 0x8005, "de"},
        {"-dash.txt", 16, 0, "dash"},    {"none.txt", 16, 0x800F, ""},
    };
    for (const auto& c : cases) {
        // One byte more than the DLL is told of, as a guard: with bufferSize 2 the vector holds
        // three bytes, and index 2 must still be 'Z' after the call.
        std::vector<BYTE> buffer(c.bufferSize + 1, 'Z');
        // Not zero at the start, so the none.txt case passes only if the DLL itself sets the count
        // to 0.
        DWORD written = 99;
        // Memory extraction takes no verb and no folder: just switches, the archive and the
        // member. The extra spaces must not matter.
        const std::string line = " -u  \"" + archive + "\" \"" + c.name + "\" ";
        EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(c.bufferSize), nullptr,
                                   nullptr, &written),
                  c.code)
            << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), written), c.bytes) << c.name;
        EXPECT_EQ(buffer[c.bufferSize], 'Z') << c.name;  // never beyond
    }
}

TEST(RarExtract, ListingRecordCarriesTheHeadersFields) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    // Fatal on failure, because the calls below need the handle.
    ASSERT_NE(h, nullptr);
    TArcMemberInfo info{};
    ASSERT_EQ(Dll().FindFirst(h, "top.txt", info), 0);
    EXPECT_STREQ(info.Info.szFileName, "top.txt");
    EXPECT_EQ(info.Info.dwOriginalSize, 3u);
    EXPECT_EQ(info.Info.dwCRC, 0x1ED91FCAu);  // CRC-32 of "top"
    // The builder writes the method byte 0x30, stored, which is reported as "m0"; the 'U' below
    // comes from its host byte 3, Unix.
    EXPECT_STREQ(info.Info.szMode, "m0");
    EXPECT_EQ(info.Info.uOSType, 'U');
    Dll().CloseArchive(h);
    EXPECT_EQ(Dll().GetArchiveType(archive.c_str()), 1);
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 2));
}

TEST(RarExtract, SolidMembersThatLibarchiveRefusesAreReadThroughUnarr) {
    TTempDir dir;
    TRarMember second{"b.txt", "beta"};
    second.extraFlags = 0x10;  // solid: decoded after the member before it
    TRarMember third{"c.txt", "gamma"};
    third.extraFlags = 0x10;
    // 0x0008 marks the whole archive as solid. The first member carries no solid flag of its own,
    // since nothing comes before it.
    TRar4().MainFlags(0x0008).File("a.txt", "alpha").Add(second).Add(third).Save(dir / "solid.rar");
    const std::string archive = dir / "solid.rar";
    int end = 0;
    EXPECT_EQ(ListNames(archive, &end), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(end, -1);
    const TRun run = RunLine(ExtractLine("-x -u", archive, dir / "out"));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/b.txt"), "beta");
    EXPECT_EQ(ReadFile(dir / "out/c.txt"), "gamma");
    // The last member is asked for, the one with two others ahead of it in the solid run.
    std::vector<BYTE> buffer(16);
    DWORD written = 0;
    const std::string line = " -u \"" + archive + "\" \"c.txt\"";
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), written), "gamma");
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 2));

    // The CRC still decides: a changed byte of a solid member leaves nothing behind.
    std::string bytes = ReadFile(archive);
    // Only the data of c.txt changes, from "gamma" to "Gamma". Sizes stay the same and the header
    // CRCs do not cover the data, so the member's own CRC is the one thing that can reveal the
    // change.
    bytes[bytes.find("gamma")] = 'G';
    WriteFile(dir / "bad.rar", bytes);
    const TRun bad = RunLine(ExtractLine("-x -u", dir / "bad.rar", dir / "bad"));
    EXPECT_EQ(bad.code, 0x800C) << bad.text;
    EXPECT_NE(bad.text.find("c.txt"), std::string::npos) << bad.text;
    // Members ahead of the damaged one are complete and stay on disk.
    EXPECT_EQ(ReadFile(dir / "bad/b.txt"), "beta");
    struct stat st {};
    // Checked with lstat, so that a leftover of any kind under that name would fail the test.
    EXPECT_NE(lstat((dir / "bad/c.txt").c_str(), &st), 0);
    EXPECT_FALSE(Dll().CheckArchive((dir / "bad.rar").c_str(), 2));
}
