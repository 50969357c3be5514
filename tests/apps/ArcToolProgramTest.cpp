// arctool as a user runs it: the built program, its exit codes and messages, beside the independent
// readers of each format.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScratchFiles.h"
#include "ToolRun.h"

namespace {

using testsupport::Quote;
using testsupport::ReadFile;
using testsupport::RunTool;

// Creates the parent folders first, so a test can write src/docs/notes.txt into an empty work
// folder.
void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testsupport::WriteFile(path, content);
}

class ArcToolProgram : public ::testing::Test {
protected:
    // The program in the work folder, standard error joined to standard output.
    testsupport::TToolRun Run(const std::string& args) {
        return RunTool("sh -c " + Quote("cd " + Quote(work_.Path()) + " && " + Quote(ARCTOOL_PROGRAM) + " " +
                                        args + " 2>&1"));
    }
    // Any other program, in the work folder.
    testsupport::TToolRun Shell(const std::string& command) {
        return RunTool("sh -c " + Quote("cd " + Quote(work_.Path()) + " && " + command + " 2>&1"));
    }
    std::string At(const std::string& name) const { return work_ / name; }
    void MakeLzh() {
        WriteFile(At("src/readme.txt"), "first line\n");
        WriteFile(At("src/docs/notes.txt"), std::string(5000, 'n'));
        ASSERT_EQ(Run("add a.lzh -C src readme.txt docs/notes.txt").exitCode, 0);
    }
    // A copy of the archive with one byte of member data changed.
    void Damage(const std::string& from, const std::string& to, const std::string& text) {
        std::string bytes = ReadFile(At(from));
        const size_t at = bytes.find(text);
        ASSERT_NE(at, std::string::npos);
        bytes[at] ^= 0x20;
        WriteFile(At(to), bytes);
    }
    testsupport::TTempDir work_;
};

TEST_F(ArcToolProgram, Conventions) {
    struct Case {
        const char* args;
        int exitCode;
        const char* says;
    } cases[] = {
        {"--help", 0, "Usage:"},
        {"list --help", 0, "ARCHIVE"},
        {"extract --help", 0, "[MEMBER...]             members to extract"},
        {"extract --help", 0, "--keep-newer-files"},
        {"add --help", 0, "--no-recursion"},
        {"--help-options", 0, "  jx\n"},
        {"--version", 0, "arctool 0.1.0\n"},
        {"", 2, "usage:"},
        {"--no-such-option list a.lzh", 2, "usage:"},
        {"frobnicate a.lzh", 2, "usage:"},
        {"list missing.lzh", 1, "arctool: missing.lzh: No such file or directory\n"},
        {"test missing.bin", 1, "arctool: missing.bin: No such file or directory\n"},
        {"list folder.lzh", 1, "arctool: folder.lzh: Is a directory\n"},
        {"extract a.lzh/x.lzh", 1, "Not a directory"},
    };
    std::filesystem::create_directory(At("folder.lzh"));
    WriteFile(At("a.lzh"), "");
    for (const Case& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
    if (testsupport::OnPath("setpriv")) {  // unreadable even as root: run as nobody
        WriteFile(At("secret.lzh"), "x");
        ::chmod(At("secret.lzh").c_str(), 0);
        ::chmod(work_.Path().c_str(), 0755);
        // nobody may not reach the build folder (a clone in a private home): it runs a copy of the
        // program, its platform library and the LHA DLL from the work folder, in the same layout.
        const std::filesystem::path lib =
            std::filesystem::path(ARCTOOL_PROGRAM).parent_path().parent_path() / "lib";
        std::filesystem::create_directories(At("nobody/bin"));
        std::filesystem::create_directories(At("nobody/lib/arckit/archivers"));
        std::filesystem::copy_file(ARCTOOL_PROGRAM, At("nobody/bin/arctool"));
        for (const std::string file : {"libarcplatform.so.0", "arckit/archivers/UNLHA32.DLL"})
            std::filesystem::copy_file(std::filesystem::canonical(lib / file), At("nobody/lib/" + file));
        const auto r = RunTool("sh -c " + Quote("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                                Quote(At("nobody/bin/arctool")) + " list " +
                                                Quote(At("secret.lzh")) + " 2>&1"));
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_NE(r.out.find("secret.lzh: Permission denied"), std::string::npos) << r.out;
    }
}

TEST_F(ArcToolProgram, ExtractsIntoTheCurrentFolderAndTakesNamesAfterDoubleDash) {
    MakeLzh();
    // After the double dash, -x.lzh is the archive's name and not an option. Without -C the member
    // keeps the path as typed, src/readme.txt, which the listing below looks for.
    ASSERT_EQ(Run("add -- -x.lzh src/readme.txt").exitCode, 0);
    EXPECT_EQ(Run("extract a.lzh").exitCode, 0);
    EXPECT_EQ(ReadFile(At("docs/notes.txt")), std::string(5000, 'n'));
    // Since -C names the output folder, readme.txt is taken as the member to extract.
    EXPECT_EQ(Run("extract -C out a.lzh readme.txt").exitCode, 0);
    EXPECT_EQ(ReadFile(At("out/readme.txt")), "first line\n");
    const auto r = Run("list -- -x.lzh");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("src/readme.txt"), std::string::npos) << r.out;
}

