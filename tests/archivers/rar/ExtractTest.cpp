// Extraction and ExtractMem through UNRAR32.DLL's lines on stored RAR 4 archives made here: folders
// kept or dropped, the overwrite rules of -u, -o, -o- and none, ExtractMem's buffer.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "RarTestSupport.h"

using namespace arckit;

using namespace rartest;

namespace {

// lstat looks at the entry itself, so a symlink whose target is missing still counts as existing.
// That matters where a test claims that nothing was left behind.
bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The members cover a plain file, a folder with its own entry, a file inside it, and a name that
// starts with a dash and could be taken for a switch. Their order is part of the contract, since a
// test below compares the listing as one string.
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
    // The content goes first, because writing sets the modification time to now and would undo the
    // date given by utime.
    WriteFile(path, content);
    const struct utimbuf times { when, when };
    ::utime(path.c_str(), &times);
}

}  // namespace

// Checks the archive builder itself against outside tools, so that a failure in the other tests
// points at the DLL rather than at a malformed archive.
TEST(RarExtract, OurArchivesReadTheSameInBsdtarAndUnar) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    EXPECT_EQ(RunTool("bsdtar -tf " + Quote(archive)).out, "top.txt\nsub\nsub/deep.txt\n-dash.txt\n");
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
    // -e drops the stored folder, so sub/deep.txt lands directly in "flat". Naming one member also
    // leaves top.txt out, which the last check confirms.
    run = RunLine(ExtractLine("-e -u", archive, dir / "flat", {"sub/deep.txt"}));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "flat/deep.txt"), "deep");
    EXPECT_FALSE(Exists(dir / "flat/sub"));
    EXPECT_FALSE(Exists(dir / "flat/top.txt"));
}

// An existing top.txt holding "mine" meets a member dated 2000. With -u the dates decide: the 1973
// file is replaced, the 2033 file stays with a warning. -o, -y and no switch at all replace even
// the newer file. In the combined lines, -o given after -u overrides it, and -o- given after -o
// keeps the file.
TEST(RarExtract, OverwriteRules) {
    const time_t older = 100000000;   // 1973: the member is newer
    const time_t newer = 2000000000;  // 2033: the member is older
    const struct {
        const char* switches;
        time_t existing;
        int code;
        const char* left;
    } cases[] = {
        {"-x -u", older, 0, "top"},    {"-x -u", newer, kWarnAlreadyExist, "mine"},
        {"-x -o", newer, 0, "top"},    {"-x -o-", older, kWarnAlreadyExist, "mine"},
        {"-x -y", newer, 0, "top"},    {"-x", newer, 0, "top"},
        {"-x -u -o", newer, 0, "top"}, {"-x -o -o-", older, kWarnAlreadyExist, "mine"},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        const std::string archive = MakeArchive(dir);
        ::mkdir((dir / "out").c_str(), 0755);
        // The file has to be in place and dated before the extraction, since its time is what -u
        // compares.
        Existing(dir / "out/top.txt", "mine", c.existing);
        const TRun run = RunLine(ExtractLine(c.switches, archive, dir / "out", {"top.txt"}));
        EXPECT_EQ(run.code, c.code) << c.switches << ": " << run.text;
        // The content is checked besides the code, to show which of the two files really survived.
        EXPECT_EQ(ReadFile(dir / "out/top.txt"), c.left) << c.switches;
    }
}

TEST(RarExtract, ExtractMemFillsTheBufferAndSaysWhenItIsShort) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // The wildcard case must reach the same member as its full name. The 2-byte buffer gets the
    // first half of "deep", with written at 2 and a warning instead of success. A name that
    // matches nothing gives its own warning and no bytes.
    const struct {
        const char* name;
        size_t bufferSize;
        int code;
        const char* bytes;
    } cases[] = {
        {"sub/deep.txt", 16, 0, "deep"},
        {"sub/*.txt", 16, 0, "deep"},
        {"sub/deep.txt", 2, kWarnBufferFull, "de"},
        {"-dash.txt", 16, 0, "dash"},
        {"none.txt", 16, kWarnNotExist, ""},
    };
    for (const auto& c : cases) {
        // One byte more than the DLL is told about, filled with 'Z', serves as a guard: a write
        // past the stated size would change it.
        std::vector<BYTE> buffer(c.bufferSize + 1, 'Z');
        // 99 is a length that no case expects, so each call has to set the count itself, to 0 when
        // no member matches.
        DWORD written = 99;
        // The doubled space after the switch and the one at the end are deliberate input: the line
        // must still split into the same arguments.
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
    ASSERT_NE(h, nullptr);
    TArcMemberInfo info{};
    ASSERT_EQ(Dll().FindFirst(h, "top.txt", info), 0);
    EXPECT_STREQ(info.Info.szFileName, "top.txt");
    // The expected values follow from what the builder writes: three bytes of data, method 0x30
    // shown as "m0", and host 3 shown as 'U'.
    EXPECT_EQ(info.Info.dwOriginalSize, 3u);
    EXPECT_EQ(info.Info.dwCRC, 0x1ED91FCAu);  // CRC-32 of "top"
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
    // 0x0008 in the main header marks the whole archive as solid. The first member carries no
    // solid flag, as there is none before it to continue from. The data is still stored, so the
    // expected contents can be compared directly.
    TRar4().MainFlags(0x0008).File("a.txt", "alpha").Add(second).Add(third).Save(dir / "solid.rar");
    const std::string archive = dir / "solid.rar";
    int end = 0;
    EXPECT_EQ(ListNames(archive, &end), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(end, -1);
    const TRun run = RunLine(ExtractLine("-x -u", archive, dir / "out"));
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/b.txt"), "beta");
    EXPECT_EQ(ReadFile(dir / "out/c.txt"), "gamma");
    std::vector<BYTE> buffer(16);
    DWORD written = 0;
    const std::string line = " -u \"" + archive + "\" \"c.txt\"";
    // Asks for the last member alone, so the solid members before it must be dealt with although
    // they are not requested.
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), written), "gamma");
    EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 2));

    // The CRC still decides: a changed byte of a solid member leaves nothing behind.
    std::string bytes = ReadFile(archive);
    // "gamma" occurs only as the data of c.txt. The header's own CRC does not cover the data, so
    // the headers stay valid and only the member's CRC-32 fails.
    bytes[bytes.find("gamma")] = 'G';
    WriteFile(dir / "bad.rar", bytes);
    const TRun bad = RunLine(ExtractLine("-x -u", dir / "bad.rar", dir / "bad"));
    EXPECT_EQ(bad.code, kWarnFileCrc) << bad.text;
    EXPECT_NE(bad.text.find("c.txt"), std::string::npos) << bad.text;
    // The damage is confined to its member: b.txt, which comes before it, is still extracted.
    EXPECT_EQ(ReadFile(dir / "bad/b.txt"), "beta");
    struct stat st {};
    EXPECT_NE(lstat((dir / "bad/c.txt").c_str(), &st), 0);
    EXPECT_FALSE(Dll().CheckArchive((dir / "bad.rar").c_str(), 2));
}

