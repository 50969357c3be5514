// UNRAR32.DLL over the corpus's RAR 4 and RAR 5 archives, beside bsdtar and unar reading the same
// files: the members listed, their content extracted, encrypted members refused, the archive checked.
#include <arckit/abi/ResultCodes.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "RarTestSupport.h"

using namespace arckit;

using namespace rartest;

namespace {

// One member name per line, as bsdtar lists them (folders without their "/").
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Empty lines are dropped, so "a\n\nb\n" gives two names and empty output gives an empty list,
    // not one empty name.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// The list is taken by value, so the caller's names stay as listed. One slash is cut from a name
// that ends with one: "sub/" becomes "sub".
std::vector<std::string> WithoutFolderSlash(std::vector<std::string> names) {
    for (auto& n : names)
        if (!n.empty() && n.back() == '/') n.pop_back();
    return names;
}

}  // namespace

TEST(RarCorpus, MembersAreThoseBsdtarLists) {
    SKIP_WITHOUT_CORPUS();
    ASSERT_TRUE(OnPath("bsdtar"));
    for (const char* name :
         {"test_read_format_rar.rar", "test_read_format_rar_unicode.rar", "test_read_format_rar5_unicode.rar",
          "test_read_format_rar5_compressed.rar", "test_read_format_rar3_lowdist_reset.rar",
          "test_read_format_rar4_encrypted.rar"}) {
        const std::string archive = CorpusFile(name);
        // Starts at something other than -1, so the clean end checked below has to come from the
        // listing itself.
        int end = 0;
        const auto ours = ListNames(archive, &end);
        EXPECT_EQ(end, -1) << name;
        const auto theirs = RunTool("bsdtar -tf " + Quote(archive));
        // Vectors compare element by element, so the order and any repeated names must agree too,
        // not just the set of names.
        EXPECT_EQ(WithoutFolderSlash(ours), Lines(theirs.out)) << name;
        EXPECT_TRUE(Dll().CheckArchive(archive.c_str(), 1)) << name;
    }
}

TEST(RarCorpus, ExtractedContentIsWhatUnarExtracts) {
    SKIP_WITHOUT_CORPUS();
    if (!OnPath("unar")) GTEST_SKIP() << "unar is not installed";
    for (const char* name : {"test_read_format_rar.rar", "test_read_format_rar_unicode.rar",
                             "test_read_format_rar5_compressed.rar", "test_read_format_rar5_unicode.rar"}) {
        TTempDir dir;
        const std::string archive = CorpusFile(name);
        const TRun run = RunLine(ExtractLine("-x -u", archive, dir / "ours"));
        ASSERT_EQ(run.code, 0) << name << ": " << run.text;
        // -D keeps unar from wrapping the content in a folder of its own, so both trees have the
        // same relative paths.
        ASSERT_EQ(RunTool("unar -q -D -o " + Quote(dir / "theirs") + " " + Quote(archive)).exitCode, 0)
            << name;
        // unar's tree leads the comparison: each entry in it must have its counterpart under
        // "ours".
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "theirs")) {
            const std::string relative = e.path().lexically_relative(dir / "theirs");
            const std::string ours = dir / ("ours/" + relative);
            // unar makes RAR 5 hard links into symlinks; ours are hard links: the content decides.
            if (e.is_symlink() && std::filesystem::is_symlink(ours)) {
                EXPECT_EQ(std::filesystem::read_symlink(ours), std::filesystem::read_symlink(e.path()))
                    << name << ": " << relative;
            } else if (e.is_regular_file()) {
                // is_regular_file follows links, so a symlink that unar made for a hard link
                // arrives here when ours is no symlink, and the bytes behind both are compared.
                EXPECT_EQ(ReadFile(ours), ReadFile(e.path())) << name << ": " << relative;
            } else {
                EXPECT_TRUE(std::filesystem::is_directory(ours)) << name << ": " << relative;
            }
        }
    }
}

TEST(RarCorpus, EncryptedMembersAreRefusedByNameAndTheOthersExtracted) {
    SKIP_WITHOUT_CORPUS();
    TTempDir dir;
    const std::string archive = CorpusFile("test_read_format_rar4_encrypted.rar");
    // A password makes no difference to the outcome: both lines must end in kWarnPassword with the
    // same files present and absent.
    for (const char* switches : {"-x -u", "-x -u -pS3cr3t"}) {
        // Both rounds write to the same folder. Without this, a.txt and c.txt left by the first
        // would satisfy the checks of the second.
        std::filesystem::remove_all(dir / "out");
        const TRun run = RunLine(ExtractLine(switches, archive, dir / "out"));
        EXPECT_EQ(run.code, kWarnPassword) << run.text;
        EXPECT_NE(run.text.find("b.txt"), std::string::npos) << run.text;
        // The message is shown to the user, so it must not repeat the password. This can only fail
        // in the round that passes one.
        EXPECT_EQ(run.text.find("S3cr3t"), std::string::npos) << run.text;
        EXPECT_TRUE(std::filesystem::exists(dir / "out/a.txt"));
        EXPECT_TRUE(std::filesystem::exists(dir / "out/c.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out/b.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out/d.txt"));
    }
    // The enumeration record says which ones.
    HARC h = Dll().OpenArchive(nullptr, archive, 0);
    ASSERT_NE(h, nullptr);
    std::vector<BYTE> buffer(64);
    DWORD written = 0;
    const std::string line = " -u \"" + archive + "\" \"d.txt\"";
    EXPECT_EQ(Dll().ExtractMem(nullptr, line.c_str(), buffer.data(), DWORD(buffer.size()), nullptr, nullptr,
                               &written),
              kWarnPassword);
    EXPECT_EQ(written, 0u);
    Dll().CloseArchive(h);
}

TEST(RarCorpus, AnArchiveWhoseReaderRepeatsAHeaderEndsAsDamagedRatherThanForever) {
    SKIP_WITHOUT_CORPUS();
    // A RAR 5 folder that carries data: libarchive refuses its header again on every call.
    const std::string archive = CorpusFile("test_read_format_rar5_dirdata.rar");
    // The names are ignored here. What counts is that the listing returns at all and that its last
    // result is an error, not the -1 of a clean end.
    int end = 0;
    (void)ListNames(archive, &end);
    EXPECT_EQ(end, kErrHeaderBroken);
    TTempDir dir;
    EXPECT_EQ(RunLine(ExtractLine("-x -u", archive, dir / "out")).code, kErrHeaderBroken);
    EXPECT_FALSE(Dll().CheckArchive(archive.c_str(), 2));
}