TEST_F(ArcToolProgram, TestsGoodAndDamagedArchives) {
    MakeLzh();
    Damage("a.lzh", "bad.lzh", "first line");
    auto r = Run("test a.lzh");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "a.lzh: OK\n");
    r = Run("test bad.lzh");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("readme.txt"), std::string::npos) << r.out;
    // Only the damaged member may be reported; the intact notes.txt must stay out of the output.
    EXPECT_EQ(r.out.find("notes.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad.lzh: FAILED"), std::string::npos) << r.out;

    // The LZH half has already run by now, though the test as a whole is then reported as skipped.
    if (!testsupport::OnPath("zip")) GTEST_SKIP() << "zip is not installed";
    RunTool("cd " + Quote(At("src")) + " && zip -q ../z.zip readme.txt");
    EXPECT_EQ(Run("test -q z.zip").exitCode, 0);
    Damage("z.zip", "bad.zip", "first line");  // stored: the text is the data
    r = Run("test bad.zip");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("readme.txt"), std::string::npos) << r.out;
}

TEST_F(ArcToolProgram, InfoAndVerboseListingAgreeWithIndependentReaders) {
    if (!testsupport::OnPath("zip") || !testsupport::OnPath("unzip")) GTEST_SKIP() << "zip/unzip missing";
    // 3000 equal bytes shrink well, so zip deflates them; the method check for Defl:N below
    // depends on that.
    WriteFile(At("src/readme.txt"), std::string(3000, 'r'));
    RunTool("cd " + Quote(At("src")) + " && zip -q ../z.zip readme.txt");
    auto r = Run("info --json z.zip");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    auto info = nlohmann::json::parse(r.out);
    EXPECT_EQ(info["type"], "atZip");
    EXPECT_EQ(info["dll"], "UNZIP32.DLL");
    EXPECT_EQ(info["members"], 1);
    EXPECT_EQ(info["size"], 3000);
    EXPECT_EQ(info["sfx"], false);

    r = Run("list --json z.zip");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto member = nlohmann::json::parse(r.out)["members"][0];
    // unzip -Zv: "32-bit CRC value (hex):  xxxxxxxx", "compressed size:  N bytes"
    const std::string zipinfo = RunTool("unzip -Zv " + Quote(At("z.zip"))).out;
    // Returns the first word after the label's first occurrence. "compressed size:" is also the
    // tail of "uncompressed size:", so this relies on unzip printing the compressed size first.
    auto valueAfter = [&](const std::string& label) {
        std::istringstream rest(zipinfo.substr(zipinfo.find(label) + label.size()));
        std::string word;
        rest >> word;
        return word;
    };
    char crc[16];
    // Eight lower-case digits with leading zeros, as unzip prints them: 0x1a2b becomes 00001a2b.
    std::snprintf(crc, sizeof crc, "%08x", unsigned(member["crc"].get<uint32_t>()));
    EXPECT_EQ(valueAfter("32-bit CRC value (hex):"), crc) << zipinfo;
    EXPECT_EQ(valueAfter("compressed size:"), std::to_string(member["packed"].get<uint64_t>())) << zipinfo;
    EXPECT_EQ(member["method"], "Defl:N");
    EXPECT_EQ(member["os"], "U");

    r = Run("list -v z.zip");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Defl:N"), std::string::npos) << r.out;
}

// Archives under names whose extension says nothing of their format: a wheel is a zip, and a
// download saved as .bin or .dat keeps its content. Made by arctool under their real names, then
// renamed; every command finds the format from the content (TAR32 deletes nothing).
TEST_F(ArcToolProgram, ArchivesUnderOtherNamesAreFoundByTheirContent) {
    WriteFile(At("src/keep.txt"), "kept\n");
    WriteFile(At("src/drop.txt"), "dropped\n");
    const struct {
        const char* made;
        const char* renamed;
        bool deletes;
    } cases[] = {
        {"w.zip", "pkg-1.0-py3-none-any.whl", true}, {"z.zip", "z.bin", true}, {"t.tar", "t.dat", false}};
    for (const auto& c : cases) {
        const std::string renamed = c.renamed;
        SCOPED_TRACE(renamed);
        ASSERT_EQ(Run(std::string("add ") + c.made + " -C src keep.txt drop.txt").exitCode, 0);
        std::filesystem::rename(At(c.made), At(renamed));
        auto r = Run("extract " + renamed + " -C out-" + renamed);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(ReadFile(At("out-" + renamed + "/keep.txt")), "kept\n");
        r = Run("cat " + renamed + " keep.txt");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, "kept\n");
        r = Run("test " + renamed);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        if (!c.deletes) continue;
        r = Run("delete " + renamed + " drop.txt");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        r = Run("list " + renamed);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NE(r.out.find("keep.txt"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("drop.txt"), std::string::npos) << r.out;
    }
}

