// Extraction through the command entry: folders kept or dropped, selections and exclusions, the
// overwrite rule, the account in the output buffer, progress messages and the enumeration
// procedure.
#include <arckit/abi/ResultCodes.h>
#include <arckit/platform/WindowMessages.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Lh5BlockWriter.h"
#include "LzhTestSupport.h"

using namespace arckit;

using namespace lzhtest;

namespace {

const uint32_t kMemberTime = 1700000000;  // 2023-11-14

// a.txt, doc/readme.txt, doc/old.bak, doc/sub/deep.txt and the folder doc/.
std::string MakeArchive(const TTempDir& dir) {
    // The order of the calls below is the order of the members, and the progress and enumeration
    // tests count on it: index 2 is doc/readme.txt. No member stands for doc/sub, so extraction
    // has to make that folder for deep.txt.
    const std::string path = dir / "a.lzh";
    TRawLzh()
        .Level2("a.txt", "alpha", kMemberTime)
        .Folder("doc", kMemberTime)
        .Level2("doc/readme.txt", "read me", kMemberTime)
        .Level2("doc/old.bak", "backup", kMemberTime)
        .Level2("doc/sub/deep.txt", "deep", kMemberTime)
        .Save(path);
    return path;
}

// Switches go in front of the archive and names after the destination, so a caller must quote each
// name itself. With archive /t/a.lzh, out /t/flat and "-x0" the line is x -+ -x0 -jse1 -jso1
// "/t/a.lzh" "/t/flat/". The fixed -jse1 lets the command go on after a member that fails.
std::string ExtractLine(const std::string& archive, const std::string& out, const std::string& switches = "",
                        const std::string& names = "") {
    return "x -+ " + switches + " -jse1 -jso1  \"" + archive + "\" \"" + out + "/\" " + names + " ";
}

}  // namespace

TEST(Extract, WithAndWithoutFolders) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    auto run = RunLine(ExtractLine(archive, dir / "with"));
    EXPECT_EQ(run.code, 0) << run.text;
    // Snapshot gives "d" for a folder and "f:" plus the content for a file. Comparing the whole
    // map also catches entries that should not be there.
    EXPECT_EQ(Snapshot(dir / "with"), (std::map<std::string, std::string>{{"a.txt", "f:alpha"},
                                                                          {"doc", "d"},
                                                                          {"doc/old.bak", "f:backup"},
                                                                          {"doc/readme.txt", "f:read me"},
                                                                          {"doc/sub", "d"},
                                                                          {"doc/sub/deep.txt", "f:deep"}}));
    EXPECT_EQ(Mtime(dir / "with/doc/readme.txt"), kMemberTime);
    EXPECT_EQ(Mtime(dir / "with/doc"), kMemberTime);  // set after its content was written

    // Without folders each file lands under its last name part, doc/sub/deep.txt as deep.txt, and
    // the member doc/ makes nothing. The four names differ, so none replaces another.
    run = RunLine(ExtractLine(archive, dir / "flat", "-x0"));
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(Snapshot(dir / "flat"), (std::map<std::string, std::string>{{"a.txt", "f:alpha"},
                                                                          {"deep.txt", "f:deep"},
                                                                          {"old.bak", "f:backup"},
                                                                          {"readme.txt", "f:read me"}}));
}

TEST(Extract, SelectedMembersByNameFolderAndWildcard) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    struct Case {
        const char* names;
        // Listed in sorted order, because the paths come out of a map ordered by path, not in
        // archive order.
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"\"doc/readme.txt\"", {"doc/readme.txt"}},
        {"\"doc/sub\"", {"doc/sub/deep.txt"}},  // a folder's name selects its content
        {"\"*.txt\"", {"a.txt", "doc/readme.txt", "doc/sub/deep.txt"}},
        {"\"a.txt\" \"doc/old.bak\"", {"a.txt", "doc/old.bak"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A folder of its own for each case (out0, out1, ...): files left by an earlier case would
        // otherwise be counted and would bring in the overwrite rule.
        const std::string out = dir / ("out" + std::to_string(n++));
        const auto run = RunLine(ExtractLine(archive, out, "", c.names));
        EXPECT_EQ(run.code, 0) << c.names << "\n" << run.text;
        std::vector<std::string> files;
        // Folders are passed over: selecting doc/sub/deep.txt also makes doc and doc/sub, which
        // the cases do not list.
        for (const auto& [path, value] : Snapshot(out))
            if (value[0] == 'f') files.push_back(path);
        EXPECT_EQ(files, c.files) << c.names;
    }
}

