// Creating and changing archives: add, update, freshen and delete leave exactly the expected
// members, checked with lhasa and bsdtar; failures and cancellations leave the archive as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "LzhTestSupport.h"
#include "WindowMessages.h"

using namespace lzhtest;

namespace {

// Names as lhasa lists them (an independent reader).
std::set<std::string> LhasaNames(const std::string& archive) {
    std::set<std::string> names;
    FILE* pipe = popen(("LC_ALL=C.UTF-8 lhasa l '" + archive + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return names;
    char line[4096];
    int dashes = 0;
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        if (s.rfind("----------", 0) == 0) {
            ++dashes;
            continue;
        }
        if (dashes != 1) continue;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // The name is the last column, after the date stamp.
        names.insert(s.substr(s.find_last_of(' ', s.size()) + 1));
    }
    pclose(pipe);
    return names;
}

class ChangeTest : public testing::Test {
protected:
    void SetUp() override {
        MakeDirs(src_ / "sub/deeper");
        WriteFile(src_ / "file1.txt", "one");
        WriteFile(src_ / "sub/file2.txt", "two");
        WriteFile(src_ / "sub/deeper/file3.txt", "three");
        WriteFile(src_ / "sub/old.bak", "backup");
        WriteFile(src_ / "sub/.hidden", "hidden");
        for (const char* f : {"file1.txt", "sub/file2.txt", "sub/deeper/file3.txt", "sub/old.bak"})
            SetMtime(src_ / f, 1600000000);
        archive_ = dir_ / "made.lzh";
    }
    TRun Change(const std::string& verb, const std::string& names, const std::string& switches = "") {
        const std::string folder = verb == "d" ? "" : "\"" + src_.Path() + "/\" ";
        return RunLine(verb + " -+ " + switches + " -jso1  \"" + archive_ + "\" " + folder + names + " ");
    }
    std::set<std::string> BsdtarTree() {
        TTempDir out;
        std::system(
            ("LC_ALL=C.UTF-8 bsdtar -xf '" + archive_ + "' -C '" + out.Path() + "' 2>/dev/null").c_str());
        std::set<std::string> files;
        for (const auto& [path, value] : Snapshot(out.Path())) files.insert(path + "=" + value);
        return files;
    }
    TTempDir dir_, src_;
    std::string archive_;
};

}  // namespace

TEST_F(ChangeTest, CreateWithNamesRelativeToTheBaseFolderAndAbsolute) {
    const auto run =
        Change("u", "\"file1.txt\" \"sub/file2.txt\" \"" + src_.Path() + "/sub/deeper/file3.txt\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_),
              (std::set<std::string>{"file1.txt", "sub/file2.txt", "sub/deeper/file3.txt"}));
    EXPECT_EQ(BsdtarTree(), (std::set<std::string>{"file1.txt=f:one", "sub=d", "sub/deeper=d",
                                                   "sub/deeper/file3.txt=f:three", "sub/file2.txt=f:two"}));
}

TEST_F(ChangeTest, FoldersByRecursionHiddenFilesAndExclusions) {
    auto run = Change("u", "\"sub\"", "\"-jx*.bak\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_),
              (std::set<std::string>{"sub/", "sub/deeper/", "sub/deeper/file3.txt", "sub/file2.txt"}));
    std::remove(archive_.c_str());
    run = Change("u", "\"sub\"", "-r0");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_), std::set<std::string>{"sub/"});
    std::remove(archive_.c_str());
    run = Change("u", "\"sub\"", "-a1");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_TRUE(LhasaNames(archive_).count("sub/.hidden"));
    std::remove(archive_.c_str());
    run = Change("u", "\"*.txt\"", "-r2");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_),
              (std::set<std::string>{"file1.txt", "sub/file2.txt", "sub/deeper/file3.txt"}));
}

TEST_F(ChangeTest, UpdateReplacesOnlyByNewerFilesAndFreshenAddsNothing) {
    const auto made = Change("u", "\"file1.txt\" \"sub/file2.txt\"");
    ASSERT_EQ(made.code, 0) << made.text;
    WriteFile(src_ / "file1.txt", "ONE");  // same time as archived: not newer
    SetMtime(src_ / "file1.txt", 1600000000);
    WriteFile(src_ / "sub/file2.txt", "TWO");
    SetMtime(src_ / "sub/file2.txt", 1600000100);
    WriteFile(src_ / "new.txt", "new");
    auto run = Change("f", "\"file1.txt\" \"sub/file2.txt\" \"new.txt\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(BsdtarTree(), (std::set<std::string>{"file1.txt=f:one", "sub=d", "sub/file2.txt=f:TWO"}));

    run = Change("u", "\"file1.txt\" \"new.txt\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(BsdtarTree(),
              (std::set<std::string>{"file1.txt=f:one", "new.txt=f:new", "sub=d", "sub/file2.txt=f:TWO"}));
    run = Change("u", "\"file1.txt\"", "-c1");  // regardless of the times
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_TRUE(BsdtarTree().count("file1.txt=f:ONE"));
}

TEST_F(ChangeTest, DeleteLeavesExactlyTheOtherMembers) {
    const auto made = Change("u", "\"file1.txt\" \"sub\"");
    ASSERT_EQ(made.code, 0) << made.text;
    auto run = Change("d", "\"sub/old.bak\" \"*.txt\"");
    ASSERT_EQ(run.code, 0) << run.text;
    EXPECT_EQ(LhasaNames(archive_), (std::set<std::string>{"sub/", "sub/deeper/"}));

    const std::string before = ReadFile(archive_);
    run = Change("d", "\"nothing\"");
    EXPECT_EQ(run.code, 0x800F);
    EXPECT_EQ(ReadFile(archive_), before);  // nothing to delete: not rewritten

    run = Change("d", "\"sub\"");  // a folder's name takes its content along; then nothing is left
    EXPECT_EQ(run.code, 0) << run.text;
    EXPECT_FALSE(Exists(archive_));
}

TEST_F(ChangeTest, CancelledOrFailedChangesLeaveTheArchiveAsItWas) {
    const auto made = Change("u", "\"file1.txt\"");
    ASSERT_EQ(made.code, 0) << made.text;
    const std::string before = ReadFile(archive_);
    const UINT message = RegisterWindowMessage("wm_arcextract");
    HWND window = AllocateHWnd(
        [&](UINT msg, WPARAM state, LPARAM) -> LRESULT { return msg == message && state == 1 ? 1 : 0; });
    ASSERT_TRUE(Dll().SetOwnerWindowEx(window, nullptr));
    auto run = Change("u", "\"sub\"");
    Dll().KillOwnerWindowEx(window);
    DeallocateHWnd(window);
    EXPECT_EQ(run.code, 0x8020) << run.text;
    EXPECT_EQ(ReadFile(archive_), before);

    // A damaged archive is not changed: what cannot be read would be lost.
    std::string damaged = before.substr(0, before.size() / 2);
    WriteFile(archive_, damaged);
    run = Change("u", "\"sub\"");
    EXPECT_NE(run.code, 0);
    EXPECT_EQ(ReadFile(archive_), damaged);
    for (const auto& [path, value] : Snapshot(dir_.Path())) EXPECT_EQ(path, "made.lzh");  // no temporary left
}

TEST_F(ChangeTest, MissingFilesAreReported) {
    const auto run = Change("u", "\"file1.txt\" \"absent.txt\"");
    EXPECT_EQ(run.code, 0x800F);
    EXPECT_NE(run.text.find("absent.txt"), std::string::npos) << run.text;
    EXPECT_EQ(LhasaNames(archive_), std::set<std::string>{"file1.txt"});
}