// --exact hands the DLL the names as written: its own selection reads no * or ? in them, in every
// format, for cat, extract and delete alike.
TEST_F(ArcToolProgram, SelectsNamesHoldingWildcardsExactly) {
    for (const char* name : {"a*b", "a?b", "axb"}) WriteFile(At(std::string("src/") + name), name);
    for (const std::string archive : {"a.lzh", "a.zip", "a.tar", "a.7z"}) {
        SCOPED_TRACE(archive);
        std::filesystem::remove_all(At("out"));
        Run("add " + archive + " -C src 'a*b' 'a?b' axb");  // the DLL's wildcards name some twice
        ASSERT_NE(Run("list " + archive).out.find("axb"), std::string::npos);
        auto r = Run("cat --exact " + archive + " 'a?b'");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "a?b");
        r = Run("extract --exact " + archive + " -C out 'a*b'");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(ReadFile(At("out/a*b")), "a*b");
        EXPECT_FALSE(std::filesystem::exists(At("out/axb")));
        EXPECT_FALSE(std::filesystem::exists(At("out/a?b")));
        r = Run("extract --exact " + archive + " -C out nosuch");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.out.find("no member named nosuch"), std::string::npos) << r.out;
        if (archive == "a.tar") continue;  // TAR32 deletes nothing
        r = Run("delete --exact " + archive + " 'a*b'");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        const std::string listed = Run("list " + archive).out;
        EXPECT_EQ(listed.find("a*b"), std::string::npos) << listed;
        EXPECT_NE(listed.find("a?b"), std::string::npos) << listed;
        EXPECT_NE(listed.find("axb"), std::string::npos) << listed;
    }
}

}  // namespace

namespace {

// Files whose names are bytes that are no UTF-8, put into an archive by the platform's own tools
// (Info-ZIP's zip writes them unflagged from a Unix host; tar writes them as they are).
class ArcToolByteNames : public ArcToolProgram, public ::testing::WithParamInterface<const char*> {};

const std::vector<std::string> kByteNames = {"a\xFE", "a\xFF",
                                             "hi\x80\x81\x82\x83"
                                             "bye"};

std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

}  // namespace