TEST(Extract, NameNotInTheArchiveIsReported) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    const auto run = RunLine(ExtractLine(archive, dir / "out", "", "\"a.txt\" \"nothing.txt\""));
    // A name that matches nothing gives a warning code, and the names that do match are still
    // extracted.
    EXPECT_EQ(run.code, kWarnNotExist);
    EXPECT_NE(run.text.find("not in the archive: nothing.txt"), std::string::npos) << run.text;
    EXPECT_TRUE(Exists(dir / "out/a.txt"));
}

TEST(Extract, ExclusionsApplyToFileNamesInEveryFolderOrToWholePaths) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // The pattern *.bak has no folder part and so matches old.bak inside doc; doc/sub is matched
    // as a path and takes its content with it. Leaving members out on request is no error, so the
    // code stays 0.
    auto run = RunLine(ExtractLine(archive, dir / "out", "\"-jx*.bak\" \"-jxdoc/sub\""));
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_TRUE(Exists(dir / "out/doc/readme.txt"));
    EXPECT_FALSE(Exists(dir / "out/doc/old.bak"));
    EXPECT_FALSE(Exists(dir / "out/doc/sub/deep.txt"));
}

TEST(Extract, OverwriteRuleKeepsNewerFilesUnlessC1) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // The two files are put on either side of the member time: a.txt 100 seconds newer, which must
    // be kept, and readme.txt 100 seconds older, which must be replaced. The times are set after
    // writing, since writing would change them.
    MakeDirs(dir / "out/doc");
    WriteFile(dir / "out/a.txt", "newer on disk");
    SetMtime(dir / "out/a.txt", kMemberTime + 100);
    WriteFile(dir / "out/doc/readme.txt", "older on disk");
    SetMtime(dir / "out/doc/readme.txt", kMemberTime - 100);

    auto run = RunLine(ExtractLine(archive, dir / "out"));
    EXPECT_EQ(run.code, kWarnAlreadyExist) << run.text;
    EXPECT_NE(run.text.find("a.txt"), std::string::npos) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "newer on disk");
    EXPECT_EQ(ReadFile(dir / "out/doc/readme.txt"), "read me");
    EXPECT_EQ(ReadFile(dir / "out/doc/sub/deep.txt"), "deep");  // the skipped file stops nothing

    // The first run left a.txt alone, so it is still 100 seconds newer than its member here; only
    // the switch can account for its being replaced.
    run = RunLine(ExtractLine(archive, dir / "out", "-c1"));
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/a.txt"), "alpha");
    // Replaced through a temporary name: nothing of it is left.
    for (const auto& [path, value] : Snapshot(dir / "out"))
        EXPECT_EQ(path.find(".arc"), std::string::npos) << path;
}

TEST(Extract, ExistingFolderWhereAFileGoesFailsThatMemberOnly) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // A folder named a.txt blocks the first member, so whatever is found afterwards was extracted
    // after the failure.
    MakeDirs(dir / "out/a.txt");
    auto run = RunLine(ExtractLine(archive, dir / "out"));
    EXPECT_EQ(run.code, kErrCannotWrite);
    EXPECT_NE(run.text.find("a.txt"), std::string::npos);
    EXPECT_TRUE(Exists(dir / "out/doc/sub/deep.txt"));
    // -jse0: the first failing member ends the command.
    TTempDir other;
    // A fresh root is needed, as the first run already wrote doc/readme.txt. The line is spelled
    // out because ExtractLine always puts in -jse1.
    MakeDirs(other / "out/a.txt");
    run = RunLine("x -+ -jse0 -jso1  \"" + archive + "\" \"" + other.Path() + "/out/\" ");
    EXPECT_EQ(run.code, kErrCannotWrite);
    EXPECT_FALSE(Exists(other / "out/doc/readme.txt"));
}

TEST(OutputBuffer, CutSafelyAtEverySize) {
    TTempDir dir;
    // The archive does not exist, so each call fails alike and has a message to deliver; only the
    // room for it changes.
    const std::string line = "x -+ -jso1 \"" + dir.Path() + "/missing.lzh\" \"" + dir.Path() + "/o/\" ";
    char one[1] = {'X'};
    // One byte has room for the terminator alone, so the text must come back empty; the next call
    // has no buffer at all and still gives the code.
    EXPECT_EQ(Dll().Command(nullptr, "", line.c_str(), one, 1), kErrArcFileOpen);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(Dll().Command(nullptr, "", line.c_str(), nullptr, 0), kErrArcFileOpen);
    // Two bytes more than the size passed on. Of the 10 announced, 9 hold text and index 9 the
    // terminator, so index 10 must still be the 'X' set here.
    char small[12];
    std::memset(small, 'X', sizeof small);
    EXPECT_EQ(Dll().Command(nullptr, "", line.c_str(), small, 10), kErrArcFileOpen);
    EXPECT_EQ(std::strlen(small), 9u);
    EXPECT_EQ(small[10], 'X');
}

