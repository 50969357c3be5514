// Adding awkward files with arctool, in every format we write: names that are not UTF-8 or hold a
// backslash, and symlinks. What goes in must read back as it was, by ourselves and by the format's
// independent readers; what a format cannot hold is refused by name, and the other files still go in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ScratchFiles.h"
#include "ToolRun.h"

namespace {

using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class ArcToolAdding : public ::testing::Test {
protected:
    testsupport::TToolRun Run(const std::string& args) {
        return RunTool("sh -c " + Quote("cd " + Quote(work_.Path()) + " && " + Quote(ARCTOOL_PROGRAM) + " " +
                                        args + " 2>&1"));
    }
    std::string At(const std::string& name) const { return work_ / name; }
    void Write(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(At(name)).parent_path());
        testsupport::WriteFile(At(name), content);
    }
    void Link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), At(name).c_str()), 0) << name;
    }
    testsupport::TTempDir work_;
};

const char* const kAllFormats[] = {"a.tar", "a.tgz", "a.zip", "a.7z", "a.lzh", "a.arj", "a.cab"};

// Files found by a wildcard, "café.txt" in Latin-1 (printf x > "$(printf 'caf\xe9.txt')") beside a good one.
// tar stores the name as its bytes (pax hdrcharset=BINARY) and every reader gives them back; the
// other formats would not read such a name back (7z and cabinets cannot hold it at all): there the
// odd one is refused by name, the good one goes in, and the archive stays readable.
TEST_F(ArcToolAdding, ANameThatIsNotUtf8IsStoredAsItsBytesOrRefusedAlone) {
    Write("src/dir/good.txt", "good\n");
    Write("src/dir/caf\xE9.txt", "x");
    const struct {
        const char* archive;
        bool stored;
    } cases[] = {{"a.tar", true},  {"a.tgz", true},  {"a.zip", false}, {"a.7z", false},
                 {"a.lzh", false}, {"a.arj", false}, {"a.cab", false}};
    for (const auto& c : cases) {
        const std::string archive = c.archive;
        SCOPED_TRACE(archive);
        const auto added = Run("add " + archive + " -C src 'dir/*'");
        EXPECT_EQ(added.exitCode, c.stored ? 0 : 1) << added.out;
        EXPECT_EQ(Has(added.out, "0x800D"), !c.stored) << added.out;
        if (!c.stored) {
            EXPECT_TRUE(Has(added.out, "dir/caf\\xE9.txt")) << added.out;
        }
        const auto listed = Run("list " + archive);
        EXPECT_EQ(listed.exitCode, 0) << listed.out;
        EXPECT_TRUE(Has(listed.out, "good.txt")) << listed.out;
        EXPECT_EQ(Has(listed.out, "dir/caf\\xE9.txt"), c.stored) << listed.out;
        // A second add beside the member already there leaves no damaged or nameless member.
        const auto again = Run("add " + archive + " -C src 'dir/*'");
        EXPECT_EQ(again.exitCode, c.stored ? 0 : 1) << again.out;
        EXPECT_EQ(Run("test " + archive).exitCode, 0) << archive;
        if (c.stored) {
            const std::string out = "out-" + archive;
            EXPECT_EQ(Run("extract -C " + out + " " + archive).exitCode, 0);
            EXPECT_EQ(testsupport::ReadFile(At(out + "/dir/caf\xE9.txt")), "x") << "the bytes of the name";
            for (const std::string reader : {"tar", "bsdtar"}) {
                const std::string folder = At(out + "-" + reader);
                std::filesystem::create_directories(folder);
                EXPECT_EQ(RunTool(reader + " -xf " + Quote(At(archive)) + " -C " + Quote(folder)).exitCode,
                          0);
                EXPECT_EQ(testsupport::ReadFile(folder + "/dir/caf\xE9.txt"), "x") << reader;
            }
        }
    }
    if (testsupport::OnPath("7zz")) {
        EXPECT_EQ(RunTool("7zz t " + Quote(At("a.7z")) + " >/dev/null").exitCode, 0);
    }
}