TEST_P(ArcToolByteNames, KeepsEveryNameApartFromListingToExtraction) {
    const std::string tool = GetParam();
    if (!testsupport::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    for (const auto& name : kByteNames) WriteFile(At("src/" + name), name + " data\n");
    const std::string archive = tool == "zip" ? "names.zip" : "names.tar";
    const std::string make = tool == "zip" ? "cd src && zip -q ../names.zip *" : "tar cf names.tar -C src .";
    ASSERT_EQ(Shell(make).exitCode, 0);

    const auto listing = Run("list " + archive);
    EXPECT_EQ(listing.exitCode, 0) << listing.out;
    for (const char* shown : {"a\\xFE\n", "a\\xFF\n", "hi\\x80\\x81\\x82\\x83bye\n"})
        EXPECT_NE(listing.out.find(shown), std::string::npos) << shown << "\n" << listing.out;

    const auto json = Run("list --json " + archive);
    ASSERT_EQ(json.exitCode, 0) << json.out;
    std::set<std::string> jsonNames;
    const auto parsed = nlohmann::json::parse(json.out);
    for (const auto& member : parsed["members"]) jsonNames.insert(member["name"].get<std::string>());
    jsonNames.erase("./");
    EXPECT_EQ(jsonNames, (std::set<std::string>{"a\\xFE", "a\\xFF", "hi\\x80\\x81\\x82\\x83bye"}));

    std::filesystem::create_directory(At("out"));
    const auto extract = Run("extract " + archive + " -C out");
    EXPECT_EQ(extract.exitCode, 0) << extract.out;
    EXPECT_EQ(FilesIn(At("out")), std::set<std::string>(kByteNames.begin(), kByteNames.end()));
    for (const auto& name : kByteNames) EXPECT_EQ(ReadFile(At("out/" + name)), name + " data\n");
}

INSTANTIATE_TEST_SUITE_P(Makers, ArcToolByteNames, ::testing::Values("zip", "tar"));

// A name may hold what a terminal acts on: every text output shows it escaped, the JSON exactly.
TEST_F(ArcToolProgram, EscapesControlCharactersInNames) {
    if (!testsupport::OnPath("tar")) GTEST_SKIP() << "tar is not installed";
    const std::string name = "evil\x1b]2;title\x07\rline\nx";
    WriteFile(At("src/" + name), "x\n");
    ASSERT_EQ(Shell("tar cf ctl.tar -C src " + Quote(name)).exitCode, 0);
    const std::string shown = "evil\\033]2;title\\007\\rline\\nx";
    for (const char* args : {"list ctl.tar", "list -v ctl.tar"}) {
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << args;
        EXPECT_NE(r.out.find(shown + "\n"), std::string::npos) << args << "\n" << r.out;
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << args;
        EXPECT_EQ(r.out.find('\r'), std::string::npos) << args;
    }
    std::filesystem::create_directory(At("out"));
    const auto verbose = Run("extract -v ctl.tar -C out");
    EXPECT_EQ(verbose.exitCode, 0) << verbose.out;
    EXPECT_NE(verbose.out.find(shown), std::string::npos) << verbose.out;
    EXPECT_EQ(verbose.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(ReadFile(At("out/" + name)), "x\n");
    const auto json = Run("list --json ctl.tar");
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(json.out)["members"][0]["name"], name);
}

// The record's name field holds 512 bytes: a longer name is listed whole, as extract writes it.
TEST_F(ArcToolProgram, ListsNamesLongerThanTheRecordField) {
    if (!testsupport::OnPath("tar")) GTEST_SKIP() << "tar is not installed";
    const std::string name =
        std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f');
    WriteFile(At("src/" + name), "long\n");
    ASSERT_EQ(Shell("tar cf long.tar -C src " + Quote(name)).exitCode, 0);
    const auto listing = Run("list long.tar");
    EXPECT_NE(listing.out.find("  " + name + "\n"), std::string::npos) << listing.out;
    const auto verbose = Run("list -v long.tar");
    EXPECT_NE(verbose.out.find("  " + name + "\n"), std::string::npos) << verbose.out;
    const auto json = Run("list --json long.tar");
    ASSERT_EQ(json.exitCode, 0) << json.out;
    const auto parsed = nlohmann::json::parse(json.out);
    std::set<std::string> names;
    for (const auto& member : parsed["members"]) names.insert(member["name"].get<std::string>());
    EXPECT_TRUE(names.count(name)) << json.out;
    // --exact takes the whole name too.
    std::filesystem::create_directory(At("out"));
    const auto extract = Run("extract --exact long.tar -C out " + Quote(name));
    EXPECT_EQ(extract.exitCode, 0) << extract.out;
    EXPECT_EQ(ReadFile(At("out/" + name)), "long\n");
}

namespace {

// src/readme.txt and src/docs/notes.txt, both from 2020, in a.zip made by Info-ZIP's zip.
class ArcToolExtracting : public ArcToolProgram {
protected:
    void SetUp() override {
        if (!testsupport::OnPath("zip") || !testsupport::OnPath("bsdtar") || !testsupport::OnPath("unzip"))
            GTEST_SKIP() << "zip, bsdtar or unzip missing";
        WriteFile(At("src/readme.txt"), "new\n");
        WriteFile(At("src/docs/notes.txt"), "notes\n");
        ASSERT_EQ(
            Shell("cd src && touch -d 2020-01-01 readme.txt docs/notes.txt && zip -qr ../a.zip .").exitCode,
            0);
    }
    std::set<std::string> Files(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(At(folder)))
            if (!e.is_directory()) names.insert(std::filesystem::relative(e.path(), At(folder)));
        return names;
    }
};

}  // namespace

// Members are the words after the archive; -C (tar) and -d (unzip) give the destination.
TEST_F(ArcToolExtracting, TakesMembersAndDestinationsAsThePeersDo) {
    const struct {
        const char* arctool;
        const char* peer;
        const char* folder;
    } cases[] = {
        {"extract ../a.zip readme.txt", "bsdtar -xf ../a.zip readme.txt", "."},
        {"extract ../a.zip -d o docs/notes.txt", "unzip -q ../a.zip -d o docs/notes.txt", "o"},
        {"extract -C o ../a.zip", "bsdtar -xf ../a.zip -C o", "o"},
        {"extract ../a.zip 'docs/*'", "unzip -q ../a.zip 'docs/*'", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arctool);
        for (const char* side : {"ours", "peer"}) {
            std::filesystem::remove_all(At(side));
            std::filesystem::create_directories(At(std::string(side) + "/o"));
        }
        const auto ours = Shell(std::string("cd ours && ") + Quote(ARCTOOL_PROGRAM) + " " + c.arctool);
        EXPECT_EQ(ours.exitCode, 0) << ours.out;
        ASSERT_EQ(Shell(std::string("cd peer && ") + c.peer).exitCode, 0);
        EXPECT_EQ(Files("ours/" + std::string(c.folder)), Files("peer/" + std::string(c.folder)));
        for (const auto& e : std::filesystem::recursive_directory_iterator(At("ours")))
            EXPECT_EQ(e.path().filename().string().rfind(".arctool-", 0), std::string::npos) << e.path();
    }
}