namespace {

// Filled by the window procedure. Only state 1 adds a source and a destination, so those two lists
// run in step while states also holds the start and the end.
struct TProgressLog {
    std::vector<WPARAM> states;
    std::vector<std::string> sources;
    std::vector<std::string> destinations;
    // Counted from 0; -1 matches no member, so nothing is aborted.
    int abortAtMember = -1;  // answer "abort" at this state-1 message
};

}  // namespace

TEST(Progress, MessagesReachTheOwnerWindowAndAnAbortIsHonoured) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    // Registering the same string gives the same number, which is how the sender and this window
    // agree on the message.
    const UINT message = RegisterWindowMessage("wm_arcextract");
    TProgressLog log;
    // The procedure holds log by reference, so log has to outlive the window.
    HWND window = AllocateHWnd([&](UINT msg, WPARAM state, LPARAM lParam) -> LRESULT {
        if (msg != message) return 0;
        const auto* info = reinterpret_cast<const char*>(lParam);
        log.states.push_back(state);
        if (state == 1) {
            // The names are read as NUL-terminated text at fixed byte offsets of the record, and
            // copied, so the log does not depend on the record once the procedure returns.
            log.sources.push_back(info + 8);
            log.destinations.push_back(info + 524);
            // The name was added just above, so size minus one is the index of the current member.
            if (int(log.sources.size()) - 1 == log.abortAtMember) return 1;
        }
        return 0;
    });
    ASSERT_TRUE(Dll().SetOwnerWindowEx(window, nullptr));

    auto run = RunLine(ExtractLine(archive, dir / "out"));
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(log.states.front(), 0u);
    EXPECT_EQ(log.states.back(), 2u);
    // A folder member is reported too, with a trailing slash; doc/sub, which has no member, is
    // not.
    EXPECT_EQ(log.sources, (std::vector<std::string>{"a.txt", "doc/", "doc/readme.txt", "doc/old.bak",
                                                     "doc/sub/deep.txt"}));
    EXPECT_EQ(log.destinations[2], dir / "out/doc/readme.txt");

    // The reset also puts abortAtMember back to -1, so the index has to be set after it. Index 2
    // is doc/readme.txt: a.txt is already written by then, and readme.txt is announced before
    // anything of it is.
    log = {};
    log.abortAtMember = 2;
    run = RunLine(ExtractLine(archive, dir / "cancelled"));
    EXPECT_EQ(run.code, kErrUserCancel);
    EXPECT_TRUE(Exists(dir / "cancelled/a.txt"));
    EXPECT_FALSE(Exists(dir / "cancelled/doc/readme.txt"));
    EXPECT_FALSE(Exists(dir / "cancelled/doc/old.bak"));
    EXPECT_EQ(log.states.back(), 2u);  // the end is reported also after an abort

    // The window is taken back from the library before it is destroyed, so no later command sends
    // to a dead handle.
    EXPECT_TRUE(Dll().KillOwnerWindowEx(window));
    DeallocateHWnd(window);
}

namespace {

// The procedure receives nothing but the record, so its counters live here and a test must reset
// them before each run.
int g_enumCalls;
int g_enumStopAt;
std::vector<std::string> g_enumNames;

int32_t EnumMembers(void* record) {
    const auto* r = static_cast<const TEnumMemberInfo64*>(record);
    g_enumNames.push_back(r->szFileName);
    EXPECT_EQ(r->dwStructSize, 1094u);
    // The name is recorded before the answer is given, so the member that stops the run is in the
    // list as well. With g_enumStopAt 3 the calls return -1, -1, 0.
    return ++g_enumCalls == g_enumStopAt ? 0 : -1;
}

}  // namespace

TEST(EnumerationProcedure, CalledPerMemberAndZeroStops) {
    TTempDir dir;
    const std::string archive = MakeArchive(dir);
    EXPECT_FALSE(Dll().SetEnumMembersProc64(EnumMembers, 1000));  // a record of another layout
    ASSERT_TRUE(Dll().SetEnumMembersProc64(EnumMembers, kEnumMemberInfoSize));
    g_enumCalls = 0;
    g_enumStopAt = 3;
    g_enumNames.clear();
    const auto run = RunLine(ExtractLine(archive, dir / "out"));
    EXPECT_EQ(run.code, kErrUserCancel);
    EXPECT_EQ(g_enumNames, (std::vector<std::string>{"a.txt", "doc/", "doc/readme.txt"}));
    EXPECT_TRUE(Exists(dir / "out/a.txt"));
    EXPECT_FALSE(Exists(dir / "out/doc/readme.txt"));  // stopped before it was processed
    EXPECT_TRUE(Dll().ClearEnumMembersProc64());
    // With the procedure cleared the count must stay 0 and the command must run to its end.
    g_enumCalls = 0;
    EXPECT_EQ(RunLine(ExtractLine(archive, dir / "again")).code, 0);
    EXPECT_EQ(g_enumCalls, 0);
}