// A backslash is a character of a Linux name, but the folder separator of cabinets, ARJ and LZH:
// there it would come back as a folder, so it is refused; elsewhere it is stored as it is.
TEST_F(ArcToolAdding, ABackslashIsRefusedWhereItSeparatesFolders) {
    Write("src/back\\slash.txt", "b\n");
    Write("src/plain.txt", "p\n");
    const struct {
        const char* archive;
        bool stored;
    } cases[] = {{"a.tar", true},  {"a.zip", true},  {"a.7z", true},
                 {"a.lzh", false}, {"a.arj", false}, {"a.cab", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // Found by a wildcard: the ZIP and CAB dialects take a "\\" on their command lines for "/".
        const auto added = Run(std::string("add ") + c.archive + " -C src '*.txt'");
        EXPECT_EQ(added.exitCode, c.stored ? 0 : 1) << added.out;
        const auto listed = Run(std::string("list ") + c.archive);
        EXPECT_EQ(listed.exitCode, 0) << listed.out;
        EXPECT_TRUE(Has(listed.out, "plain.txt")) << listed.out;
        // Shown as bsdtar shows a backslash: doubled, so that no name looks like another's escape.
        EXPECT_EQ(Has(listed.out, "back\\\\slash.txt"), c.stored) << listed.out;
        EXPECT_FALSE(Has(listed.out, "back/slash.txt")) << listed.out;
        if (!c.stored) {
            EXPECT_TRUE(Has(added.out, "back\\\\slash.txt")) << added.out;
            EXPECT_FALSE(Has(added.out, "back\\\\\\\\slash.txt")) << "escaped twice: " << added.out;
        }
    }
}

// m/f, m/l -> f, m/d/g, m/dl -> d (recipe: mkdir -p m/d; echo a > m/f; echo g > m/d/g;
// ln -s f m/l; ln -s d m/dl). Links go in as links, never as copies of what they point to.
class ArcToolAddingLinks : public ArcToolAdding {
protected:
    void SetUp() override {
        Write("m/f", "a\n");
        Write("m/d/g", "g\n");
        Link("f", "m/l");
        Link("d", "m/dl");
    }
    // Extracts with arctool into out-<archive>/ and checks the links came back as links.
    void ExpectLinksExtracted(const std::string& archive) {
        const std::string out = "out-" + archive;
        const auto extracted = Run("extract -C " + out + " " + archive);
        EXPECT_EQ(extracted.exitCode, 0) << extracted.out;
        char target[64] = {};
        EXPECT_EQ(::readlink(At(out + "/l").c_str(), target, sizeof target - 1), 1) << archive;
        EXPECT_STREQ(target, "f");
        EXPECT_EQ(ReadFile(At(out + "/l")), "a\n");
        struct stat st {};
        ASSERT_EQ(::lstat(At(out + "/dl").c_str(), &st), 0) << archive;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << archive;
        EXPECT_EQ(ReadFile(At(out + "/dl/g")), "g\n");
    }
};

TEST_F(ArcToolAddingLinks, AreStoredAsLinksAndReadBackSoByEveryReader) {
    const struct {
        const char* archive;
        const char* reader;  // an independent listing that shows the links, and what it says of l
        const char* says;
    } cases[] = {
        {"a.tar", "tar -tvf", "l -> f"},      {"a.tgz", "bsdtar -tvf", "l -> f"},
        {"a.tar.xz", "tar -tvJf", "dl -> d"}, {"a.zip", "zipinfo", "lrwxrwxrwx"},
        {"a.7z", "7zz l -slt", "lrwxrwxrwx"}, {"a.lzh", "lhasa -v", "l -> f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const auto added = Run(std::string("add ") + c.archive + " -C m f l dl d/g");
        ASSERT_EQ(added.exitCode, 0) << added.out;
        const std::string reader = std::string(c.reader).substr(0, std::string(c.reader).find(' '));
        if (testsupport::OnPath(reader)) {
            const auto listed = RunTool(std::string(c.reader) + " " + Quote(At(c.archive)));
            EXPECT_EQ(listed.exitCode, 0) << listed.out;
            EXPECT_TRUE(Has(listed.out, c.says)) << listed.out;
            EXPECT_FALSE(Has(listed.out, "dl/g")) << listed.out;  // no second copy of the folder
        }
        ExpectLinksExtracted(c.archive);
    }
    if (testsupport::OnPath("unzip")) {
        ASSERT_EQ(RunTool("cd " + Quote(At("")) + " && mkdir unz && cd unz && unzip -q ../a.zip").exitCode,
                  0);
        char target[8] = {};
        EXPECT_EQ(::readlink(At("unz/l").c_str(), target, sizeof target - 1), 1);
        EXPECT_STREQ(target, "f");
    }
}

// -h (--dereference) stores what links point to, in every format we write: a link to a file gives
// the file, a link to a folder the folder with its content. A dangling link and loops (m/d/self -> .,
// m/l1 -> l2 -> l1) are named with their cause and the rest goes in: the walk ends.
// Recipe beyond the fixture: ln -s nowhere m/dang; mkdir m/o; echo x > m/o/x; ln -s . m/o/self;
// ln -s l2 m/l1; ln -s l1 m/l2.
TEST_F(ArcToolAddingLinks, AreFollowedInEveryFormatWhenAsked) {
    Link("nowhere", "m/dang");
    Write("m/o/x", "x\n");
    Link(".", "m/o/self");
    Link("l2", "m/l1");
    Link("l1", "m/l2");
    const struct {
        const char* name;
        const char* peer;  // an independent reader that writes a member's data to standard output
    } formats[] = {{"tar", "bsdtar -xOf"}, {"tgz", "bsdtar -xOf"}, {"zip", "unzip -p"},   {"7z", "7zz e -so"},
                   {"lzh", "bsdtar -xOf"}, {"arj", "7zz e -so"},   {"cab", "bsdtar -xOf"}};
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        const std::string followed = std::string("a-") + format.name + "." + format.name;
        auto r = Run("add -h " + followed + " -C m f l dl");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        auto listed = Run("list " + followed);
        EXPECT_TRUE(Has(listed.out, "dl/g")) << listed.out;
        EXPECT_EQ(Run("cat " + followed + " l").out, "a\n");
        EXPECT_EQ(Run("cat " + followed + " dl/g").out, "g\n");
        const std::string peer = std::string(format.peer).substr(0, std::string(format.peer).find(' '));
        if (testsupport::OnPath(peer)) {
            EXPECT_EQ(RunTool(std::string(format.peer) + " " + Quote(At(followed)) + " l 2>/dev/null").out,
                      "a\n");
        }

        const std::string broken = std::string("b-") + format.name + "." + format.name;
        r = Run("--dereference add " + broken + " -C m f dang o l1");
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(Has(r.out, "dang")) << r.out;
        EXPECT_TRUE(Has(r.out, "No such file or directory")) << r.out;
        EXPECT_TRUE(Has(r.out, "o/self")) << r.out;
        EXPECT_TRUE(Has(r.out, "leads back")) << r.out;
        EXPECT_TRUE(Has(r.out, "l1")) << r.out;
        EXPECT_TRUE(Has(r.out, "Too many levels of symbolic links")) << r.out;
        listed = Run("list " + broken);
        EXPECT_EQ(listed.exitCode, 0) << listed.out;
        EXPECT_TRUE(Has(listed.out, " f\n")) << listed.out;
        EXPECT_TRUE(Has(listed.out, "o/x")) << listed.out;
        EXPECT_FALSE(Has(listed.out, "o/self/x")) << listed.out;
    }
}

// -h means dereference only for add and update, as in bsdtar; anywhere else, and alone, it is help.
TEST_F(ArcToolAddingLinks, HIsHelpOutsideAddAndUpdate) {
    for (const char* args : {"-h", "list -h", "extract -h"}) {
        SCOPED_TRACE(args);
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(Has(r.out, "sage:")) << r.out;
    }
    ASSERT_EQ(Run("add -qh a.tar -C m l").exitCode, 0);  // grouped with another flag
    EXPECT_EQ(Run("cat a.tar l").out, "a\n");
    ASSERT_EQ(Run("add a.zip -C m l").exitCode, 0);
    const auto updated = Run("update -h a.zip -C m l");
    EXPECT_EQ(updated.exitCode, 0) << updated.out;
    EXPECT_FALSE(Has(updated.out, "sage:")) << updated.out;
}

// LZH stores a link as "name|target": a link whose name holds "|" is left out, the rest goes in.
TEST_F(ArcToolAddingLinks, AnLzhLinkWhoseNameHoldsABarIsLeftOutAlone) {
    Link("f", "m/p|q");
    const auto added = Run("add a.lzh -C m f l 'p|q'");
    EXPECT_EQ(added.exitCode, 1) << added.out;
    EXPECT_TRUE(Has(added.out, "0x800D")) << added.out;
    EXPECT_TRUE(Has(added.out, "p|q")) << added.out;
    const auto listed = Run("list a.lzh");
    EXPECT_TRUE(Has(listed.out, " l\n")) << listed.out;
    EXPECT_FALSE(Has(listed.out, "p")) << listed.out;
}

// Formats without links say so for each link, and store neither the link nor a copy of its target.
TEST_F(ArcToolAddingLinks, AreRefusedByNameWhereTheFormatHoldsNone) {
    for (const char* archive : {"a.arj", "a.cab"}) {
        SCOPED_TRACE(archive);
        const auto added = Run(std::string("add ") + archive + " -C m f l dl d/g");
        EXPECT_EQ(added.exitCode, 1) << added.out;
        EXPECT_TRUE(Has(added.out, "0x8008")) << added.out;
        EXPECT_TRUE(Has(added.out, "symlink")) << added.out;
        const auto listed = Run(std::string("list ") + archive);
        EXPECT_EQ(listed.exitCode, 0) << listed.out;
        EXPECT_TRUE(Has(listed.out, "d/g")) << listed.out;
        EXPECT_FALSE(Has(listed.out, "dl")) << listed.out;
        EXPECT_FALSE(Has(listed.out, " l\n")) << listed.out;
    }
}

}  // namespace