// An existing folder after the archive that names no member is still the destination, with a
// warning; one that names a member folder is the member.
TEST_F(ArcToolExtracting, AnExistingFolderAfterTheArchiveIsTheDestinationForOneMoreRelease) {
    std::filesystem::create_directories(At("old"));
    auto r = Run("extract a.zip old");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("warning: taking the folder old as the destination"), std::string::npos) << r.out;
    EXPECT_EQ(Files("old"), (std::set<std::string>{"readme.txt", "docs/notes.txt"}));

    std::filesystem::create_directories(At("here/docs"));
    r = Shell("cd here && " + Quote(ARCTOOL_PROGRAM) + " extract ../a.zip docs 'docs/*'");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    EXPECT_EQ(Files("here"), std::set<std::string>{"docs/notes.txt"});
}

// A file already there: replaced by default as tar does, kept on request, and neither is a failure.
// The same command of a peer on the same files leaves the same content.
TEST_F(ArcToolExtracting, FilesAlreadyThereAreReplacedOrKeptAsThePeersDo) {
    const struct {
        const char* options;
        const char* peer;
        const char* existingTime;
        const char* expected;
    } cases[] = {
        {"", "bsdtar -xf ../a.zip", "2010-01-01", "new\n"},
        {"-y", "unzip -qo ../a.zip", "2030-01-01", "new\n"},
        {"-k", "bsdtar -xkf ../a.zip", "2010-01-01", "old\n"},
        {"--keep-old-files", "bsdtar -xkf ../a.zip", "2010-01-01", "old\n"},
        {"-n", "unzip -qn ../a.zip", "2010-01-01", "old\n"},
        {"--keep-newer-files", "bsdtar -xf ../a.zip --keep-newer-files", "2030-01-01", "old\n"},
        {"--keep-newer-files", "bsdtar -xf ../a.zip --keep-newer-files", "2010-01-01", "new\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " over a file of " + c.existingTime);
        for (const char* side : {"ours", "peer"}) {
            std::filesystem::remove_all(At(side));
            WriteFile(At(std::string(side) + "/readme.txt"), "old\n");
            ASSERT_EQ(Shell(std::string("touch -d ") + c.existingTime + " " + side + "/readme.txt").exitCode,
                      0);
        }
        const auto ours = Run(std::string("extract ") + c.options + " a.zip -C ours");
        EXPECT_EQ(ours.exitCode, 0) << ours.out;
        EXPECT_EQ(ours.out, "");
        EXPECT_EQ(Shell(std::string("cd peer && ") + c.peer).exitCode, 0);
        EXPECT_EQ(ReadFile(At("ours/readme.txt")), c.expected);
        EXPECT_EQ(ReadFile(At("peer/readme.txt")), c.expected);
        EXPECT_EQ(ReadFile(At("ours/docs/notes.txt")), "notes\n");
        EXPECT_EQ(Files("ours"), Files("peer"));
    }
    EXPECT_EQ(Run("extract -y -k a.zip -C ours").exitCode, 2);
}

// What is in the way of a member is never followed: a symlink where a folder goes is replaced by
// the folder, as bsdtar does, and what it points to is left alone; -k keeps the link.
TEST_F(ArcToolExtracting, ASymlinkInTheWayOfAFolderIsNotFollowed) {
    std::filesystem::create_directories(At("elsewhere"));
    for (const char* side : {"ours", "peer", "kept"}) {
        std::filesystem::create_directories(At(side));
        std::filesystem::create_directory_symlink("../elsewhere", At(std::string(side) + "/docs"));
    }
    auto r = Run("extract a.zip -C ours");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Shell("cd peer && bsdtar -xf ../a.zip").exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_empty(At("elsewhere")));
    EXPECT_EQ(Files("ours"), Files("peer"));
    EXPECT_FALSE(std::filesystem::is_symlink(At("ours/docs")));
    EXPECT_EQ(ReadFile(At("ours/docs/notes.txt")), "notes\n");

    r = Run("extract -k a.zip -C kept");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(std::filesystem::is_symlink(At("kept/docs")));
    EXPECT_TRUE(std::filesystem::is_empty(At("elsewhere")));
    EXPECT_EQ(ReadFile(At("kept/readme.txt")), "new\n");
}