TEST(RarExtract, AFileCopyGetsTheDataOfTheMemberItNamesOrIsRefusedByNameWithIt) {
    TTempDir dir;
    WriteFile(dir / "copy.rar",
              Rar5Archive({{"a.txt", "alpha content"}, {"dir/b.txt", "alpha content", "a.txt"}}));
    TRun run = RunLine(ExtractLine("-x -o", dir / "copy.rar", dir / "out"));
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/dir/b.txt"), "alpha content");
    std::vector<BYTE> buffer(64);
    DWORD written = 0;
    // The / binds tighter than +, so the archive's path is joined first and then put between the
    // quotes.
    const std::string line = " \"" + dir / "copy.rar" + "\" \"dir/b.txt\"";
    // Only the copy is named, so its bytes must be fetched from a.txt, a member the line does not
    // ask for.
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), written), "alpha content");

    // A target that is not an earlier member of that size gives no data: the copy is refused,
    // named with its target, and the members beside it are extracted.
    const struct {
        const char* what;
        std::string target;
        std::vector<TRar5Member> members;
    } refused[] = {
        {"no such member", "gone.txt", {{"a.txt", "alpha"}, {"b.txt", "alpha", "gone.txt"}}},
        {"itself", "b.txt", {{"a.txt", "alpha"}, {"b.txt", "alpha", "b.txt"}}},
        {"a later member", "z.txt", {{"b.txt", "alpha", "z.txt"}, {"a.txt", "alpha"}, {"z.txt", "alpha"}}},
        {"another size", "a.txt", {{"a.txt", "alpha"}, {"b.txt", "alpha and more", "a.txt"}}},
    };
    for (const auto& c : refused) {
        TTempDir d;
        WriteFile(d / "copy.rar", Rar5Archive(c.members));
        run = RunLine(ExtractLine("-x -o", d / "copy.rar", d / "out"));
        EXPECT_EQ(run.code, kWarnFileCrc) << c.what << ": " << run.text;
        // The comma after the target makes sure that the name is reported whole, not as the start
        // of a longer one.
        EXPECT_NE(run.text.find("it is a copy of " + c.target + ", "), std::string::npos)
            << c.what << ": " << run.text;
        EXPECT_NE(run.text.find(": b.txt"), std::string::npos) << c.what << ": " << run.text;
        EXPECT_FALSE(Exists(d / "out/b.txt")) << c.what;
        EXPECT_EQ(ReadFile(d / "out/a.txt"), "alpha") << c.what;
    }
}

TEST(RarExtract, TwoMembersOfOneNameAreBothListedAndTheLaterOneIsExtracted) {
    // libarchive takes a header of the name before it for the next piece of a member split over
    // volumes, even with no split flag on either.
    TTempDir dir;
    // The sizes differ, 5 and 10 bytes, so joining the two or keeping the wrong one would show in
    // the content.
    TRar4()
        .File("same.txt", "first")
        .File("same.txt", "second one")
        .File("other.txt", "other")
        .Save(dir / "a.rar");
    int end = 0;
    EXPECT_EQ(ListNames(dir / "a.rar", &end),
              (std::vector<std::string>{"same.txt", "same.txt", "other.txt"}));
    EXPECT_EQ(end, -1);
    // Searched for rather than compared, because lsar prints a heading line before the names.
    EXPECT_NE(RunTool("lsar " + Quote(dir / "a.rar")).out.find("same.txt\nsame.txt\nother.txt\n"),
              std::string::npos);
    // Extracted one after the other, the later one is what is left, as unar leaves it.
    const TRun run = RunLine(ExtractLine("-x -o", dir / "a.rar", dir / "out"));
    EXPECT_EQ(run.code, 0) << run.text;
    // -o lets the second member replace the file that the first one has just written in the same
    // run.
    EXPECT_EQ(ReadFile(dir / "out/same.txt"), "second one");
    EXPECT_EQ(ReadFile(dir / "out/other.txt"), "other");
    EXPECT_TRUE(Dll().CheckArchive((dir / "a.rar").c_str(), 2));
}
