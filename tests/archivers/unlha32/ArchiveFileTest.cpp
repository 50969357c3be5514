// The whole library over the real DLL, as a program uses it: TArchiveFile picks TLha32 by the
// archive's name, TLha32 builds the command lines, UNLHA32.DLL does the work, and the progress
// and enumeration events come back through the component.
#include <arckit/abi/ResultCodes.h>
#include <arckit/core/ArchiveFile.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LzhTestSupport.h"

using namespace arckit;

using namespace lzhtest;

namespace {

// One listed member: its stored name, which ends in a slash for a folder, and its unpacked size in
// bytes.
struct TSeen {
    std::string name;
    uint64_t size;
};

// Walks the archive through the component's own open, find and close calls. A failed open is
// recorded but does not end the helper, and the walk stops at the first nonzero result, end or
// error alike, so callers have to check the members they get back.
std::vector<TSeen> ListThroughComponent(TArchiveFile& archive) {
    std::vector<TSeen> seen;
    EXPECT_EQ(archive.OpenArchive(nullptr, 0), 0) << archive.FileName();
    TArcMemberInfo info{};
    for (int r = archive.FindFirst("*.*", info); r == 0; r = archive.FindNext(info))
        seen.push_back({info.Info.szFileName, uint64_t{info.llOriginalSize}});
    archive.CloseArchive();
    return seen;
}

// Drops order and repeats, so a comparison does not depend on how the members are stored, and a
// name listed twice looks like one.
std::set<std::string> Names(const std::vector<TSeen>& members) {
    std::set<std::string> names;
    for (const auto& m : members) names.insert(m.name);
    return names;
}

// The LHA driver insists that a program says how failing members and escaping paths are handled.
void ReportFailingMembersAndRefuseEscapes(TArchiveFile& archive) {
    archive.Options()->jse = 1;
    archive.Options()->jso = 1;
}

// Gives each test its own small source tree and a component already pointed at made.lzh, which
// does not exist until the test calls Pack.
class ArchiveFileOverDll : public testing::Test {
protected:
    void SetUp() override {
        (void)Dll();  // sets the DLL search folders of the build tree
        MakeDirs(work_ / "src/docs");
        WriteFile(work_ / "src/readme.txt", std::string(3000, 'r'));
        WriteFile(work_ / "src/docs/guide.txt", "a guide\n");
        // In Shift_JIS the second byte of 表 is 0x5C, the backslash, so handling such a name byte
        // by byte would split it as a path.
        WriteFile(work_ / "src/docs/表.txt", "表\n");
        archive_.SetFileName(work_ / "made.lzh");
        ReportFailingMembersAndRefuseEscapes(archive_);
    }

    int Pack(const TArgList& names) { return archive_.Pack(nullptr, nullptr, work_ / "src", names); }

    // Declared before archive_, so it is destroyed after it.
    TTempDir work_;
    TArchiveFile archive_{nullptr};
};

}  // namespace

// Each step works on the archive the previous one left, so the steps that later ones build on are
// asserted.
TEST_F(ArchiveFileOverDll, PackListExtractMemDeleteAndUpdate) {
    ASSERT_EQ(archive_.ArchiverType(), TArchiverType::atLha);
    ASSERT_EQ(Pack({"readme.txt", "docs"}), 0) << archive_.OutputText();
    EXPECT_EQ(Names(ListThroughComponent(archive_)),
              (std::set<std::string>{"readme.txt", "docs/", "docs/guide.txt", "docs/表.txt"}));

    // Larger than the 8 bytes of the member, so the comparison must cut at the count in written;
    // the rest stays NUL.
    std::string buffer(16, '\0');
    DWORD written = 0;
    EXPECT_EQ(archive_.ExtractMem(nullptr, nullptr, "docs/guide.txt", reinterpret_cast<BYTE*>(buffer.data()),
                                  DWORD(buffer.size()), &written),
              0)
        << archive_.OutputText();
    EXPECT_EQ(buffer.substr(0, written), "a guide\n");

    ASSERT_EQ(archive_.Delete(nullptr, nullptr, {"docs/guide.txt"}), 0) << archive_.OutputText();
    EXPECT_EQ(Names(ListThroughComponent(archive_)),
              (std::set<std::string>{"readme.txt", "docs/", "docs/表.txt"}));

    // Updating freshens: a newer file replaces its member, a file not in the archive is not added.
    WriteFile(work_ / "src/readme.txt", "new text");
    // Without the shift, the rewritten file could carry the same time as the packed one and not
    // count as newer.
    SetMtime(work_ / "src/readme.txt", Mtime(work_ / "src/readme.txt") + 60);
    WriteFile(work_ / "src/extra.txt", "x");
    EXPECT_EQ(archive_.Update(nullptr, nullptr, work_ / "src", {"readme.txt", "extra.txt"}), 0)
        << archive_.OutputText();
    const auto members = ListThroughComponent(archive_);
    EXPECT_EQ(Names(members), (std::set<std::string>{"readme.txt", "docs/", "docs/表.txt"}));
    // Relies on the replaced member staying first: 8 is the length of "new text", where the old
    // content had 3000 bytes.
    EXPECT_EQ(members.front().size, 8u);

    // An empty name list extracts every member.
    ASSERT_EQ(archive_.Extract(nullptr, nullptr, work_ / "out", {}), 0) << archive_.OutputText();
    EXPECT_EQ(ReadFile(work_ / "out/readme.txt"), "new text");
    EXPECT_EQ(ReadFile(work_ / "out/docs/表.txt"), "表\n");
}