// A folder named to add goes in with its content in every format, as bsdtar adds it; each format's
// independent reader finds the file deep inside. --no-recursion adds the folder alone where the
// format's writer can.
TEST_F(ArcToolAdding, AFolderGoesInWithItsContentInEveryFormat) {
    Write("src/dir/sub/deep.txt", "deep\n");
    const struct {
        const char* archive;
        const char* reader;
    } cases[] = {{"a.tar", "bsdtar -tf"},   {"a.tgz", "bsdtar -tf"}, {"a.zip", "unzip -l"},
                 {"a.7z", "7zz l"},         {"a.lzh", "lhasa -l"},   {"a.arj", "arj l"},
                 {"a.cab", "cabextract -l"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const auto added = Run(std::string("add ") + c.archive + " -C src dir");
        EXPECT_EQ(added.exitCode, 0) << added.out;
        const auto listed = Run(std::string("list ") + c.archive);
        EXPECT_TRUE(Has(listed.out, "dir/sub/deep.txt")) << listed.out;
        const std::string reader = std::string(c.reader).substr(0, std::string(c.reader).find(' '));
        if (!testsupport::OnPath(reader)) continue;
        const auto peer = RunTool(std::string(c.reader) + " " + Quote(At(c.archive)) + " 2>&1");
        EXPECT_TRUE(Has(peer.out, "deep.txt")) << peer.out;
    }
    for (const char* archive : {"b.zip", "b.cab"}) {
        SCOPED_TRACE(archive);
        Write("src/file.txt", "f\n");
        const auto added = Run(std::string("add --no-recursion ") + archive + " -C src dir file.txt");
        EXPECT_EQ(added.exitCode, 0) << added.out;
        const auto listed = Run(std::string("list ") + archive);
        EXPECT_TRUE(Has(listed.out, "file.txt")) << listed.out;
        EXPECT_FALSE(Has(listed.out, "deep.txt")) << listed.out;
    }
    EXPECT_EQ(Run("add --no-recursion c.lzh -C src dir").exitCode, 2);
}

// arctool writes 7z in solid blocks as 7zz a does, so the two are compared on the same layout;
// --no-solid, or the user's own -ms=off after the switch arctool gives, keeps a block per file. A
// delete that encodes a block again keeps it solid.
TEST_F(ArcToolAdding, SevenZipIsWrittenSolidUnlessAskedOtherwise) {
    if (!testsupport::OnPath("7zz")) GTEST_SKIP() << "7zz is needed to count the blocks";
    for (const char* name : {"src/a.txt", "src/b.txt", "src/c.txt"}) Write(name, std::string(300, name[4]));
    const auto blocks = [&](const std::string& archive) {
        const auto listed = RunTool("7zz l -slt " + Quote(At(archive)) + " 2>&1");
        const size_t at = listed.out.find("Blocks = ");
        return at == std::string::npos ? std::string("none: ") + listed.out
                                       : listed.out.substr(at + 9, listed.out.find('\n', at) - at - 9);
    };
    const struct {
        const char* options;
        const char* blocks;
    } cases[] = {{"", "1"}, {"--no-solid", "3"}, {"-o UserOptions=-ms=off", "3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::filesystem::remove(At("a.7z"));
        const auto added = Run(std::string("add ") + c.options + " a.7z -C src a.txt b.txt c.txt");
        ASSERT_EQ(added.exitCode, 0) << added.out;
        EXPECT_EQ(blocks("a.7z"), c.blocks);
    }
    std::filesystem::remove(At("a.7z"));
    ASSERT_EQ(Run("add a.7z -C src a.txt b.txt c.txt").exitCode, 0);
    const auto deleted = Run("delete a.7z b.txt");
    ASSERT_EQ(deleted.exitCode, 0) << deleted.out;
    EXPECT_EQ(blocks("a.7z"), "1");
    EXPECT_EQ(RunTool("7zz t " + Quote(At("a.7z")) + " >/dev/null").exitCode, 0);
    EXPECT_EQ(Run("add --no-solid a.zip -C src a.txt").exitCode, 2);
}