TEST(Extract, MethodsWeCannotDecodeAreListedAndRefusedByName) {
    TTempDir dir;
    const std::string archive = dir / "methods.lzh";
    // An -lh3- member (its data is never looked at) between two stored ones.
    TRawLzh()
        .Level2("a.txt", "alpha")
        .Level2("old.bin", "????", 1700000000, 0100644, "-lh3-")
        .Level2("z.txt", "zulu")
        .Save(archive);
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    ASSERT_NE(h, nullptr);
    TArcMemberInfo info{};
    // The member can be found and its method read although it cannot be decoded; only extraction
    // refuses it.
    ASSERT_EQ(Dll().FindFirst(h, "old.bin", info), 0);
    EXPECT_STREQ(info.Info.szMode, "-lh3-");
    Dll().CloseArchive(h);
    const auto run = RunLine(ExtractLine(archive, dir / "out"));
    EXPECT_EQ(run.code, kWarnMethod);
    EXPECT_NE(run.text.find("-lh3-"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("old.bin"), std::string::npos) << run.text;
    EXPECT_FALSE(Exists(dir / "out/old.bin"));
    EXPECT_EQ(ReadFile(dir / "out/z.txt"), "zulu");
}

namespace {

// An -lh5- stream of one short block whose tables hold one symbol each: valid, and read by lhasa,
// 7-Zip and our decoder, but refused by libarchive ("Bad lzh data"), which wants a last block of at
// least 57 bits.
std::string ShortOneBlockStream(const std::string& literals) {
    using namespace arc::lzh::detail;
    std::vector<TLh5Token> tokens;
    TLh5Frequencies freq;
    // Unsigned, so that a byte above 127 does not turn negative as a token. The frequencies are
    // counted from the same tokens that go into the block.
    for (unsigned char c : literals) {
        tokens.push_back({c, 0});
        freq.Add(tokens.back());
    }
    TBitWriter out;
    WriteLh5Block(tokens, freq, out, TLh5BlockPlace::Inner);
    // Fills up the last byte; without it the final bits might not be among the bytes taken below.
    out.FlushToByte();
    return std::string(out.Bytes().begin(), out.Bytes().end());
}

}  // namespace

// Data that libarchive refuses and our own decoder reads is ours to decode; the CRC still decides,
// and the members after it are read as before.
TEST(Extract, WhatLibarchiveRefusesOurDecoderReads) {
    TTempDir dir;
    // Four equal letters keep each table at one symbol. Both packed members use this stream, but
    // crc.txt is declared with the content AAAB: the length agrees and only the CRC tells them
    // apart.
    const std::string packed = ShortOneBlockStream("AAAA");
    TRawLzh()
        .Level2Packed("short.txt", "-lh5-", packed, "AAAA")
        .Level2Packed("crc.txt", "-lh5-", packed, "AAAB")
        .Level2("after.txt", "after")
        .Save(dir / "a.lzh");
    // Checks the premise first: bsdtar reads through libarchive, so if it succeeds the rest would
    // prove nothing about our decoder.
    ASSERT_NE(RunTool("bsdtar -xOf " + Quote(dir / "a.lzh") + " short.txt").exitCode, 0)
        << "libarchive reads the stream: the case no longer shows the fallback";
    const auto run = RunLine("x -+ -jse1 -jso1  \"" + dir / "a.lzh" + "\" \"" + dir.Path() + "/out/\" ");
    EXPECT_EQ(run.code, kWarnFileCrc) << run.text;
    EXPECT_NE(run.text.find("crc.txt"), std::string::npos) << run.text;
    EXPECT_EQ(ReadFile(dir / "out/short.txt"), "AAAA");
    EXPECT_FALSE(Exists(dir / "out/crc.txt"));
    EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");

    std::vector<BYTE> buffer(16);
    DWORD written = 0;
    // The line for extraction to memory has neither a command letter nor a destination, only the
    // archive and the member.
    const std::string memLine = " -+ -jso1  \"" + dir / "a.lzh" + "\" \"short.txt\" ";
    EXPECT_EQ(Dll().ExtractMem(nullptr, memLine.c_str(), buffer.data(), DWORD(buffer.size()), nullptr,
                               nullptr, &written),
              0);
    // The buffer is larger than the content, so only the count in written says where the four
    // bytes end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), written), "AAAA");
}
