// New members at header levels 0, 1 and 2: each archive reads back through our reader, libarchive,
// lhasa and 7-Zip with the same names, sizes, times and contents; what a level cannot hold is
// refused before the archive is touched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "LzhTestKit.h"

namespace {

using namespace lzhkit;
using namespace arc::lzh;

// Odd on purpose: the DOS time of levels 0/1 holds even seconds only, so a reader that shows this
// second took the Unix time we wrote beside it.
constexpr int64_t kMtime = 1600000001;

void SetMtime(const std::string& path, int64_t seconds) {
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct TFileStat {
    bool exists = false;
    bool isFolder = false;
    int64_t mtime = 0;
};
TFileStat StatOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true, S_ISDIR(st.st_mode), int64_t(st.st_mtim.tv_sec)};
}

std::string WithoutSlash(std::string name) {
    if (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

struct TMemberCase {
    const char* what;
    std::string name;  // as given to the writer; a folder's ends in "/"
    bool isFolder;
    std::string content;
    int lowestLevel;  // the first level whose header holds the name
};

std::vector<TMemberCase> MemberCases() {
    return {
        {"plain name", "plain.txt", false, "plain contents", 0},
        {"folder member", "docs/sub/", true, "", 0},
        {"folders", "docs/sub/file.txt", false, SampleText(2000, 1), 0},
        {"non-ASCII name", "dir表/Ünïcödé.txt", false, "unicode", 0},
        {"empty file", "empty.dat", false, "", 0},
        {"larger compressed file", "big/text.txt", false, SampleText(300000, 2), 0},
        // Past what a level-1 base header holds: LHa for UNIX moves it to extension 0x01.
        {"long name", std::string(240, 'n') + ".txt", false, "long", 1},
    };
}

class ArclzhWriterLevels : public ::testing::Test {
protected:
    std::string Source(const TMemberCase& c, size_t index) {
        const std::string path = dir_ / ("src" + std::to_string(index));
        if (c.isFolder)
            std::filesystem::create_directory(path);
        else
            WriteFile(path, c.content);
        SetMtime(path, kMtime);
        return path;
    }
    std::string ArchivePath() const { return dir_ / "test.lzh"; }

    // The members of every case that the level holds, and the cases in the same order.
    std::vector<TMemberCase> WriteAllCases(int level) {
        std::vector<TMemberCase> written;
        std::vector<TNewMember> members;
        for (const auto& c : MemberCases()) {
            if (level < c.lowestLevel) continue;
            members.push_back({c.name, Source(c, members.size()), c.isFolder});
            written.push_back(c);
        }
        TWriteOptions options;
        options.headerLevel = level;
        const TLzhStatus st = CreateArchive(ArchivePath(), members, options);
        EXPECT_TRUE(st.Ok()) << "level " << level << ": " << st.Message();
        return written;
    }

    // Extracts the archive with an outside program into a fresh folder, and checks every case there.
    void CheckExtracted(const std::string& tool, const std::string& commandLine, const std::string& into,
                        int level, const std::vector<TMemberCase>& cases, int64_t mtime = kMtime) {
        std::filesystem::create_directory(into);
        const TToolRun run = RunTool(commandLine);
        ASSERT_EQ(run.exitCode, 0) << tool << " at level " << level << ": " << run.out;
        for (const auto& c : cases) {
            const std::string path = into + "/" + WithoutSlash(c.name);
            const TFileStat st = StatOf(path);
            ASSERT_TRUE(st.exists) << tool << " at level " << level << ": " << c.what;
            EXPECT_EQ(st.isFolder, c.isFolder) << tool << " at level " << level << ": " << c.what;
            if (!c.isFolder) {
                EXPECT_TRUE(ReadFile(path) == c.content) << tool << " at level " << level << ": " << c.what;
                EXPECT_EQ(st.mtime, mtime) << tool << " at level " << level << ": " << c.what;
            }
        }
    }

    TTempDir dir_;
};

TEST_F(ArclzhWriterLevels, EveryLevelReadsBackThroughEveryReader) {
    for (int level = 0; level <= 2; ++level) {
        const std::vector<TMemberCase> cases = WriteAllCases(level);
        const std::string bytes = ReadFile(ArchivePath());

        const TReadResult ours = ReadArchive(bytes);
        ASSERT_TRUE(ours.status.Ok()) << "level " << level << ": " << ours.status.Message();
        ASSERT_EQ(ours.members.size(), cases.size()) << "level " << level;
        for (size_t i = 0; i < cases.size(); ++i) {
            const TMemberCase& c = cases[i];
            const TLzhMember& m = ours.members[i].member;
            EXPECT_EQ(m.name, c.name) << "level " << level << ": " << c.what;
            EXPECT_EQ(m.headerLevel, level) << c.what;
            EXPECT_EQ(m.isDirectory, c.isFolder) << "level " << level << ": " << c.what;
            EXPECT_EQ(m.originalSize, c.content.size()) << "level " << level << ": " << c.what;
            EXPECT_TRUE(ours.members[i].decodeStatus.Ok()) << "level " << level << ": " << c.what;
            EXPECT_TRUE(ours.members[i].data == c.content) << "level " << level << ": " << c.what;
            EXPECT_TRUE(m.modificationTime.known) << "level " << level << ": " << c.what;
            EXPECT_EQ(m.modificationTime.seconds, kMtime) << "level " << level << ": " << c.what;
            EXPECT_TRUE(m.hasUnixMode) << "level " << level << ": " << c.what;
        }
        for (size_t i = 0; i < cases.size(); ++i) {
            if (cases[i].content.size() > 100000) {
                EXPECT_EQ(ours.members[i].member.method, "-lh5-") << "level " << level;
            }
        }

        const TLibarchiveRead libarchive = ReadWithLibarchive(bytes);
        EXPECT_EQ(libarchive.error, "") << "level " << level;
        ASSERT_EQ(libarchive.members.size(), cases.size()) << "level " << level;
        for (size_t i = 0; i < cases.size(); ++i) {
            const TMemberCase& c = cases[i];
            const TLibarchiveMember& m = libarchive.members[i];
            EXPECT_EQ(WithoutSlash(m.name), WithoutSlash(c.name))
                << "libarchive at level " << level << ": " << c.what;
            EXPECT_EQ(m.isFolder, c.isFolder) << "libarchive at level " << level << ": " << c.what;
            if (!c.isFolder) {  // libarchive gives a folder no size
                EXPECT_EQ(m.size, int64_t(c.content.size()))
                    << "libarchive at level " << level << ": " << c.what;
            }
            EXPECT_TRUE(m.data == c.content) << "libarchive at level " << level << ": " << c.what;
            EXPECT_EQ(m.mtime, kMtime) << "libarchive at level " << level << ": " << c.what;
        }

        const std::string levelDir = dir_ / ("level" + std::to_string(level));
        std::filesystem::create_directory(levelDir);
        if (OnPath("lhasa")) {
            const std::string into = levelDir + "/lhasa";
            CheckExtracted("lhasa", "cd " + Quote(levelDir) + " && lhasa xqw=lhasa " + Quote(ArchivePath()),
                           into, level, cases);
        }
        if (OnPath("7zz")) {
            const std::string into = levelDir + "/7zz";
            // 7-Zip reads level 0's DOS time (local, even seconds), not the Unix extension beside it.
            CheckExtracted("7zz", "7zz x -y -o" + Quote(into) + " " + Quote(ArchivePath()), into, level,
                           cases, level == 0 ? kMtime - 1 : kMtime);
        }
    }
}

// CP932 names at the levels without 0x46: level 0 as the Windows tools write it (no extension, so
// no OS id and only the DOS time, even seconds), with "\" between folders beside the 0x5C trail
// byte of 表; level 1 with OS id 'M', and UTF-16 for what CP932 cannot say.
TEST_F(ArclzhWriterLevels, Cp932NamesAtLevels0And1) {
    const struct {
        int level;
        std::string name;
        uint8_t osId;
        TNameEncoding readAs;
        std::string rawName;  // empty: not checked
        int64_t mtime;
    } cases[] = {
        {0, "dir表/表.txt", kOsNone, TNameEncoding::Cp932, "dir\x95\x5C/\x95\x5C.txt", kMtime - 1},
        {1, "dir表/表.txt", kOsMsDos, TNameEncoding::Cp932, "dir\x95\x5C/\x95\x5C.txt", kMtime},
        {1, "한글/emoji😀.txt", kOsMsDos, TNameEncoding::Utf16, "", kMtime},
    };
    const std::string source = dir_ / "source";
    WriteFile(source, "cp932");
    SetMtime(source, kMtime);
    for (const auto& c : cases) {
        TWriteOptions options;
        options.headerLevel = c.level;
        options.nameEncoding = TStoredNameEncoding::Cp932;
        const TLzhStatus st = CreateArchive(ArchivePath(), {{c.name, source, false}}, options);
        ASSERT_TRUE(st.Ok()) << c.name << " at level " << c.level << ": " << st.Message();
        const TReadResult read = ReadArchiveFile(ArchivePath());
        ASSERT_TRUE(read.status.Ok()) << read.status.Message();
        ASSERT_EQ(read.members.size(), 1u);
        const TLzhMember& m = read.members[0].member;
        EXPECT_EQ(m.name, c.name) << "level " << c.level;
        EXPECT_EQ(m.headerLevel, c.level);
        EXPECT_EQ(m.osId, c.osId) << c.name << " at level " << c.level;
        EXPECT_EQ(m.nameEncoding, c.readAs) << c.name << " at level " << c.level;
        if (!c.rawName.empty()) {
            EXPECT_EQ(m.rawName, c.rawName) << "level " << c.level;
        }
        EXPECT_EQ(m.modificationTime.seconds, c.mtime) << c.name << " at level " << c.level;
        EXPECT_EQ(read.members[0].data, "cp932");
        if (OnPath("lhasa")) {
            EXPECT_EQ(RunTool("lhasa t " + Quote(ArchivePath())).exitCode, 0)
                << c.name << " at level " << c.level;
        }
    }
}

// The size byte of a level-0 header counts 34 bytes besides the name with the Unix extension:
// 221 name bytes are the most it holds. Without the extension (CP932) it would hold 233, but
// libarchive takes no level-0 name over 221 bytes.
TEST_F(ArclzhWriterLevels, Level0NamesUpTo221Bytes) {
    const TStoredNameEncoding encodings[] = {TStoredNameEncoding::Default, TStoredNameEncoding::Cp932};
    const std::string source = dir_ / "source";
    WriteFile(source, "edge");
    for (const auto encoding : encodings) {
        TWriteOptions options;
        options.headerLevel = 0;
        options.nameEncoding = encoding;
        const std::string longest = "dir/" + std::string(221 - 4, 'x');
        ASSERT_TRUE(CreateArchive(ArchivePath(), {{longest, source, false}}, options).Ok()) << int(encoding);
        const TReadResult read = ReadArchiveFile(ArchivePath());
        ASSERT_TRUE(read.status.Ok()) << read.status.Message();
        ASSERT_EQ(read.members.size(), 1u);
        EXPECT_EQ(read.members[0].member.name, longest);
        EXPECT_EQ(read.members[0].data, "edge");
        EXPECT_EQ(ReadWithLibarchive(ReadFile(ArchivePath())).error, "") << int(encoding);

        const TLzhStatus st = CreateArchive(ArchivePath(), {{longest + "x", source, false}}, options);
        EXPECT_EQ(st.Code(), TLzhErrorCode::InvalidName) << int(encoding);
        EXPECT_NE(st.Message().find("level-0"), std::string::npos) << st.Message();
    }
}

// Nothing of the archive changes, and no temporary file is left, when a level cannot hold a member.
TEST_F(ArclzhWriterLevels, WhatALevelCannotHoldIsRefusedBeforeTheArchiveIsTouched) {
    const std::string small = dir_ / "small";
    WriteFile(small, "small");
    // Sparse: refused from their size alone, never read.
    const auto sparse = [&](const std::string& name, off_t size) {
        const std::string path = dir_ / name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    };
    const std::string over4GiB = sparse("over4GiB", off_t(0x100000000LL));
    const std::string max32 = sparse("max32", off_t(0xFFFFFFFFLL));
    const struct {
        const char* what;
        int level;
        TStoredNameEncoding encoding;
        TNewMember member;
        TLzhErrorCode code;
    } cases[] = {
        {"level 3", 3, TStoredNameEncoding::Default, {"a", small, false}, TLzhErrorCode::BeyondHeaderLevel},
        {"no level", -1, TStoredNameEncoding::Default, {"a", small, false}, TLzhErrorCode::BeyondHeaderLevel},
        {"level 0, no CP932 form",
         0,
         TStoredNameEncoding::Cp932,
         {"한글.txt", small, false},
         TLzhErrorCode::InvalidName},
        {"level 0, folder name too long",
         0,
         TStoredNameEncoding::Default,
         {std::string(230, 'd') + "/", "", true},
         TLzhErrorCode::InvalidName},
        {"level 0, over 4 GiB",
         0,
         TStoredNameEncoding::Default,
         {"big", over4GiB, false},
         TLzhErrorCode::BeyondHeaderLevel},
        // The skip size of level 1 counts the extended headers on top of the data.
        {"level 1, data and extensions over 4 GiB",
         1,
         TStoredNameEncoding::Default,
         {"big", max32, false},
         TLzhErrorCode::BeyondHeaderLevel},
    };
    const std::string archive = StoredMember("old", "old") + '\0';
    for (const auto& c : cases) {
        for (const bool update : {false, true}) {
            WriteFile(ArchivePath(), archive);
            const auto before = dir_.List();
            TWriteOptions options;
            options.headerLevel = c.level;
            options.nameEncoding = c.encoding;
            // Were a sparse source read after all, this ends the test at its first MiB.
            options.progress = [](const TProgressInfo& info) {
                return info.stage == TProgressStage::Data ? TProgressAnswer::Abort
                                                          : TProgressAnswer::Continue;
            };
            const TLzhStatus st =
                update ? UpdateArchive(ArchivePath(), {{}, {c.member}}, options)
                       : CreateArchive(ArchivePath(), {{"first", small, false}, c.member}, options);
            EXPECT_EQ(st.Code(), c.code) << c.what << (update ? " (update)" : "") << ": " << st.Message();
            EXPECT_FALSE(st.Message().empty()) << c.what;
            EXPECT_EQ(ReadFile(ArchivePath()), archive) << c.what;
            EXPECT_EQ(dir_.List(), before) << c.what << ": a temporary file was left";
        }
    }
}

// Replaced and new members take the level asked for; kept ones are copied as they were.
TEST_F(ArclzhWriterLevels, UpdateWritesNewAndReplacedMembersAtTheLevelAskedFor) {
    const std::string a = dir_ / "a", b = dir_ / "b", c = dir_ / "c";
    WriteFile(a, "old a");
    WriteFile(b, "old b");
    ASSERT_TRUE(CreateArchive(ArchivePath(), {{"a", a, false}, {"b", b, false}}).Ok());
    const TReadResult original = ReadArchiveFile(ArchivePath());
    ASSERT_EQ(original.members.size(), 2u);
    const TLzhMember& oldB = original.members[1].member;
    const std::string bBytes =
        ReadFile(ArchivePath()).substr(oldB.headerOffset, oldB.headerSize + oldB.packedSize);

    for (int level = 0; level <= 1; ++level) {
        WriteFile(a, "new a " + std::to_string(level));
        WriteFile(c, "new c " + std::to_string(level));
        TWriteOptions options;
        options.headerLevel = level;
        ASSERT_TRUE(UpdateArchive(ArchivePath(), {{}, {{"c", c, false}, {"a", a, false}}}, options).Ok());
        const TReadResult read = ReadArchiveFile(ArchivePath());
        ASSERT_TRUE(read.status.Ok()) << read.status.Message();
        ASSERT_EQ(read.members.size(), 3u);
        const std::pair<std::string, int> expected[] = {{"a", level}, {"b", 2}, {"c", level}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(read.members[i].member.name, expected[i].first);
            EXPECT_EQ(read.members[i].member.headerLevel, expected[i].second) << expected[i].first;
        }
        EXPECT_EQ(read.members[0].data, "new a " + std::to_string(level));
        EXPECT_EQ(read.members[2].data, "new c " + std::to_string(level));
        EXPECT_NE(ReadFile(ArchivePath()).find(bBytes), std::string::npos)
            << "the kept member is copied as it was";
        if (OnPath("lhasa")) {
            EXPECT_EQ(RunTool("lhasa t " + Quote(ArchivePath())).exitCode, 0) << "level " << level;
        }
        // The next round replaces c as well; start from a and b again.
        ASSERT_TRUE(
            UpdateArchive(ArchivePath(), {[](const TLzhMember& m) { return m.name != "c"; }, {}}).Ok());
    }
}

}  // namespace