TEST_F(ArchiveFileOverDll, ProgressEventsPerMemberAndAnAbortStopsTheExtraction) {
    ASSERT_EQ(Pack({"readme.txt", "docs"}), 0) << archive_.OutputText();
    std::vector<std::string> started;
    archive_.OnProgress = [&](TArchiveFile*, int32_t state, LPEXTRACTINGINFOEX info, bool&) {
        if (state == 1) started.emplace_back(info->exinfo.szSourceFileName);
    };
    ASSERT_EQ(archive_.Extract(nullptr, nullptr, work_ / "all", {}), 0) << archive_.OutputText();
    EXPECT_EQ(std::set<std::string>(started.begin(), started.end()),
              (std::set<std::string>{"readme.txt", "docs/", "docs/guide.txt", "docs/表.txt"}));

    // Also replaces the handler that refers to the local list. Abort is raised at the first
    // member's start, before any of its data is written, so the folder stays empty.
    archive_.OnProgress = [](TArchiveFile*, int32_t state, LPEXTRACTINGINFOEX, bool& abort) {
        abort = state == 1;
    };
    EXPECT_EQ(archive_.Extract(nullptr, nullptr, work_ / "none", {}), kErrUserCancel);
    EXPECT_TRUE(Snapshot(work_ / "none").empty());
}

TEST_F(ArchiveFileOverDll, AnEnumerationHandlerThatAbortsStopsTheCommand) {
    ASSERT_EQ(Pack({"readme.txt", "docs"}), 0) << archive_.OutputText();
    int calls = 0;
    // Lets the first member pass and aborts at the second of four; a count still at 2 afterwards
    // shows that no further member was offered.
    archive_.OnEnumMember = [&](TArchiveFile*, TEnumMemberInfo64&, bool& abort) { abort = ++calls == 2; };
    EXPECT_EQ(archive_.Extract(nullptr, nullptr, work_ / "out", {}), kErrUserCancel);
    EXPECT_EQ(calls, 2);
}

TEST_F(ArchiveFileOverDll, EveryCleanCorpusArchiveListsAndExtractsThroughTheComponent) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"test_read_format_lha_header0.lzh", "test_read_format_lha_header3.lzh",
                             "test_read_format_lha_lh7.lzh", "test_read_format_lha_filename_cp932.lzh"}) {
        SCOPED_TRACE(name);
        TArchiveFile corpus(nullptr);
        corpus.SetFileName(CorpusFile(name));
        ReportFailingMembersAndRefuseEscapes(corpus);
        std::vector<TSeen> members = ListThroughComponent(corpus);
        // With an empty listing the loop below would pass without checking anything.
        EXPECT_FALSE(members.empty());
        TTempDir out;
        EXPECT_EQ(corpus.Extract(nullptr, nullptr, out.Path(), {}), 0) << corpus.OutputText();
        const auto files = Snapshot(out.Path());
        // Snapshot keys have no trailing slash, so it is cut from folder names: in "docs/" the
        // last other character is at index 3, which leaves the 4 characters "docs".
        for (const auto& m : members)
            EXPECT_TRUE(files.count(m.name.substr(0, m.name.find_last_not_of('/') + 1))) << m.name;
    }
}
