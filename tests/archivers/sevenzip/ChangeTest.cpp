// Creating, updating and deleting through "7-zip32.dll", every archive read back by 7zz and bsdtar.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "SevenZipKit.h"

using namespace arckit;

namespace sevenziptest {
namespace {

std::string Text(int lines, const std::string& word) {
    std::string s;
    for (int i = 0; i < lines; ++i) s += word + " line " + std::to_string(i) + "\n";
    return s;
}

// The content of a member as 7zz extracts it.
std::string Member(const std::string& archive, const std::string& name) {
    // Error output is dropped and only standard output is returned, so a name the archive does not
    // hold reads as an empty string. The PPMd test below relies on that for its deleted member.
    return RunTool("7zz e -so " + Quote(archive) + " " + Quote(name) + " 2>/dev/null").out;
}

// As a set, the names compare equal whatever order the archive stores them in; a repeated name
// counts once.
std::set<std::string> TheirNameSet(const std::string& archive) {
    const std::vector<std::string> names = TheirNames(archive);
    return {names.begin(), names.end()};
}

class SevenZipChange : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test needs its own check
        // for the tools.
        if (!OnPath("7zz") || !OnPath("bsdtar")) GTEST_SKIP() << "7zz or bsdtar is not installed";
        MakeDir(dir / "base/sub");
        WriteFile(dir / "base/a.txt", Text(400, "alpha"));
        WriteFile(dir / "base/b.txt", Text(300, "beta"));
        WriteFile(dir / "base/sub/日本語.txt", Text(20, "名前"));
        // One fixed time for every file gives the update test its middle point: 1700000000 is
        // newer than the packed members, 1500000000 is older.
        for (const char* n : {"a.txt", "b.txt", "sub/日本語.txt"})
            SetMtime(dir / ("base/" + std::string(n)), 1600000000);
    }
    // The "-o" switch names the base folder, so members are stored relative to it: "a.txt" is read
    // from base/a.txt. The names go into the line as they are, so the caller has to quote them.
    TRun Pack(const std::string& verb, const std::string& names, const std::string& switches = "") {
        return RunLine(verb + " -ms=off " + switches + " " + Dq("-o" + (dir / "base") + "/") + " " +
                       Dq(archive) + " " + names);
    }
    // Has to stay above archive: members are initialised in the order they are declared, and the
    // archive path is built from this folder.
    TTempDir dir{"sevenzip-change"};
    std::string archive = dir / "out.7z";
};

TEST_F(SevenZipChange, CreatesUpdatesAndDeletesAsOutsideReadersSeeIt) {
    // b.txt is left out here so that the update below has a member to add.
    const TRun created = Pack("u", "\"a.txt\" \"sub\"");
    ASSERT_EQ(created.code, 0) << created.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    EXPECT_EQ(TheirNameSet(archive), (std::set<std::string>{"a.txt", "sub", "sub/日本語.txt"}));
    EXPECT_EQ(Member(archive, "sub/日本語.txt"), Text(20, "名前"));

    // A newer file replaces its member; an older one does not; a new one is added.
    WriteFile(dir / "base/a.txt", "new alpha\n");
    // Set after the write, because writing the file gives it the current time. The same holds for
    // the older file below, which would otherwise count as newer and replace its member.
    SetMtime(dir / "base/a.txt", 1700000000);
    WriteFile(dir / "base/sub/日本語.txt", "older\n");
    SetMtime(dir / "base/sub/日本語.txt", 1500000000);
    const TRun updated = Pack("u", "\"a.txt\" \"b.txt\" \"sub\"");
    ASSERT_EQ(updated.code, 0) << updated.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    EXPECT_EQ(Member(archive, "a.txt"), "new alpha\n");
    EXPECT_EQ(Member(archive, "b.txt"), Text(300, "beta"));
    EXPECT_EQ(Member(archive, "sub/日本語.txt"), Text(20, "名前"));

    const TRun deleted = RunLine("d -ms=off " + Dq(archive) + " \"a.txt\"");
    ASSERT_EQ(deleted.code, 0) << deleted.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    EXPECT_EQ(TheirNameSet(archive), (std::set<std::string>{"b.txt", "sub", "sub/日本語.txt"}));
    EXPECT_EQ(Member(archive, "sub/日本語.txt"), Text(20, "名前"));
    // The exact listing of the folder is compared, so a leftover under any name fails the test.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"base", "out.7z"})) << "no temporary file is left";
}

TEST_F(SevenZipChange, DeletingFromA7zzArchiveKeepsEveryOtherMemberWhole) {
    // Kept members are decoded and written again: PPMd in, LZMA2 out, content unchanged.
    ASSERT_TRUE(Make7z(archive, dir / "base", "-m0=PPMd", "a.txt b.txt sub"));
    const TRun deleted = RunLine("d -ms=off " + Dq(archive) + " \"b.txt\"");
    ASSERT_EQ(deleted.code, 0) << deleted.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    EXPECT_EQ(Member(archive, "a.txt"), Text(400, "alpha"));
    EXPECT_EQ(Member(archive, "sub/日本語.txt"), Text(20, "名前"));
    EXPECT_EQ(Member(archive, "b.txt"), "");
}

TEST_F(SevenZipChange, DeletingEveryMemberLeavesAnEmptyArchive) {
    ASSERT_EQ(Pack("a", "\"a.txt\"").code, 0);
    const TRun deleted = RunLine("d -ms=off " + Dq(archive) + " \"a.txt\"");
    ASSERT_EQ(deleted.code, 0) << deleted.text;
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    // Starts at 0, so the -1 expected below can only have been put there by ListNames.
    int end = 0;
    EXPECT_TRUE(ListNames(archive, &end).empty());
    EXPECT_EQ(end, -1);
}

TEST_F(SevenZipChange, AnArchiveWithEncryptedMembersIsNotChanged) {
    // Its members cannot be decoded to be written again; the change would lose them.
    ASSERT_TRUE(Make7z(archive, dir / "base", "-psecret", "a.txt b.txt"));
    // The whole file is kept for comparison, so a refused delete must leave each byte as it was,
    // not just the same members.
    const std::string before = ReadFile(archive);
    const TRun deleted = RunLine("d -ms=off " + Dq(archive) + " \"b.txt\"");
    EXPECT_EQ(deleted.code, kWarnPassword) << deleted.text;
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"base", "out.7z"}));
}

TEST_F(SevenZipChange, StoresWithoutCompressionAtLevelZero) {
    ASSERT_EQ(Pack("a", "\"a.txt\"", "-mx=0").code, 0);
    EXPECT_EQ(OutsideReadersRefusal(archive), "");
    // With -slt, 7zz prints the method of each member; "Copy" is the 7z method that stores bytes
    // as they are.
    EXPECT_NE(RunTool("7zz l -slt " + Quote(archive)).out.find("Method = Copy"), std::string::npos);
}

}  // namespace
}  // namespace sevenziptest