// cat streams each member in the order asked, in every format we write, with a member of several
// megabytes among them (in 7z a solid block, whose later member is extracted alone); the same bytes
// as bsdtar -xOf.
TEST_F(ArcToolProgram, CatsSeveralMembersInEveryFormat) {
    std::string big;
    for (uint64_t i = 0; big.size() < (3u << 20); ++i) big += std::to_string(i * 7919) + "\n";
    WriteFile(At("src/big.txt"), big);
    WriteFile(At("src/docs/small.txt"), "small\n");
    for (const char* archive : {"a.lzh", "a.zip", "a.tar", "a.tgz", "a.cab", "a.arj", "a.7z"}) {
        SCOPED_TRACE(archive);
        ASSERT_EQ(Run(std::string("-q add ") + archive + " -C src big.txt docs/small.txt").exitCode, 0);
        auto r = Run(std::string("cat ") + archive + " docs/small.txt big.txt docs/small.txt");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out == "small\n" + big + "small\n") << r.out.size();
        r = Run(std::string("cat ") + archive + " 'docs/*'");
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.substr(0, 100), "small\n");
        r = Run(std::string("cat ") + archive + " nosuch.txt");
        EXPECT_EQ(r.exitCode, 1) << r.out;
    }
    if (!testsupport::OnPath("bsdtar")) return;
    // bsdtar gives the members in the archive's order.
    EXPECT_TRUE(Shell("bsdtar -xOf a.zip docs/small.txt big.txt").out ==
                Run("cat a.zip big.txt docs/small.txt").out);
}

// A symlink member that leads out of the archive is not a way to read the files it points to.
TEST_F(ArcToolProgram, CatReadsNothingThroughASymlinkMember) {
    if (!testsupport::OnPath("tar")) GTEST_SKIP() << "tar is not installed";
    WriteFile(At("outside/secret.txt"), "secret\n");
    std::filesystem::create_directories(At("src"));
    std::filesystem::create_directory_symlink(At("outside"), At("src/up"));
    ASSERT_EQ(Shell("tar cf l.tar -C src up").exitCode, 0);
    for (const char* name : {"up/secret.txt", "'up*'", "'*'"}) {
        const auto r = Run(std::string("cat l.tar ") + name);
        EXPECT_EQ(r.out.find("secret\n"), std::string::npos) << name << "\n" << r.out;
    }
}

// "-" is standard input for the commands that read an archive, as bsdtar -f - is, and standard
// output for add of a tar-family archive; the other formats and commands refuse it.
TEST_F(ArcToolProgram, AHyphenIsStandardInputOrOutput) {
    if (!testsupport::OnPath("bsdtar")) GTEST_SKIP() << "bsdtar is not installed";
    WriteFile(At("src/docs/small.txt"), "small\n");
    ASSERT_EQ(Shell("bsdtar -czf t.tgz -C src docs && bsdtar -cf t.zip --format zip -C src docs").exitCode,
              0);
    const std::string tool = Quote(ARCTOOL_PROGRAM);
    const struct {
        std::string command;
        int exitCode;
        std::string says;
    } cases[] = {
        {tool + " list - < t.tgz", 0, "docs/small.txt\n"},
        {"cat t.zip | " + tool + " test -", 0, "-: OK\n"},
        {"cat t.tgz | " + tool + " cat - docs/small.txt", 0, "small\n"},
        {tool + " list --json - < t.zip", 0, "{\"archive\":\"-\""},
        {"cat t.zip | " + tool + " extract - -C out && cat out/docs/small.txt", 0, "small\n"},
        {tool + " add - -C src docs | bsdtar -tf -", 0, "docs/small.txt\n"},
        {tool + " add --type atTgz - -C src docs | gzip -dc | bsdtar -xOf - docs/small.txt", 0, "small\n"},
        {tool + " add -v - -C src docs 2>/dev/null | bsdtar -tf - | grep -c small", 0, "1\n"},
        {tool + " add --type atZip - -C src docs", 2, "tar archives only"},
        {tool + " delete - docs/small.txt < t.zip", 2, "not for delete"},
    };
    for (const auto& c : cases) {
        const auto r = Shell(c.command);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.command << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.command << "\n" << r.out;
    }
}

