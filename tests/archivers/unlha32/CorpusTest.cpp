// Every LZH archive of the shared corpus (made by real LHA tools) read through the library's
// binding and compared with bsdtar, an independent reader: names, sizes, times and contents.
#include <arckit/abi/ResultCodes.h>
#include <arckit/platform/FileTime.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "LzhTestSupport.h"

using namespace arckit;

using namespace lzhtest;

namespace {

// Archives that every reader reads to the end; the damaged ones are in HostileTest.
const char* const kCleanArchives[] = {
    "test_read_format_lha_header0.lzh",
    "test_read_format_lha_header1.lzh",
    "test_read_format_lha_header2.lzh",
    "test_read_format_lha_header3.lzh",
    "test_read_format_lha_lh0.lzh",
    "test_read_format_lha_lh6.lzh",
    "test_read_format_lha_lh7.lzh",
    "test_read_format_lha_bugfix_0.lzh",
    "test_read_format_lha_filename_cp932.lzh",
    "test_read_format_lha_filename_utf16.lzh",
    "test_read_format_lha_withjunk.lzh",
};

void ExtractWithBsdtar(const std::string& archive, const std::string& folder) {
    const std::string command =
        "LC_ALL=C.UTF-8 bsdtar --options hdrcharset=CP932 -xf " + Quote(archive) + " -C " + Quote(folder);
    ASSERT_EQ(RunTool(command).exitCode, 0) << command;
}

struct TListed {
    std::string name;
    uint64_t size;
    int64_t writeTime;
};

std::vector<TListed> ListThroughBinding(const std::string& archive) {
    std::vector<TListed> listed;
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    EXPECT_NE(h, nullptr) << archive;
    if (!h) return listed;
    TArcMemberInfo info{};
    for (int r = Dll().FindFirst(h, "*.*", info); r == 0; r = Dll().FindNext(h, info)) {
        const FILETIME written = info.ftLastWriteTime;  // a copy: the packed field is not aligned
        listed.push_back({info.Info.szFileName, info.llOriginalSize, FileTimeToUnixTime(written)});
    }
    Dll().CloseArchive(h);
    return listed;
}

}  // namespace

class CorpusTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override { SKIP_WITHOUT_CORPUS(); }
};

TEST_P(CorpusTest, ListingAndExtractionAgreeWithBsdtar) {
    const std::string archive = CorpusFile(GetParam());
    TTempDir theirs, ours;
    ExtractWithBsdtar(archive, theirs.Path());
    const auto run = RunLine("x -+ -jse1 -jso1  \"" + archive + "\" \"" + ours.Path() + "/\" ");
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(Snapshot(ours.Path(), true), Snapshot(theirs.Path(), true));

    // Every member listed once, with bsdtar's size and time for what it wrote as files.
    const auto listed = ListThroughBinding(archive);
    EXPECT_FALSE(listed.empty());
    std::set<std::string> names;
    for (const auto& m : listed) {
        EXPECT_TRUE(names.insert(m.name).second) << m.name;
        const std::string path = theirs / m.name;
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << m.name;
        if (S_ISREG(st.st_mode)) {
            EXPECT_EQ(m.size, uint64_t(st.st_size)) << m.name;
            EXPECT_EQ(m.writeTime, st.st_mtim.tv_sec) << m.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lzh, CorpusTest, testing::ValuesIn(kCleanArchives),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(name.find("lha_") + 4);
                             return name.substr(0, name.find('.'));
                         });

TEST(CorpusNames, ShiftJisAndUtf16NamesComeOutAsUtf8) {
    SKIP_WITHOUT_CORPUS();
    const auto cp932 = ListThroughBinding(CorpusFile("test_read_format_lha_filename_cp932.lzh"));
    ASSERT_EQ(cp932.size(), 2u);
    EXPECT_EQ(cp932[0].name, "漢字.txt");
    EXPECT_EQ(cp932[1].name, "表.txt");
    const auto utf16 = ListThroughBinding(CorpusFile("test_read_format_lha_filename_utf16.lzh"));
    ASSERT_EQ(utf16.size(), 6u);
    EXPECT_EQ(utf16[1].name, "ÜÖÄüöä/");
    EXPECT_EQ(utf16[2].name, "ÜÖÄüöä/テスト.txt");
}

// Values read off `lhasa v` for the -lh6- archive: method, packed size, ratio and CRC-16.
TEST(CorpusRecords, MethodPackedSizeRatioAndCrcOfTheMemberRecord) {
    SKIP_WITHOUT_CORPUS();
    HARC h = Dll().OpenArchive(nullptr, CorpusFile("test_read_format_lha_lh6.lzh"), 0);
    ASSERT_NE(h, nullptr);
    TArcMemberInfo info{};
    ASSERT_EQ(Dll().FindFirst(h, "file1", info), 0);
    EXPECT_STREQ(info.Info.szFileName, "file1");
    EXPECT_EQ(info.Info.dwOriginalSize, 60u);
    EXPECT_STREQ(info.Info.szMode, "-lh6-");
    EXPECT_EQ(info.Info.wRatio, 583);
    EXPECT_EQ(info.Info.dwCompressedSize, 35u);
    EXPECT_EQ(info.Info.dwCRC, 0xE7A4u);
    EXPECT_STREQ(info.Info.szAttribute, "---a--");
    ASSERT_EQ(Dll().FindFirst(h, "dir/", info), 0);
    EXPECT_STREQ(info.Info.szMode, "-lhd-");
    EXPECT_EQ(info.Info.szAttribute[1], 'd');
    Dll().CloseArchive(h);
}

// libarchive refuses the header of a symlink stored without its target; our own header reader
// still reads it, so the listing shows it and extraction names it while the next member comes out.
TEST(CorpusDamaged, AMemberLibarchiveRefusesIsListedAndNamedOnExtraction) {
    SKIP_WITHOUT_CORPUS();
    const std::string archive = CorpusFile("test_read_format_lha_symlink_missing_target.lzh");
    const auto listed = ListThroughBinding(archive);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "bad_symlink");
    EXPECT_EQ(listed[1].name, "second");

    TTempDir out;
    const auto all = RunLine("x -+ -jse1 -jso1  \"" + archive + "\" \"" + out.Path() + "/\" ");
    EXPECT_EQ(all.code, kErrHeaderBroken);
    EXPECT_NE(all.text.find("bad_symlink"), std::string::npos) << all.text;
    EXPECT_EQ(ReadFile(out / "second"), "hello world");

    // Not asked for, the refused member does not fail the command.
    TTempDir only;
    const auto one = RunLine("x -+ -jse1 -jso1  \"" + archive + "\" \"" + only.Path() + "/\" \"second\"");
    EXPECT_EQ(one.code, 0) << one.text;
    EXPECT_EQ(Snapshot(only.Path()), (std::map<std::string, std::string>{{"second", "f:hello world"}}));
}