// Each name that --help-options explains is one that -o takes.
TEST_F(ArcToolProgram, EveryOptionNameTheHelpExplainsIsTaken) {
    MakeLzh();
    std::istringstream help(Run("--help-options").out);
    int names = 0;
    for (std::string line; std::getline(help, line);) {
        if (line.size() < 3 || line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
        std::istringstream words(line.substr(2));
        for (std::string name; std::getline(words >> std::ws, name, ',');) {
            ++names;
            const auto r =
                Run("list -o " + name + "=" + (name == "UserOptions" || name == "jx" ? "" : "1") + " a.lzh");
            EXPECT_EQ(r.out.find("unknown option"), std::string::npos) << name << "\n" << r.out;
        }
    }
    EXPECT_GT(names, 10);
}

// An encrypted zip made by Info-ZIP (zip -P secret): the password from a file or standard input
// as unzip -P would take it, a wrong one said as such, none taken from the command line without a
// warning, and the formats whose DLL takes none refuse it.
TEST_F(ArcToolProgram, PasswordsForAnEncryptedZip) {
    if (!testsupport::OnPath("zip") || !testsupport::OnPath("unzip")) GTEST_SKIP() << "zip/unzip missing";
    WriteFile(At("src/h.txt"), "hidden\n");
    WriteFile(At("good"), "secret\n");
    WriteFile(At("bad"), "wrong\n");
    ASSERT_EQ(
        Shell("cd src && zip -q -P secret ../e.zip h.txt && cd .. && bsdtar -cf t.tar -C src h.txt").exitCode,
        0);
    ASSERT_EQ(Shell("unzip -p -P secret e.zip h.txt").out, "hidden\n");
    ASSERT_EQ(Run("add p.7z -C src h.txt").exitCode, 0);
    const std::string tool = Quote(ARCTOOL_PROGRAM);
    const struct {
        std::string command;
        int exitCode;
        std::string says;
    } cases[] = {
        {tool + " cat --password-file good e.zip h.txt", 0, "hidden\n"},
        {tool + " cat --password-file=good e.zip h.txt", 0, "hidden\n"},
        {"printf 'secret\\n' | " + tool + " -p cat e.zip h.txt", 0, "hidden\n"},
        {tool + " cat --password-file - e.zip h.txt < good", 0, "hidden\n"},
        {tool + " extract --password-file good e.zip -C out && cat out/h.txt", 0, "hidden\n"},
        {tool + " test --password-file good e.zip", 0, "e.zip: OK\n"},
        {tool + " test --password-file bad e.zip", 1, "the password is wrong"},
        {tool + " extract --password-file bad e.zip -C bad-out", 1, "the password is wrong"},
        {tool + " extract e.zip -C none < /dev/null", 1, "encrypted"},
        {tool + " cat --insecure-password secret e.zip h.txt", 0, "warning: a password on the command line"},
        {tool + " cat --password-file good t.tar h.txt", 2, "only the ZIP and 7z DLLs take one"},
        {tool + " cat --password-file good p.7z h.txt", 0, "hidden\n"},  // a 7z without encryption
        {tool + " list --password-file good e.zip", 2, "for extract, test and cat"},
        {tool + " cat -p --password-file good e.zip h.txt", 2, "one way only"},
    };
    for (const auto& c : cases) {
        const auto r = Shell(c.command);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.command << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.command << "\n" << r.out;
        if (c.command.find("insecure") == std::string::npos) {
            EXPECT_EQ(r.out.find("secret"), std::string::npos) << c.command << "\n" << r.out;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(At("bad-out/h.txt")));
}

// A member at the end of a solid 7z folder of 7zz (40 MiB of other members before it, with
// dictionary resets) comes out whole through cat, and an encrypted one only with its password.
TEST_F(ArcToolProgram, CatsA7zMemberDeepInASolidFolderAndAnEncryptedOneOnlyWithItsPassword) {
    if (!testsupport::OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    for (int i = 0; i < 40; ++i) {
        std::string lines;
        for (uint64_t k = 0; lines.size() < (1u << 20); ++k) lines += std::to_string(i * k * 7919) + "\n";
        WriteFile(At("src/f" + std::to_string(100 + i) + ".txt"), lines);
    }
    std::string last;
    for (int k = 0; k < 100000; ++k) last += "last " + std::to_string(k) + "\n";
    WriteFile(At("src/zz/last.txt"), last);
    WriteFile(At("good"), "secret\n");
    WriteFile(At("bad"), "wrong\n");
    ASSERT_EQ(Shell("cd src && 7zz a -mx1 -ms=on -md=1m -mmt=4 ../s.7z . >/dev/null && "
                    "7zz a -mx1 -psecret ../e.7z . >/dev/null")
                  .exitCode,
              0);
    const std::string tool = Quote(ARCTOOL_PROGRAM);
    auto r = Run("cat s.7z zz/last.txt");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out == last) << r.out.size();
    r = Shell(tool + " cat --password-file good e.7z zz/last.txt");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out == last) << r.out.size();
    for (const std::string& without :
         {tool + " cat e.7z zz/last.txt < /dev/null", tool + " cat --password-file bad e.7z zz/last.txt"}) {
        r = Shell(without);
        EXPECT_EQ(r.exitCode, 1) << without;
        EXPECT_NE(r.out.find("encrypted"), std::string::npos) << without << "\n" << r.out;
        EXPECT_EQ(r.out.find("last 1\n"), std::string::npos) << without;
    }
}

// A 7z made by 7-Zip with an AES-encrypted member and encrypted headers (7zz a -p'se cret' -mhe=on):
// our 7-zip32.dll reads it with the right password and answers a wrong one with its password result.
TEST_F(ArcToolProgram, PasswordsForAnEncrypted7z) {
    if (!testsupport::OnPath("7zz")) GTEST_SKIP() << "7zz is not installed";
    WriteFile(At("src/h.txt"), "hidden\n");
    WriteFile(At("good"), "se cret\n");
    WriteFile(At("bad"), "wrong\n");
    for (const char* headers : {"off", "on"})
        ASSERT_EQ(Shell(std::string("cd src && 7zz a -bd -p'se cret' -mhe=") + headers + " ../e-" + headers +
                        ".7z h.txt >/dev/null")
                      .exitCode,
                  0);
    std::ostringstream passwordResult;
    passwordResult << "0x" << std::hex << std::uppercase << arckit::kWarnPassword;
    const std::string tool = Quote(ARCTOOL_PROGRAM);
    for (const char* archive : {"e-off.7z", "e-on.7z"}) {
        const std::string a = archive;
        const struct {
            std::string command;
            int exitCode;
            std::string says;
        } cases[] = {
            {tool + " cat --password-file good " + a + " h.txt", 0, "hidden\n"},
            {tool + " extract --password-file good " + a + " -C out-" + a + " && cat out-" + a + "/h.txt", 0,
             "hidden\n"},
            {tool + " test --password-file good " + a, 0, a + ": OK\n"},
            {tool + " cat --password-file bad " + a + " h.txt", 1, passwordResult.str()},
            {tool + " extract --password-file bad " + a + " -C bad-" + a, 1, passwordResult.str()},
            {tool + " test --password-file bad " + a, 1, "FAILED"},
        };
        for (const auto& c : cases) {
            const auto r = Shell(c.command);
            EXPECT_EQ(r.exitCode, c.exitCode) << c.command << "\n" << r.out;
            EXPECT_NE(r.out.find(c.says), std::string::npos) << c.command << "\n" << r.out;
            EXPECT_EQ(r.out.find("se cret"), std::string::npos) << c.command << "\n" << r.out;
        }
        EXPECT_FALSE(std::filesystem::exists(At("bad-" + a + "/h.txt")));
    }
}

// Under the C locale every failure is said in English with the archive, the member and the cause,
// and the exit status is 0 for success, 1 for an archive or member that failed, 2 for bad usage.
TEST_F(ArcToolProgram, FailuresUnderTheCLocaleNameArchiveMemberAndCause) {
    if (!testsupport::OnPath("zip")) GTEST_SKIP() << "zip is not installed";
    WriteFile(At("src/readme.txt"), "first line\n");
    ASSERT_EQ(Shell("cd src && zip -q -0 ../z.zip readme.txt").exitCode, 0);
    Damage("z.zip", "bad.zip", "first line");  // stored: the text is the data
    const struct {
        const char* args;
        int exitCode;
        std::vector<std::string> says;
    } cases[] = {
        {"list z.zip", 0, {"readme.txt"}},
        {"extract bad.zip -C o", 1, {"arctool: bad.zip: ", "damaged", "CRC", "readme.txt"}},
        {"test bad.zip", 1, {"arctool: bad.zip: ", "CRC", "readme.txt", "bad.zip: FAILED"}},
        {"cat bad.zip readme.txt", 1, {"arctool: bad.zip: ", "damaged", "CRC", "readme.txt"}},
        {"cat z.zip nosuch.txt", 1, {"arctool: z.zip: ", "does not exist", "nosuch.txt"}},
        {"extract z.zip nosuch.txt -C o", 1, {"arctool: z.zip: ", "does not exist", "nosuch.txt"}},
        {"list nothere.zip", 1, {"arctool: nothere.zip: No such file or directory"}},
        {"extract --password-file nothere z.zip", 1, {"arctool: z.zip: nothere: No such file or directory"}},
        {"list --type atFoo z.zip", 2, {"arctool: unknown type atFoo", "usage:"}},
        {"cat z.zip", 2, {"wrong number of arguments for cat", "usage:"}},
    };
    for (const auto& c : cases) {
        const auto r = Shell("env -u LC_ALL -u LC_MESSAGES LANG=C " + Quote(ARCTOOL_PROGRAM) + " " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.out;
        for (const std::string& part : c.says)
            EXPECT_NE(r.out.find(part), std::string::npos) << c.args << "\n" << r.out;
    }
}
